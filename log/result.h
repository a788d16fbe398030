#pragma once

#include <string>

// What went wrong, as a caller branches on it; the line says the rest.
enum class Failure {
    None,
    NotFound,     // no such entry, index or open archive
    Exists,       // the name is taken
    RefusedName,  // a name the archive or the disk can't hold
    TooLarge,     // beyond the format's 2 GB, the codec's limits, or memory
    Io,           // the disk refused a read, a write, a rename
    Damaged,      // the archive's or an entry's bytes are not what they claim
    Locked,       // another program holds the archive
    Refused,      // the operation does not apply (already compressed, read-only...)
    Cancelled,    // the user stopped the work
};

// An operation's outcome: success, or a failure of a kind with the line the
// log shows for it.
struct Result {
    Failure kind = Failure::None;
    std::string line;

    bool Ok() const { return kind == Failure::None; }
    explicit operator bool() const { return Ok(); }
};

// The kind's name in lower case with spaces ("not found"), for reports.
const char* FailureName(Failure kind);
