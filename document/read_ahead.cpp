#include "document/read_ahead.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "disk/file_io.h"
#include "paths/entry_path.h"

namespace {

// Past one item per thread, more are read ahead only while those in flight
// hold less than this per thread, and no more than kItemsAheadPerThread:
// small entries, handed over one or two at a time, kept the threads waiting
// for each other more than working.
constexpr int64_t kBytesAheadPerThread = int64_t{2} << 20;
constexpr size_t kItemsAheadPerThread = 64;
// What a thread takes from the queue at once, past the first item.
constexpr size_t kItemsPerTake = 16;
constexpr int64_t kBytesPerTake = int64_t{64} << 10;

// The bytes an item may hold once converted: what was read, and what the
// conversion makes beside it.
int64_t Footprint(CBigFile::Conversion kind, const CBigFile::Prepared& ahead) {
    const auto stored = static_cast<int64_t>(ahead.data.size());
    switch (kind) {
        case CBigFile::Conversion::Keep:
            return stored;
        case CBigFile::Conversion::Decompress:
            return stored + std::max(0, Get10FBSize(ahead.data.data(), ahead.data.size()));
        case CBigFile::Conversion::Compress:
        case CBigFile::Conversion::Pack:
            break;
    }
    return 2 * stored;
}

}  // namespace

ReadAhead::ReadAhead(const CBigFile& big, size_t total, Plan steps)
    : count(total), plan(std::move(steps)), threads(big.GetThreads()), how(big.GetCompression()) {
    if (threads <= 1) return;
    items.resize(total);
    // The batch's thread is one of them: it converts an item no other has
    // taken when its turn comes.
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back([this] { Work(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    ready.notify_all();
    for (std::thread& worker : workers) worker.join();
    for (; freedTo < readTo; ++freedTo) Release(items[freedTo]);
}

ReadAhead::Reader ReadAhead::Entries(CBigFile& big, const std::vector<int>& indices) {
    auto repeated = std::make_shared<std::vector<bool>>();
    std::unordered_set<int> seen;
    for (const int index : indices) repeated->push_back(!seen.insert(index).second);
    return [&big, &indices, repeated](size_t i, CBigFile::Prepared& ahead) {
        return !(*repeated)[i] && big.ReadPrepared(indices[i], ahead);
    };
}

CBigFile::Prepared* ReadAhead::At(size_t i) {
    if (threads <= 1) return nullptr;
    std::unique_lock<std::mutex> hold(lock);
    // The turns before this one are over, whether they asked or not: their
    // memory goes before more is read, and what no thread took is dropped.
    for (; freedTo < i; ++freedTo) {
        Item& over = items[freedTo];
        if (over.state == State::Waiting) {
            queue.erase(std::find(queue.begin(), queue.end(), freedTo));
            over.state = State::None;
        }
        Finished(hold, over);
        Release(over);
    }
    hold.unlock();
    // Items whose turn passed unasked are never read.
    readTo = std::max(readTo, i);
    // An item per thread in flight at least (this one, and one for each other
    // thread), so each thread has one at hand; more while they hold little.
    for (const size_t until = std::min(count, i + kItemsAheadPerThread * threads); readTo < until;
         ++readTo) {
        if (readTo >= i + threads) {
            std::lock_guard<std::mutex> look(lock);
            if (held >= kBytesAheadPerThread * threads) break;
        }
        Item& item = items[readTo];
        item.kind = plan.kindOf(readTo);
        if (!item.kind) continue;
        if (!plan.readOnWorkers) {
            if (!plan.read(readTo, item.ahead)) continue;
            item.cost = Footprint(*item.kind, item.ahead);
        } else {
            // Until a worker reads it, its size as the system tells it.
            item.cost = 2 * std::max<int64_t>(0, plan.sizeOf(readTo));
        }
        std::lock_guard<std::mutex> add(lock);
        held += item.cost;
        item.state = State::Waiting;
        queue.push_back(readTo);
        // A sleeping thread is woken for a handful: this thread converts its
        // turn's item itself if nobody took it, and waking another for each
        // small item cost more than the item.
        if (queue.size() >= kItemsPerTake / 2 || readTo < i + threads) ready.notify_one();
    }
    hold.lock();
    Item& item = items[i];
    // Rather than wait, this thread converts what no other has taken: this
    // item first, else the next in line.
    while (item.state == State::Waiting || item.state == State::Converting) {
        if (queue.empty()) {
            done.wait(hold);
            continue;
        }
        const size_t k = item.state == State::Waiting ? i : queue.front();
        queue.erase(std::find(queue.begin(), queue.end(), k));
        items[k].state = State::Converting;
        hold.unlock();
        Prepare(k, items[k], k != i);
        hold.lock();
    }
    return item.state == State::Done ? &item.ahead : nullptr;
}

// Waits until no thread has the item or will take it.
void ReadAhead::Finished(std::unique_lock<std::mutex>& hold, const Item& item) {
    done.wait(hold, [&] { return item.state == State::None || item.state == State::Done; });
}

// An item whose turn is over: a file written ahead that the turn didn't
// take goes with it.
void ReadAhead::Release(Item& item) {
    if (!item.ahead.staged.empty())
        item.ahead.exportFolder->Remove(item.ahead.staged, fileio::Durable::No);
    held -= item.cost;
    item.ahead = {};
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> hold(lock);
    std::vector<std::pair<size_t, int64_t>> taken;  // items and their costs
    for (;;) {
        ready.wait(hold, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        // Small items a few at a time: taking and handing back each one
        // alone cost the threads more than converting it.
        taken.clear();
        int64_t bytes = 0;
        do {
            const size_t k = queue.front();
            queue.pop_front();
            items[k].state = State::Converting;
            taken.emplace_back(k, 0);
            bytes += items[k].cost;
        } while (!queue.empty() && taken.size() < kItemsPerTake && bytes < kBytesPerTake);
        hold.unlock();
        for (auto& [k, cost] : taken) cost = Convert(k, items[k], true);
        hold.lock();
        for (const auto& [k, cost] : taken) Done(items[k], cost);
        done.notify_all();
    }
}

// Reads (where the workers read), converts and finishes item k, which no
// other thread has; `ahead`: before its turn. Gives what it holds now.
int64_t ReadAhead::Convert(size_t k, Item& item, bool ahead) {
    int64_t cost = item.cost;  // the reader's estimate, or what was read
    try {
        if (!plan.readOnWorkers || plan.read(k, item.ahead)) {
            if (plan.readOnWorkers) cost = Footprint(*item.kind, item.ahead);
            CBigFile::Convert(*item.kind, how, item.ahead);
            // At its turn, finishing ahead would only add work.
            if (ahead && plan.finish) plan.finish(*item.kind, item.ahead);
        }
    } catch (const std::bad_alloc&) {
        // The turn reads the item itself and says what fails.
        item.ahead = {};
    }
    return cost;
}

// Marks a converted item done; under the lock.
void ReadAhead::Done(Item& item, int64_t cost) {
    held += cost - item.cost;
    item.cost = cost;
    item.state = State::Done;
}

void ReadAhead::Prepare(size_t k, Item& item, bool ahead) {
    const int64_t cost = Convert(k, item, ahead);
    std::lock_guard<std::mutex> hold(lock);
    Done(item, cost);
    done.notify_all();
}

namespace {

// A path's key with its empty and "." parts left out, each part in ASCII
// lower case and without the dots and spaces Windows drops at its end: two
// spellings of one place on any system compare equal (and some of two
// places, which only costs a file written ahead).
std::string PlaceKey(const std::string& path) {
    std::string key;
    size_t start = 0;
    const auto separator = [](char c) { return c == '/' || c == fileio::PreferredSeparator(); };
    if (!path.empty() && separator(path[0])) key.push_back('/');
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !separator(path[end])) ++end;
        std::string_view part = std::string_view(path).substr(start, end - start);
        if (part != "..") {
            while (!part.empty() && (part.back() == '.' || part.back() == ' '))
                part.remove_suffix(1);
        }
        if (!part.empty()) {
            if (!key.empty() && key.back() != '/') key.push_back('/');
            for (const char c : part)
                key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        start = end + 1;
    }
    return key;
}

}  // namespace

ExportAhead::ExportAhead(CBigFile& big, const std::vector<int>& indices,
                         const std::string& destination, std::function<std::string(size_t)> names,
                         bool keep)
    : nameOf(std::move(names)),
      folder(destination),
      keepExisting(keep),
      entries(ReadAhead::Entries(big, indices)),
      ahead(big, indices.size(),
            {.kindOf = [&big, &indices](size_t i) -> ReadAhead::Kind {
                 const int index = indices[i];
                 if (index < 0 || index >= big.EntryCount()) return std::nullopt;
                 return big.EntryAt(index).unpackedSize > 0 ? CBigFile::Conversion::Decompress
                                                            : CBigFile::Conversion::Keep;
             },
             .read = [this](size_t i, CBigFile::Prepared& read) { return Read(i, read); },
             .finish =
                 [this](CBigFile::Conversion kind, CBigFile::Prepared& read) {
                     if (read.exportTo.empty()) return;
                     if (kind == CBigFile::Conversion::Decompress && !read.converted) return;
                     CBigFile::StageExport(read, [this](const std::string& staging) {
                         return !std::binary_search(taken.begin(), taken.end(), Hash(staging));
                     });
                 }}) {
    if (big.GetThreads() <= 1) return;
    // The destinations and the folders above them; the walk up ends where
    // the item before's did.
    std::string lastParent;
    std::vector<std::pair<size_t, size_t>> places;  // destination's hash, item
    for (size_t i = 0; i < indices.size(); ++i) {
        std::string at = Destination(i);
        if (!at.empty()) places.emplace_back(Hash(at), i);
        const std::string before = std::exchange(lastParent, fileio::ParentOf(at));
        for (bool top = true; !at.empty() && (top || at != before); top = false) {
            taken.push_back(Hash(at));
            std::string up = fileio::ParentOf(at);
            if (up.size() >= at.size()) break;
            at = std::move(up);
        }
    }
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    // Items that go to one place write their own working copies in their
    // turns: one written ahead could take the name another turn is creating.
    shared.resize(indices.size());
    std::sort(places.begin(), places.end());
    for (size_t k = 1; k < places.size(); ++k) {
        if (places[k].first != places[k - 1].first) continue;
        shared[places[k].second] = true;
        shared[places[k - 1].second] = true;
    }
}

size_t ExportAhead::Hash(const std::string& path) {
    return std::hash<std::string>()(PlaceKey(path));
}

std::string ExportAhead::Destination(size_t i) const {
    std::string to;
    const std::string name = nameOf(i);
    if (name.empty() || !MakeEntryDiskPath(nullptr, folder, name, to)) return {};
    return to;
}

bool ExportAhead::Read(size_t i, CBigFile::Prepared& read) {
    if (!entries(i, read)) return false;
    if (shared[i]) return true;
    std::string to = Destination(i);
    if (to.empty()) return true;
    EntryPlace place = EntryDiskPlace(nameOf(i));
    if (place.file.empty() || place.file == ".") return true;
    // Only into a folder that exists, reached as the turn reaches it; the
    // last one stays open for the items after it.
    if (lastFolder == nullptr || lastFolder->Parts() != place.folders) {
        auto opened = std::make_shared<fileio::HeldFolder>();
        opened->Open(folder, place.folders, fileio::Make::Nothing);
        lastFolder = std::move(opened);
    }
    if (!lastFolder->IsOpen()) return true;
    if (keepExisting && lastFolder->KindOf(place.file) != fileio::Kind::Missing) return true;
    read.exportTo = std::move(to);
    read.exportFolder = lastFolder;
    read.exportName = std::move(place.file);
    return true;
}
