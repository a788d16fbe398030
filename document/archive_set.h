#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/document.h"
#include "log/result.h"

class CLogTarget;
namespace fileio {
class Env;
}

// A game's archives read as one, as the game reads them: in an order, each
// name from the archive that wins it (by default the last that holds it).
// Names are one whatever their ASCII case and separator; an archive that
// holds a name twice offers its first in directory order. Read only: the
// directories are read once and kept, the archives closed.
class ArchiveSet {
public:
    // One archive's version of a name: the archive's place in Archives() and
    // the entry's index in its directory.
    struct Version {
        size_t archive = 0;
        int index = -1;
    };

    // The archives of `folder`: its files whose names end in ".big" in any
    // case, ordered by name without regard to case. False, with a line, when
    // the folder can't be read.
    static Result ArchivesIn(fileio::Env& env, const std::string& folder,
                             std::vector<std::string>& paths, CLogTarget& log);

    // Reads the directories of `paths`, up to `threads` at once (0: a
    // thread per core); the set
    // keeps their order. Each archive's lines reach `log` in that order.
    // Fails, keeping nothing, when an archive can't be read.
    Result Load(fileio::Env& env, const std::vector<std::string>& paths, unsigned threads,
                CLogTarget& log);

    // The archives, in the set's order.
    const std::vector<std::string>& Archives() const { return paths; }
    // Puts the archives in a new order: `order` lists their present places.
    void Reorder(const std::vector<size_t>& order);
    // Whether the first archive that holds a name wins it (else the last).
    void SetFirstWins(bool first) { firstWins = first; }
    bool FirstWins() const { return firstWins; }

    // The names, each numbered from 0.
    size_t NameCount() const { return starts.empty() ? 0 : starts.size() - 1; }
    size_t VersionCount(size_t name) const { return starts[name + 1] - starts[name]; }
    // The name's versions, the winner first, then each it overrides in turn.
    std::vector<Version> Versions(size_t name) const;
    Version Winner(size_t name) const;
    const EntryInfo& Entry(Version version) const;
    // The names in name order (ASCII case and separators folded, then the
    // numbers), only those more than one archive holds when `conflicts`.
    std::vector<size_t> InNameOrder(bool conflictsOnly) const;

private:
    // Directories and versions are kept by the place an archive was loaded
    // at; `place` maps that to its place in the set.
    std::vector<std::string> paths;
    std::vector<std::vector<EntryInfo>> directories;  // by load
    std::vector<size_t> place;                        // by load
    std::vector<size_t> loadAt;                       // by place: the other way
    std::vector<uint32_t> starts;                     // name -> its first in `held`
    std::vector<std::pair<uint32_t, int32_t>> held;   // (load, index), by load in each name
    bool firstWins = false;
};
