#include "document/entry_search.h"

#include <optional>
#include <string_view>

#include "document/entry_bytes.h"
#include "document/line_keeper.h"
#include "document/ops_ahead.h"
#include "log/log_target.h"
#include "paths/name_text.h"
#include "text/line_search.h"
#include "threads/parallel.h"

namespace {

// One entry: its stored bytes read on the batch's thread, unpacked and
// searched on any.
class EntryScan {
public:
    EntryScan(Document& from, const LinePattern& with, FindOptions::Keep what, int index,
              size_t archive)
        : doc(&from), pattern(&with), keep(what) {
        found.index = index;
        found.archive = archive;
    }

    int64_t Read() {
        read = true;
        info = doc->Entry(found.index);
        found.name = info.name;
        readOk = doc->ReadEntryBytesQuietly(found.index, bytes);
        return static_cast<int64_t>(bytes.size());
    }

    int64_t Prepare() {
        prepared = true;
        if (readOk) {
            failure = UnpackStored(info, bytes);
            if (failure) Scan();
        }
        bytes = std::vector<uint8_t>();
        int64_t kept = 0;
        for (const EntryFound::Line& line : found.lines) kept += line.text.size() + 16;
        return kept;
    }

    // At the turn: a read that failed ahead is made again, to tell its line.
    Result ReadFailure() {
        if (readOk) return {};
        std::vector<uint8_t> again;
        return doc->ReadEntryBytes(found.index, again);
    }

    void Release() {
        bytes = std::vector<uint8_t>();
        found.lines = std::vector<EntryFound::Line>();
    }

    bool read = false, prepared = false;
    Result failure;  // of unpacking or searching
    EntryFound found;

private:
    void Scan() {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        found.binary = LooksBinary(text);
        // A binary entry is named, not shown: its first line is enough.
        const bool first =
            keep == FindOptions::Keep::First || (keep == FindOptions::Keep::Lines && found.binary);
        const bool lines = keep == FindOptions::Keep::Lines && !found.binary;
        std::string error;
        const bool searched = pattern->Search(
            text,
            [&](const LineMatch& match) {
                ++found.count;
                if (lines) found.lines.push_back({match.number, std::string(match.text)});
                return !first;
            },
            error);
        if (!searched) {
            failure = {Failure::Refused,
                       "Search stopped in " + NameToUtf8(found.name) + ": " + error};
        }
    }

    Document* doc;
    const LinePattern* pattern;
    FindOptions::Keep keep;
    EntryInfo info;
    bool readOk = false;
    std::vector<uint8_t> bytes;
};

}  // namespace

EntrySearch::EntrySearch(std::unique_ptr<LinePattern> compiled, FindOptions chosen)
    : pattern(std::move(compiled)), options(chosen) {}

EntrySearch::~EntrySearch() = default;

Result EntrySearch::Make(const std::string& text, const FindOptions& options, CLogTarget& log,
                         std::unique_ptr<EntrySearch>& out) {
    std::string error;
    std::unique_ptr<LinePattern> compiled = LinePattern::Compile(
        text, {.ignoreCase = options.ignoreCase, .fixed = options.fixed, .words = options.words},
        error);
    if (!compiled) return FailWith(&log, Failure::Refused, "Bad pattern: " + error);
    out.reset(new EntrySearch(std::move(compiled), options));
    return {};
}

Result EntrySearch::Search(Document& doc, const std::vector<int>& indices, size_t archive,
                           unsigned threadSetting, const FoundVisit& visit,
                           const Progress& progress) {
    const unsigned threads = ThreadsFor(threadSetting);
    OpsAhead<EntryScan> ahead(
        indices.size(), threads,
        [&](size_t i) { return EntryScan(doc, *pattern, options.keep, indices[i], archive); },
        [](size_t, EntryScan& op) -> std::optional<int64_t> { return op.Read(); },
        [](EntryScan& op, bool) { return op.Prepare(); });
    for (size_t i = 0; i < indices.size(); ++i) {
        if (progress && !progress(i, indices.size(), NameToUtf8(doc.NameAt(indices[i]))))
            return FailWith(&doc.Log(), Failure::Cancelled, "Search cancelled");
        EntryScan& op = ahead.At(i);
        if (!op.read) op.Read();
        if (!op.prepared) op.Prepare();
        if (const Result unread = op.ReadFailure(); !unread) return unread;
        if (!op.failure) return FailWith(&doc.Log(), op.failure.kind, op.failure.line);
        if ((op.found.count > 0 || options.keep == FindOptions::Keep::Count) && !visit(op.found))
            break;
    }
    return {};
}

Result EntrySearch::SearchArchives(fileio::Env& env, const std::vector<std::string>& paths,
                                   unsigned threadSetting, CLogTarget& log, const FoundVisit& visit,
                                   const Progress& progress) {
    const unsigned threads = ThreadsFor(threadSetting);
    Result last;
    bool stopped = false;
    for (size_t archive = 0; archive < paths.size() && !stopped; ++archive) {
        Document doc(env);
        LogThrough through(doc, log);
        doc.SetThreads(1);
        Result result = doc.Open(paths[archive], OpenMode::Read);
        if (result) {
            std::vector<int> indices(static_cast<size_t>(doc.EntryCount()));
            for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
            result = Search(
                doc, indices, archive, threads,
                [&](const EntryFound& found) { return stopped = !visit(found), !stopped; },
                progress);
        }
        if (const Result closed = doc.Close(); result && !closed) result = closed;
        if (!result) last = result;
        if (result.kind == Failure::Cancelled) break;
    }
    return last;
}
