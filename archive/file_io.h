#pragma once

// The engine's one door to the disk. Every call reports whether it did all it
// was asked, so callers check each result in one way; tests can make any
// chosen call fail through the fault hook below.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fileio {

enum class Op { Open, Seek, Tell, Read, Write, Flush, Close, Remove, Rename };

// Makes `times` calls of `op`, from the nth on (1 = the next one), fail as
// the disk would; the hook then disarms itself. For tests.
void FailNth(Op op, int n, int times = 1);
void ClearFaults();
// Calls of `op` since the last ClearFaults; lets a test walk a fault through
// every call an operation makes.
int CallCount(Op op);

// Deletes the file `path`; false when it is still there.
bool Remove(const std::string& path);
// Gives the file `from` the name `to`, replacing a file of that name in one
// step where the system allows it; false when nothing was renamed.
bool Rename(const std::string& from, const std::string& to);

}  // namespace fileio

class BinaryFile {
public:
    BinaryFile() = default;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    ~BinaryFile();

    // mode is a stdio binary mode: "rb", "r+b", "wb" or "w+b".
    bool Open(const std::string& path, const char* mode);
    bool IsOpen() const { return stream != nullptr; }

    // Length of the file in bytes, leaving the position at 0; -1 on failure.
    int64_t Length();
    bool Seek(int64_t position);
    int64_t Tell();

    // Reads up to n bytes and returns how many it read; fewer means the end
    // of the file or an error (see ReadFailed).
    size_t ReadSome(void* buffer, size_t n);
    // Exactly n bytes or false.
    bool Read(void* buffer, size_t n) { return ReadSome(buffer, n) == n; }
    // The last short read was an error, not the end of the file.
    bool ReadFailed() const { return readError; }

    bool Write(const void* buffer, size_t n);
    bool Flush();
    // Flushes and closes; false when buffered data could not be written.
    bool Close();
    // Takes an exclusive lock on the whole file for as long as it stays
    // open; false when another holder has it (or locks are unavailable).
    bool LockExclusive();

private:
    std::FILE* stream = nullptr;
    bool readError = false;
};
