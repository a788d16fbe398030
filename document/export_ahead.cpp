#include "document/export_ahead.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "archive/big_file.h"
#include "disk/file_io.h"
#include "paths/entry_path.h"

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
                         Existing keep)
    : disk(big.Disk()),
      nameOf(std::move(names)),
      folder(destination),
      existing(keep),
      ops(
          indices.size(), big.GetThreads(),
          [&big, &indices](size_t i) { return EntryExport(big, indices[i]); },
          [this](size_t i, EntryExport& op) { return Start(i, op); },
          [this](EntryExport& op) {
              op.Prepare();
              op.Stage([this](const std::string& staging) { return Usable(staging); });
              return op.Holds();
          }) {
    if (big.GetThreads() <= 1) return;
    // An entry the batch reaches a second time is read in its turn, as the
    // first may have changed what is there.
    std::unordered_set<int> seen;
    for (const int index : indices) repeated.push_back(!seen.insert(index).second);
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

bool ExportAhead::Usable(const std::string& staging) const {
    return !std::binary_search(taken.begin(), taken.end(), Hash(staging));
}

std::optional<int64_t> ExportAhead::Start(size_t i, EntryExport& op) {
    if (repeated[i] || !op.Read()) return std::nullopt;
    const int64_t cost = op.Footprint();
    if (shared[i]) return cost;
    std::string to = Destination(i);
    if (to.empty()) return cost;
    EntryPlace place = EntryDiskPlace(nameOf(i));
    if (place.file.empty() || place.file == ".") return cost;
    // Only into a folder that exists, reached as the turn reaches it; the
    // last one stays open for the items after it.
    if (lastFolder == nullptr || lastFolder->Parts() != place.folders) {
        auto opened = std::make_shared<fileio::HeldFolder>();
        opened->Open(disk, folder, place.folders, fileio::Make::Nothing);
        lastFolder = std::move(opened);
    }
    if (!lastFolder->IsOpen()) return cost;
    if (existing == Existing::Keep && lastFolder->KindOf(place.file) != fileio::Kind::Missing)
        return cost;
    op.AimAt(lastFolder, std::move(place.file), std::move(to));
    return cost;
}
