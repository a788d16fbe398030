#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "log/result.h"

class CLogTarget;
class LinePattern;
namespace fileio {
class Env;
}

// Entries' unpacked content searched line by line, as grep searches files.
struct FindOptions {
    bool ignoreCase = false;  // ASCII letters in either case
    bool fixed = false;       // the pattern is a string, not a regular expression
    bool words = false;       // a match stands between non-word characters
    // What each entry reports: its lines, their count, or whether one matches.
    enum class Keep { Lines, Count, First } keep = Keep::Lines;
};

// One entry searched: where it is and what matched.
struct EntryFound {
    size_t archive = 0;  // the archive's place in the search
    int index = -1;
    std::string name;
    bool binary = false;  // the content holds a NUL byte (told when it matches)
    size_t count = 0;     // lines that matched (at most 1 with Keep::First)
    struct Line {
        int64_t number;
        std::string text;  // without its newline
    };
    std::vector<Line> lines;  // with Keep::Lines
};

// Called for each entry in turn, on the searching thread; false stops.
using FoundVisit = std::function<bool(const EntryFound&)>;

class EntrySearch {
public:
    // The pattern compiled (a Perl-compatible expression over bytes); a
    // refused one fails with "Bad pattern: " and PCRE2's words.
    static Result Make(const std::string& pattern, const FindOptions& options, CLogTarget& log,
                       std::unique_ptr<EntrySearch>& out);
    ~EntrySearch();

    // Searches the entries of an open archive at `indices`, in that order:
    // neighbours read as runs, in file order, and unpacked and searched on up
    // to `threads` (0: one per core). Each entry with a match reaches `visit`
    // (with Keep::Count, every entry), as `archive`. Stops at the first entry
    // that can't be read or unpacked, failing with its line.
    Result Search(Document& doc, const std::vector<int>& indices, size_t archive, unsigned threads,
                  const FoundVisit& visit, const Progress& progress = nullptr);
    // Each archive of `paths` opened to read, and all its entries searched
    // in directory order. An archive that can't be opened or read is
    // skipped, its failure kept for the end: the search goes on with the
    // next, and fails at the end with the last.
    Result SearchArchives(fileio::Env& env, const std::vector<std::string>& paths, unsigned threads,
                          CLogTarget& log, const FoundVisit& visit,
                          const Progress& progress = nullptr);

private:
    EntrySearch(std::unique_ptr<LinePattern> compiled, FindOptions chosen);
    std::unique_ptr<LinePattern> pattern;
    FindOptions options;
};
