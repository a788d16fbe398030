#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "document/document.h"
#include "log/result.h"

class CLogTarget;
namespace fileio {
class Env;
}

// Two archives compared name by name. Entries are the same when their
// unpacked bytes are, however each is stored.
enum class EntryStatus {
    Same,
    Added,              // in the second alone
    Removed,            // in the first alone
    Changed,            // the unpacked bytes differ
    StoredDifferently,  // the same unpacked bytes, stored in other bytes
};

struct ComparedEntry {
    EntryStatus status = EntryStatus::Same;
    std::string name;  // the second archive's spelling where it holds the name
    int indexA = -1;   // -1 where an archive lacks the name
    int indexB = -1;
};

// Every name of either archive with its status, in name order (ASCII case
// and separators folded). An archive that holds a name twice offers its
// first. The entries both hold are read in the first archive's order, on
// this thread, and unpacked and compared on up to `threads` (0: one per core); an entry that
// can't be read or unpacked fails the comparison, with its line.
Result CompareArchives(fileio::Env& env, const std::string& a, const std::string& b,
                       unsigned threads, CLogTarget& log, std::vector<ComparedEntry>& out,
                       const Progress& progress = nullptr);

// The unified diff of one entry's unpacked text in two open archives, with
// labels "a/NAME" and "b/NAME" (each '\' as '/'), or "/dev/null" for the one
// that lacks it; empty when they are the same. `binary` is set when either
// holds a NUL byte and they differ: then there is no diff. Fails when
// neither archive has the name, or an entry can't be read.
Result DiffEntryText(Document& a, Document& b, const std::string& name, std::string& diff,
                     bool& binary);
