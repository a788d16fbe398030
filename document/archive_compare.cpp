#include "document/archive_compare.h"

#include <algorithm>
#include <optional>

#include "document/entry_bytes.h"
#include "document/line_keeper.h"
#include "document/name_groups.h"
#include "document/name_lookup.h"
#include "document/ops_ahead.h"
#include "log/log_target.h"
#include "paths/name_text.h"
#include "text/line_diff.h"
#include "text/line_search.h"
#include "threads/parallel.h"

namespace {

// What the two entries' records alone say: changed when their unpacked
// sizes differ, else nothing until their bytes are read.
bool SizesDiffer(const EntryInfo& a, const EntryInfo& b) {
    auto unpacked = [](const EntryInfo& e) { return e.unpackedSize > 0 ? e.unpackedSize : e.size; };
    return unpacked(a) != unpacked(b);
}

// A run of names both archives hold: their stored bytes read on the batch's
// thread, compared (and unpacked when they differ) on any, in turn, up to
// the first that fails.
class RunComparison {
public:
    RunComparison(Document& first, Document& second, const int* inA, const int* inB,
                  const StoredPlace* infoA, const StoredPlace* infoB, size_t entryCount,
                  SpanPool& spans)
        : a(&first),
          b(&second),
          indexA(inA),
          indexB(inB),
          entriesA(infoA),
          entriesB(infoB),
          count(entryCount),
          storedA(&spans),
          storedB(&spans) {}

    // Reads and compares the stored bytes while they are in this core's
    // cache; only those that differ are left to unpack.
    int64_t Read() {
        read = true;
        storedA.Read(*a, indexA, entriesA, count);
        storedB.Read(*b, indexB, entriesB, count);
        same.assign(count, false);
        bool rest = false;
        for (size_t k = 0; k < count; ++k) {
            same[k] = storedA.Has(k) && storedB.Has(k) && storedA.Bytes(k) == storedB.Bytes(k);
            rest = rest || !same[k];
        }
        if (!rest) Release();
        return storedA.Held() + storedB.Held();
    }

    int64_t Prepare() {
        prepared = true;
        for (size_t k = 0; k < count && failure; ++k) {
            if (same[k]) {
                statuses.push_back(EntryStatus::Same);
                continue;
            }
            if (!storedA.Has(k) || !storedB.Has(k)) break;
            statuses.push_back(Decide(k));
        }
        Release();
        return 0;
    }

    // Entry k at its turn: its status, or why it has none (a read that
    // failed ahead is made again, to tell its line).
    Result Finish(size_t k, EntryStatus& status, CLogTarget& log) {
        if (k < statuses.size()) {
            status = statuses[k];
            return {};
        }
        if (!failure) return FailWith(&log, failure.kind, failure.line);
        // Its bytes were not read ahead: read (and compared) at the turn.
        std::vector<uint8_t> bytesA, bytesB;
        if (Result bad = a->ReadEntryBytes(indexA[k], bytesA); !bad) return bad;
        if (Result bad = b->ReadEntryBytes(indexB[k], bytesB); !bad) return bad;
        status = Decide(k, {reinterpret_cast<const char*>(bytesA.data()), bytesA.size()},
                        {reinterpret_cast<const char*>(bytesB.data()), bytesB.size()});
        return failure ? Result{} : FailWith(&log, failure.kind, failure.line);
    }

    void Release() {
        storedA.Release();
        storedB.Release();
    }

    // Whether Prepare has more to do than to copy what Read found.
    bool Pending() const { return storedA.Held() + storedB.Held() > 0; }

    bool read = false, prepared = false;

private:
    EntryStatus Decide(size_t k) { return Decide(k, storedA.Bytes(k), storedB.Bytes(k)); }

    EntryStatus Decide(size_t k, std::string_view x, std::string_view y) {
        if (x == y) return EntryStatus::Same;
        // Each thread unpacks into memory it keeps.
        thread_local UnpackRoom roomA, roomB;
        if (!UnpackStored(entriesA[k], x, roomA)) failure = DamagedStream(a->NameAt(indexA[k]));
        if (failure && !UnpackStored(entriesB[k], y, roomB))
            failure = DamagedStream(b->NameAt(indexB[k]));
        if (!failure) return EntryStatus::Same;
        return x == y ? EntryStatus::StoredDifferently : EntryStatus::Changed;
    }

    Document* a;
    Document* b;
    const int* indexA;
    const int* indexB;
    const StoredPlace* entriesA;
    const StoredPlace* entriesB;
    size_t count;
    StoredRun storedA, storedB;
    std::vector<bool> same;             // stored bytes equal, found by Read
    std::vector<EntryStatus> statuses;  // up to the first that failed
    Result failure;                     // of unpacking the entry after them
};

}  // namespace

Result CompareArchives(fileio::Env& env, const std::string& pathA, const std::string& pathB,
                       unsigned threadSetting, CLogTarget& log, std::vector<ComparedEntry>& out,
                       const Progress& progress) {
    const unsigned threads = ThreadsFor(threadSetting);
    out.clear();
    Document a(env), b(env);
    // Lines go to `log` as they come: reads ahead of their turn are quiet.
    LogThrough throughA(a, log), throughB(b, log);
    for (Document* doc : {&a, &b}) {
        const Result opened = doc->Open(doc == &a ? pathA : pathB, OpenMode::Read);
        if (!opened) return opened;
    }
    a.SetThreads(1);
    b.SetThreads(1);
    const std::vector<EntryInfo> entriesA = a.Entries(), entriesB = b.Entries();

    // Each name once, in the first archive's order, then the second's.
    NameGroups groups(entriesA.size() + entriesB.size());
    for (size_t i = 0; i < entriesA.size(); ++i) {
        if (groups.Add(entriesA[i].name) == out.size())
            out.push_back({EntryStatus::Removed, entriesA[i].name, static_cast<int>(i), -1});
    }
    for (size_t i = 0; i < entriesB.size(); ++i) {
        const uint32_t group = groups.Add(entriesB[i].name);
        if (group == out.size()) {
            out.push_back({EntryStatus::Added, entriesB[i].name, -1, static_cast<int>(i)});
        } else if (out[group].indexB < 0) {
            out[group].indexB = static_cast<int>(i);
            out[group].name = entriesB[i].name;
        }
    }

    // Those both hold whose records can't tell them apart are read.
    std::vector<size_t> toRead;
    for (size_t k = 0; k < out.size(); ++k) {
        ComparedEntry& entry = out[k];
        if (entry.indexA < 0 || entry.indexB < 0) continue;
        if (SizesDiffer(entriesA[entry.indexA], entriesB[entry.indexB])) {
            entry.status = EntryStatus::Changed;
        } else {
            toRead.push_back(k);
        }
    }
    // Runs in the first archive's order: its entries lie together there.
    std::vector<int> indexA, indexB;
    std::vector<StoredPlace> infoA, infoB;
    for (const size_t k : toRead) {
        indexA.push_back(out[k].indexA);
        indexB.push_back(out[k].indexB);
        infoA.push_back(a.Placement(out[k].indexA));
        infoB.push_back(b.Placement(out[k].indexB));
    }
    const std::vector<std::pair<size_t, size_t>> runs = RunsOf(infoA);
    SpanPool spans(4 * threads + 4);
    OpsAhead<RunComparison> ahead(
        runs.size(), threads,
        [&](size_t r) {
            const auto [first, last] = runs[r];
            return RunComparison(a, b, indexA.data() + first, indexB.data() + first,
                                 infoA.data() + first, infoB.data() + first, last - first, spans);
        },
        // A run whose bytes were all the same needs no other thread.
        [](size_t, RunComparison& op) -> std::optional<int64_t> {
            const int64_t held = op.Read();
            if (!op.Pending()) return std::nullopt;
            return held;
        },
        [](RunComparison& op) { return op.Prepare(); });
    for (size_t r = 0; r < runs.size(); ++r) {
        const auto [first, last] = runs[r];
        if (progress && !progress(first, toRead.size(), NameToUtf8(a.NameAt(indexA[first]))))
            return FailWith(&log, Failure::Cancelled, "Comparison cancelled");
        RunComparison& op = ahead.At(r);
        if (!op.read) op.Read();
        if (!op.prepared) op.Prepare();
        for (size_t k = first; k < last; ++k) {
            if (Result failed = op.Finish(k - first, out[toRead[k]].status, log); !failed)
                return failed;
        }
    }
    std::vector<std::string_view> names;
    for (const ComparedEntry& entry : out) names.push_back(entry.name);
    std::vector<ComparedEntry> sorted;
    sorted.reserve(out.size());
    for (const size_t k : InEntryNameOrder(names)) sorted.push_back(std::move(out[k]));
    out = std::move(sorted);
    return {};
}

namespace {

std::string Label(const char* side, int index, const std::string& name) {
    if (index < 0) return "/dev/null";
    std::string text = NameToUtf8(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    return side + text;
}

}  // namespace

Result DiffEntryText(Document& a, Document& b, const std::string& name, std::string& diff,
                     bool& binary) {
    diff.clear();
    binary = false;
    const int indexA = FindNamed(a, name), indexB = FindNamed(b, name);
    if (indexA < 0 && indexB < 0)
        return FailWith(&a.Log(), Failure::NotFound,
                        "No entry " + NameToUtf8(name) + " in either archive");
    std::vector<uint8_t> bytesA, bytesB;
    if (indexA >= 0) {
        if (const Result read = a.ReadEntryContents(indexA, bytesA); !read) return read;
    }
    if (indexB >= 0) {
        if (const Result read = b.ReadEntryContents(indexB, bytesB); !read) return read;
    }
    if (bytesA == bytesB && (indexA >= 0) == (indexB >= 0)) return {};
    const std::string_view textA(reinterpret_cast<const char*>(bytesA.data()), bytesA.size());
    const std::string_view textB(reinterpret_cast<const char*>(bytesB.data()), bytesB.size());
    if (LooksBinary(textA) || LooksBinary(textB)) {
        binary = true;
        return {};
    }
    const std::string spelled = indexB >= 0 ? b.Entry(indexB).name : a.Entry(indexA).name;
    diff = UnifiedDiff(textA, textB, Label("a/", indexA, spelled), Label("b/", indexB, spelled));
    return {};
}
