/*
 * Routes all disk access through one layer with a test fault hook. Each of Remove, Rename and
 * BinaryFile's Open, Seek, Tell, Read, Write, Flush and Close first asks Injected whether this
 * call of its Op should fail. The counts live in one process-wide Faults that FailNth arms and
 * ClearFaults resets. BinaryFile wraps a stdio stream with 64-bit offsets and UTF-8 paths on
 * Windows.
 */
#include "archive/file_io.h"

#include <array>
#include <filesystem>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace fileio {
namespace {

// One slot per Op value, Open through Rename.
constexpr size_t kOps = 9;

struct Faults {
    std::array<int, kOps> countdown{};  // calls until the first failure; 0: not armed
    std::array<int, kOps> failures{};   // how many calls fail from there
    std::array<int, kOps> calls{};
};

Faults& State() {
    static Faults faults;
    return faults;
}

}  // namespace

void FailNth(Op op, int n, int times) {
    State().countdown[static_cast<size_t>(op)] = n;
    State().failures[static_cast<size_t>(op)] = times;
}

void ClearFaults() {
    State() = Faults{};
}

int CallCount(Op op) {
    return State().calls[static_cast<size_t>(op)];
}

// True when this call is to fail.
static bool Injected(Op op) {
    Faults& f = State();
    size_t i = static_cast<size_t>(op);
    ++f.calls[i];
    // E.g. FailNth(Read, 2, 1): the first read drops the countdown from 2 to 1 and passes, the
    // second fails and disarms, and the third passes. An n of 0 never arms.
    if (f.countdown[i] > 1) {
        --f.countdown[i];
        return false;
    }
    if (f.countdown[i] == 0 || f.failures[i] == 0) return false;
    // The last failure sets the countdown to zero, which disarms the hook.
    if (--f.failures[i] == 0) f.countdown[i] = 0;
    return true;
}

namespace {

std::filesystem::path NativePath(const std::string& path) {
#ifdef _WIN32
    // Paths are UTF-8; u8path converts them to the wide form Windows uses.
    return std::filesystem::u8path(path);
#else
    return std::filesystem::path(path);
#endif
}

}  // namespace

bool Remove(const std::string& path) {
    if (Injected(Op::Remove)) return false;
    std::error_code ec;
    // std::filesystem::remove also returns false when no file of that name existed.
    return std::filesystem::remove(NativePath(path), ec) && !ec;
}

bool Rename(const std::string& from, const std::string& to) {
    if (Injected(Op::Rename)) return false;
    std::error_code ec;
    std::filesystem::rename(NativePath(from), NativePath(to), ec);
    return !ec;
}

}  // namespace fileio

using fileio::Injected;
using fileio::Op;

namespace {

std::FILE* OpenStream(const std::string& path, const char* mode) {
#ifdef _WIN32
    // Widens the mode byte by byte; the stdio modes are all ASCII.
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(std::filesystem::u8path(path).c_str(), wideMode.c_str());
#else
    // stdio opens a folder for reading, and seeking to its end then gives a
    // length of its own; a folder is never a file here.
    std::FILE* f = std::fopen(path.c_str(), mode);
    struct stat info;
    if (f != nullptr && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        // EISDIR lets a caller tell a folder from a missing file.
        errno = EISDIR;
        return nullptr;
    }
    return f;
#endif
}

int SeekStream(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
    // fseeko takes an off_t, so offsets past 2 GB work where off_t is 64-bit.
    return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

int64_t TellStream(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

}  // namespace

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)), readError(other.readError) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        stream = std::exchange(other.stream, nullptr);
        readError = other.readError;
    }
    return *this;
}

BinaryFile::~BinaryFile() {
    Close();
}

bool BinaryFile::Open(const std::string& path, const char* mode) {
    Close();
    if (Injected(Op::Open)) return false;
    stream = OpenStream(path, mode);
    return stream != nullptr;
}

int64_t BinaryFile::Length() {
    if (stream == nullptr || Injected(Op::Seek)) return -1;
    if (SeekStream(stream, 0, SEEK_END) != 0) return -1;
    int64_t length = TellStream(stream);
    if (SeekStream(stream, 0, SEEK_SET) != 0) return -1;
    return length;
}

bool BinaryFile::Seek(int64_t position) {
    if (stream == nullptr || Injected(Op::Seek)) return false;
    return SeekStream(stream, position, SEEK_SET) == 0;
}

int64_t BinaryFile::Tell() {
    if (stream == nullptr || Injected(Op::Tell)) return -1;
    return TellStream(stream);
}

size_t BinaryFile::ReadSome(void* buffer, size_t n) {
    // Reset on every call, so ReadFailed speaks only of the last read.
    readError = false;
    if (n == 0) return 0;
    if (stream == nullptr || Injected(Op::Read)) {
        readError = true;
        return 0;
    }
    size_t got = std::fread(buffer, 1, n, stream);
    // A short read is an error only when the stream's error flag is set; otherwise it is the end
    // of the file.
    if (got < n) readError = std::ferror(stream) != 0;
    return got;
}

bool BinaryFile::Write(const void* buffer, size_t n) {
    if (stream == nullptr || Injected(Op::Write)) return false;
    // A write of zero bytes succeeds without calling fwrite.
    return n == 0 || std::fwrite(buffer, 1, n, stream) == n;
}

bool BinaryFile::Flush() {
    if (stream == nullptr || Injected(Op::Flush)) return false;
    return std::fflush(stream) == 0;
}

bool BinaryFile::Close() {
    if (stream == nullptr) return true;
    // An injected failure still closes the stream, so the handle is never left open.
    bool ok = !Injected(Op::Close);
    ok = (std::fclose(stream) == 0) && ok;
    stream = nullptr;
    return ok;
}

bool BinaryFile::LockExclusive() {
    if (stream == nullptr) return false;
#ifdef _WIN32
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    OVERLAPPED whole{};
    // Both halves MAXDWORD cover the whole file; the fail-immediately flag makes the lock
    // non-blocking, as LOCK_NB does.
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole) != 0;
#else
    // flock locks are advisory: they bind only other flock callers.
    return flock(fileno(stream), LOCK_EX | LOCK_NB) == 0;
#endif
}
