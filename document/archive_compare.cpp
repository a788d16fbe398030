#include "document/archive_compare.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "document/entry_bytes.h"
#include "document/line_keeper.h"
#include "document/name_groups.h"
#include "document/name_lookup.h"
#include "document/ops_ahead.h"
#include "log/log_target.h"
#include "paths/name_text.h"
#include "text/line_diff.h"
#include "threads/parallel.h"

namespace {

// What the two entries' records alone say: changed when their unpacked
// sizes differ, else nothing until their bytes are read.
bool SizesDiffer(const EntryInfo& a, const EntryInfo& b) {
    auto unpacked = [](const EntryInfo& e) { return e.unpackedSize > 0 ? e.unpackedSize : e.size; };
    return unpacked(a) != unpacked(b);
}

// One name both archives hold: its stored bytes read on the batch's thread,
// compared (and unpacked when they differ) on any.
class EntryComparison {
public:
    EntryComparison(Document& first, Document& second, const ComparedEntry& pair,
                    const EntryInfo& inA, const EntryInfo& inB)
        : a(&first), b(&second), entry(&pair), infoA(&inA), infoB(&inB) {}

    int64_t Read() {
        read = true;
        readA = a->ReadEntryBytesQuietly(entry->indexA, bytesA);
        readB = readA && b->ReadEntryBytesQuietly(entry->indexB, bytesB);
        return static_cast<int64_t>(bytesA.size() + bytesB.size());
    }

    // At the turn: a read that failed ahead is made again, to tell its line.
    Result ReadFailure() {
        std::vector<uint8_t> again;
        if (!readA) return a->ReadEntryBytes(entry->indexA, again);
        if (!readB) return b->ReadEntryBytes(entry->indexB, again);
        return {};
    }

    int64_t Prepare() {
        prepared = true;
        if (readA && readB) status = Decide();
        Release();
        return 0;
    }

    void Release() {
        bytesA = std::vector<uint8_t>();
        bytesB = std::vector<uint8_t>();
    }

    bool read = false, prepared = false;
    bool readA = false, readB = false;
    Result failure;  // of unpacking
    EntryStatus status = EntryStatus::Same;

private:
    EntryStatus Decide() {
        if (bytesA == bytesB) return EntryStatus::Same;
        failure = UnpackStored(*infoA, bytesA);
        if (failure) failure = UnpackStored(*infoB, bytesB);
        if (!failure) return EntryStatus::Same;
        return bytesA == bytesB ? EntryStatus::StoredDifferently : EntryStatus::Changed;
    }

    Document* a;
    Document* b;
    const ComparedEntry* entry;
    const EntryInfo* infoA;
    const EntryInfo* infoB;
    std::vector<uint8_t> bytesA, bytesB;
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
    OpsAhead<EntryComparison> ahead(
        toRead.size(), threads,
        [&](size_t i) {
            const ComparedEntry& entry = out[toRead[i]];
            return EntryComparison(a, b, entry, entriesA[entry.indexA], entriesB[entry.indexB]);
        },
        [](size_t, EntryComparison& op) -> std::optional<int64_t> { return op.Read(); },
        [](EntryComparison& op, bool) { return op.Prepare(); });
    for (size_t i = 0; i < toRead.size(); ++i) {
        ComparedEntry& entry = out[toRead[i]];
        if (progress && !progress(i, toRead.size(), NameToUtf8(entry.name)))
            return FailWith(&log, Failure::Cancelled, "Comparison cancelled");
        EntryComparison& op = ahead.At(i);
        if (!op.read) op.Read();
        if (!op.prepared) op.Prepare();
        if (const Result unread = op.ReadFailure(); !unread) return unread;
        if (!op.failure) return FailWith(&log, op.failure.kind, op.failure.line);
        entry.status = op.status;
    }
    std::sort(out.begin(), out.end(), [](const ComparedEntry& x, const ComparedEntry& y) {
        return EntryNameLess(x.name, y.name);
    });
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
    if (std::memchr(textA.data(), 0, textA.size()) || std::memchr(textB.data(), 0, textB.size())) {
        binary = true;
        return {};
    }
    const std::string spelled = indexB >= 0 ? b.Entry(indexB).name : a.Entry(indexA).name;
    diff = UnifiedDiff(textA, textB, Label("a/", indexA, spelled), Label("b/", indexB, spelled));
    return {};
}
