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

// A run of entries: their stored bytes read on the batch's thread, each
// unpacked and searched on any.
class RunScan {
public:
    RunScan(Document& from, const LinePattern& with, FindOptions::Keep what, const int* indices,
            const EntryInfo* entries, size_t entryCount, size_t archive, SpanPool& spans)
        : doc(&from),
          pattern(&with),
          keep(what),
          index(indices),
          info(entries),
          count(entryCount),
          archiveAt(archive),
          stored(&spans) {}

    int64_t Read() {
        read = true;
        stored.Read(*doc, index, info, count);
        return stored.Held();
    }

    // Searches the entries in turn, up to the first that fails; those whose
    // bytes could not be read are left to their turns.
    int64_t Prepare() {
        prepared = true;
        int64_t kept = 0;
        for (size_t k = 0; k < count; ++k) {
            results.push_back(Named(k));
            unread.push_back(!stored.Has(k));
            if (unread.back()) continue;
            failure = Scan(k, stored.Bytes(k), results[k]);
            if (!failure) break;
            for (const EntryFound::Line& line : results[k].lines) kept += line.text.size() + 16;
        }
        stored.Release();
        return kept;
    }

    // Entry k at its turn: read again when its bytes were not, which tells
    // the read's failure, and searched then. A failure is told on `log`.
    Result Finish(size_t k, CLogTarget& log) {
        if (k + 1 == results.size() && !failure) return FailWith(&log, failure.kind, failure.line);
        if (!unread[k]) return {};
        std::vector<uint8_t> again;
        if (const Result reread = doc->ReadEntryBytes(index[k], again); !reread) return reread;
        const Result searched =
            Scan(k, {reinterpret_cast<const char*>(again.data()), again.size()}, results[k]);
        return searched ? searched : FailWith(&log, searched.kind, searched.line);
    }

    void Release() {
        stored.Release();
        results = std::vector<EntryFound>();
        unread = std::vector<bool>();
    }

    bool read = false, prepared = false;
    Result failure;                   // of unpacking or searching the last result
    std::vector<EntryFound> results;  // up to the first that failed
    std::vector<bool> unread;         // by result: its bytes are read at its turn

private:
    EntryFound Named(size_t k) const {
        EntryFound found;
        found.archive = archiveAt;
        found.index = index[k];
        found.name = info[k].name;
        return found;
    }

    // Unpacks and searches one entry's stored bytes.
    Result Scan(size_t k, std::string_view text, EntryFound& found) const {
        // Each thread unpacks into memory it keeps.
        thread_local std::vector<uint8_t> room;
        if (Result bad = UnpackStored(info[k], text, room); !bad) return bad;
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
        if (searched) return {};
        return {Failure::Refused, "Search stopped in " + NameToUtf8(found.name) + ": " + error};
    }

    Document* doc;
    const LinePattern* pattern;
    FindOptions::Keep keep;
    const int* index;
    const EntryInfo* info;
    size_t count;
    size_t archiveAt;
    StoredRun stored;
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
    std::vector<EntryInfo> entries;
    entries.reserve(indices.size());
    for (const int index : indices) entries.push_back(doc.Entry(index));
    const std::vector<std::pair<size_t, size_t>> runs = RunsOf(entries);
    SpanPool spans(8 * threads + 8);
    OpsAhead<RunScan> ahead(
        runs.size(), threads,
        [&](size_t r) {
            const auto [first, last] = runs[r];
            return RunScan(doc, *pattern, options.keep, indices.data() + first,
                           entries.data() + first, last - first, archive, spans);
        },
        [](size_t, RunScan& op) -> std::optional<int64_t> { return op.Read(); },
        [](RunScan& op, bool) { return op.Prepare(); });
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t first = runs[r].first;
        if (progress && !progress(first, indices.size(), NameToUtf8(entries[first].name)))
            return FailWith(&doc.Log(), Failure::Cancelled, "Search cancelled");
        RunScan& op = ahead.At(r);
        if (!op.read) op.Read();
        if (!op.prepared) op.Prepare();
        for (size_t k = 0; k < op.results.size(); ++k) {
            if (const Result failed = op.Finish(k, doc.Log()); !failed) return failed;
            const EntryFound& found = op.results[k];
            if ((found.count > 0 || options.keep == FindOptions::Keep::Count) && !visit(found))
                return {};
        }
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
                [&](const EntryFound& found) {
                    stopped = !visit(found);
                    return !stopped;
                },
                progress);
        }
        if (const Result closed = doc.Close(); result && !closed) result = closed;
        if (!result) last = result;
        if (result.kind == Failure::Cancelled) break;
    }
    return last;
}
