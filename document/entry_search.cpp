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

// A run of entries: their stored bytes read, each unpacked and searched, on
// whichever thread takes the run, so that its bytes stay in that core's
// cache; handing them over from a reading thread cost more than the reads.
class RunScan {
public:
    RunScan(Document& from, const LinePattern& with, FindOptions::Keep what, const int* indices,
            const StoredPlace* entries, size_t entryCount, size_t archive, SpanPool& spans)
        : doc(&from),
          pattern(&with),
          keep(what),
          index(indices),
          info(entries),
          count(entryCount),
          archiveAt(archive),
          stored(&spans) {}

    // Reads the run and searches its entries in turn, up to the first that
    // fails; those whose bytes could not be read are left to their turns.
    int64_t Prepare() {
        prepared = true;
        stored.Read(*doc, index, info, count);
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

    bool prepared = false;
    Result failure;                   // of unpacking or searching the last result
    std::vector<EntryFound> results;  // up to the first that failed
    std::vector<bool> unread;         // by result: its bytes are read at its turn

private:
    EntryFound Named(size_t k) const {
        EntryFound found;
        found.archive = archiveAt;
        found.index = index[k];
        return found;
    }

    // Unpacks and searches one entry's stored bytes.
    Result Scan(size_t k, std::string_view text, EntryFound& found) const {
        // Each thread unpacks into memory it keeps.
        thread_local UnpackRoom room;
        if (!UnpackStored(info[k], text, room)) return DamagedStream(doc->NameAt(index[k]));
        std::string error;
        const bool searched = pattern->Search(
            text,
            [&](const LineMatch& match) {
                // Only an entry that matches is looked at for a NUL: most
                // don't, and the look costs a pass over the text.
                if (found.count++ == 0) found.binary = LooksBinary(text);
                // A binary entry is named, not shown: its first line is enough.
                const bool lines = keep == FindOptions::Keep::Lines && !found.binary;
                if (lines) found.lines.push_back({match.number, std::string(match.text)});
                return lines || keep == FindOptions::Keep::Count;
            },
            error);
        if (searched) return {};
        return {Failure::Refused,
                "Search stopped in " + NameToUtf8(doc->NameAt(index[k])) + ": " + error};
    }

    Document* doc;
    const LinePattern* pattern;
    FindOptions::Keep keep;
    const int* index;
    const StoredPlace* info;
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
    // Names are copied only for the entries that are found.
    std::vector<StoredPlace> entries;
    entries.reserve(indices.size());
    for (const int index : indices) entries.push_back(doc.Placement(index));
    const std::vector<std::pair<size_t, size_t>> runs = RunsOf(entries);
    SpanPool spans(8 * threads + 8);
    OpsAhead<RunScan> ahead(
        runs.size(), threads,
        [&](size_t r) {
            const auto [first, last] = runs[r];
            return RunScan(doc, *pattern, options.keep, indices.data() + first,
                           entries.data() + first, last - first, archive, spans);
        },
        // A run holds nothing before it is prepared, as its reads are part
        // of preparing it; then only the lines it found.
        [](size_t, RunScan&) -> std::optional<int64_t> { return 0; },
        [](RunScan& op) { return op.Prepare(); });
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t first = runs[r].first;
        if (progress && !progress(first, indices.size(), NameToUtf8(doc.NameAt(indices[first]))))
            return FailWith(&doc.Log(), Failure::Cancelled, "Search cancelled");
        RunScan& op = ahead.At(r);
        if (!op.prepared) op.Prepare();
        for (size_t k = 0; k < op.results.size(); ++k) {
            if (const Result failed = op.Finish(k, doc.Log()); !failed) return failed;
            EntryFound& found = op.results[k];
            if (found.count == 0 && options.keep != FindOptions::Keep::Count) continue;
            found.name = doc.NameAt(found.index);
            if (!visit(found)) return {};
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
        doc.SetThreads(threads);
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
