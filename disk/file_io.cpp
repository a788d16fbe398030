#include "disk/file_io.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "disk/disk_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fileio {
namespace {

constexpr size_t kOps = 11;

struct Faults {
    std::array<int, kOps> countdown{};  // calls until the first failure; 0: not armed
    std::array<int, kOps> failures{};   // how many calls fail from there
    std::array<int, kOps> calls{};
    int changing = 0;      // calls that change the disk
    int crashAt = 0;       // 0: no crash armed
    bool crashed = false;  // the simulated kill has happened
    std::vector<Creation> creations;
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

const std::vector<Creation>& Creations() {
    return State().creations;
}

static void RecordCreation(const std::string& path, bool exclusive, bool followsLink,
                           int permissions) {
    State().creations.push_back({path, exclusive, followsLink, permissions});
}

int CallCount(Op op) {
    return State().calls[static_cast<size_t>(op)];
}

void CrashAtNth(int n) {
    State().crashAt = n;
}

int ChangingCallCount() {
    return State().changing;
}

static bool Crashed() {
    return State().crashed;
}

// True when this call is to fail. `changes` marks a call that changes the
// disk, which counts towards a simulated crash.
static bool Injected(Op op, bool changes = false) {
    Faults& f = State();
    size_t i = static_cast<size_t>(op);
    if (f.crashed) return true;
    if (changes && ++f.changing == f.crashAt) {
        f.crashed = true;
        return true;
    }
    ++f.calls[i];
    if (f.countdown[i] > 1) {
        --f.countdown[i];
        return false;
    }
    if (f.countdown[i] == 0 || f.failures[i] == 0) return false;
    if (--f.failures[i] == 0) f.countdown[i] = 0;
    return true;
}

bool Remove(const std::string& path) {
    if (Injected(Op::Remove, true)) return false;
    std::error_code ec;
    return std::filesystem::remove(PathFromUtf8(path), ec) && !ec;
}

bool Rename(const std::string& from, const std::string& to, std::chrono::milliseconds wait) {
    if (Injected(Op::Rename, true)) return false;
#ifdef _WIN32
    const std::wstring source = PathFromUtf8(from).wstring(), target = PathFromUtf8(to).wstring();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#else
    (void)wait;
    std::error_code ec;
    std::filesystem::rename(PathFromUtf8(from), PathFromUtf8(to), ec);
    return !ec;
#endif
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(PathFromUtf8(path), ec);
}

Kind KindOf(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(PathFromUtf8(path), ec);
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
            return Kind::Missing;
        case std::filesystem::file_type::regular:
            return Kind::File;
        case std::filesystem::file_type::directory:
            return Kind::Folder;
        case std::filesystem::file_type::symlink:
            return Kind::Link;
        default:
            // On Windows a junction or another reparse point is no plain file.
            return Kind::Other;
    }
}

int PermissionsOf(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return 0666;
#else
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0666;
    return static_cast<int>(info.st_mode & 0777);
#endif
}

bool SyncFolderOf(const std::string& path) {
    if (Injected(Op::Sync, true)) return false;
#ifdef _WIN32
    // Windows makes renames durable with the file system's own journal.
    (void)path;
    return true;
#else
    std::filesystem::path folder = PathFromUtf8(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems can't sync folders
    ::close(fd);
    return ok;
#endif
}

}  // namespace fileio

using fileio::Injected;
using fileio::Op;

namespace {

// How OpenStream opens: a stdio mode, or a new file, or a file of our own.
enum class How { Mode, CreateNew, Own };

// `size` gets the file's length where the open learns it, else -1.
std::FILE* OpenStream(const std::string& path, const char* mode, How how, int permissions,
                      int64_t& size) {
    size = -1;
    const bool plus = std::strchr(mode, '+') != nullptr;
#ifdef _WIN32
    // Shared for deletion too, as files are on POSIX systems: an archive
    // that a program holds open can still be renamed away or removed.
    (void)permissions;
    const DWORD access = mode[0] == 'r' && !plus   ? GENERIC_READ
                         : mode[0] == 'w' && !plus ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
    const std::filesystem::path native = PathFromUtf8(path);
    if (native.empty()) return nullptr;
    const DWORD disposition = how == How::CreateNew ? CREATE_NEW
                              : mode[0] == 'w'      ? CREATE_ALWAYS
                                                    : OPEN_EXISTING;
    // A file of our own is opened as the link itself, which the check below
    // then refuses.
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (how == How::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // CREATE_NEW fails on any name that is taken, a link's included.
    if (disposition != OPEN_EXISTING)
        fileio::RecordCreation(path, disposition == CREATE_NEW, disposition != CREATE_NEW, 0666);
    HANDLE handle =
        CreateFileW(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (how == How::Own) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool own =
            GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ==
                0 &&
            info.nNumberOfLinks == 1;
        if (!own) {
            CloseHandle(handle);
            return nullptr;
        }
    }
    LARGE_INTEGER length;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &length))
        size = static_cast<int64_t>(length.QuadPart);
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), access == GENERIC_READ ? _O_RDONLY : 0);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    if (f == nullptr) _close(fd);
    return f;
#else
    int flags = (mode[0] == 'r' && !plus) ? O_RDONLY : (plus ? O_RDWR : O_WRONLY);
    flags |= O_CLOEXEC;
    if (how == How::CreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    if (how == How::Mode && mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
    // Never through a link, and never waiting for a FIFO's other end.
    if (how == How::Own) flags |= O_NOFOLLOW | O_NONBLOCK;
    if ((flags & O_CREAT) != 0)
        fileio::RecordCreation(path, (flags & O_EXCL) != 0, (flags & O_NOFOLLOW) == 0, permissions);
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) return nullptr;
    struct stat info;
    bool usable = fstat(fd, &info) == 0;
    // stdio opens a folder for reading, and seeking to its end then gives a
    // length of its own; a folder is never a file here.
    if (usable && S_ISDIR(info.st_mode)) {
        usable = false;
        errno = EISDIR;
    }
    if (usable && how == How::Own)
        usable = S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                 ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!usable) {
        ::close(fd);
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) size = static_cast<int64_t>(info.st_size);
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) ::close(fd);
    return f;
#endif
}

int SeekStream(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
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
    : stream(std::exchange(other.stream, nullptr)),
      readError(other.readError),
      writable(other.writable),
      openedSize(other.openedSize) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        stream = std::exchange(other.stream, nullptr);
        readError = other.readError;
        writable = other.writable;
        openedSize = other.openedSize;
    }
    return *this;
}

BinaryFile::~BinaryFile() {
    Close();
}

bool BinaryFile::Open(const std::string& path, const char* mode) {
    Close();
    if (Injected(Op::Open, mode[0] == 'w')) return false;
    stream = OpenStream(path, mode, How::Mode, 0666, openedSize);
    writable = mode[0] == 'w' || std::strchr(mode, '+') != nullptr;
    return stream != nullptr;
}

bool BinaryFile::Create(const std::string& path, int permissions) {
    Close();
    if (Injected(Op::Open, true)) return false;
    stream = OpenStream(path, "w+b", How::CreateNew, permissions, openedSize);
    writable = true;
    return stream != nullptr;
}

bool BinaryFile::OpenOwn(const std::string& path, const char* mode) {
    Close();
    if (Injected(Op::Open)) return false;
    stream = OpenStream(path, mode, How::Own, 0, openedSize);
    writable = std::strchr(mode, '+') != nullptr;
    return stream != nullptr;
}

bool BinaryFile::SetPermissions(int permissions) {
    if (stream == nullptr) return false;
#ifdef _WIN32
    (void)permissions;
    return true;
#else
    return ::fchmod(fileno(stream), static_cast<mode_t>(permissions)) == 0;
#endif
}

int64_t BinaryFile::Length() {
    if (stream == nullptr || Injected(Op::Seek)) return -1;
    if (SeekStream(stream, 0, SEEK_END) != 0) return -1;
    int64_t length = TellStream(stream);
    if (SeekStream(stream, 0, SEEK_SET) != 0) return -1;
    return length;
}

int64_t BinaryFile::Size() {
    if (stream == nullptr || Injected(Op::Seek)) return -1;
    // What the open learned stands while nothing is written through here.
    if (!writable && openedSize >= 0) return openedSize;
        // A pipe or a device has no recorded length: seeking tells, or fails.
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(_fileno(stream), &info) != 0) return -1;
    if ((info.st_mode & _S_IFREG) == 0) return Length();
#else
    struct stat info;
    if (fstat(fileno(stream), &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) return Length();
#endif
    return static_cast<int64_t>(info.st_size);
}

void BinaryFile::ReadDirectly() {
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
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
    readError = false;
    if (n == 0) return 0;
    if (stream == nullptr || Injected(Op::Read)) {
        readError = true;
        return 0;
    }
    size_t got = std::fread(buffer, 1, n, stream);
    if (got < n) readError = std::ferror(stream) != 0;
    return got;
}

bool BinaryFile::Write(const void* buffer, size_t n) {
    if (stream == nullptr || Injected(Op::Write, true)) return false;
    return n == 0 || std::fwrite(buffer, 1, n, stream) == n;
}

bool BinaryFile::Flush() {
    if (stream == nullptr || Injected(Op::Flush, true)) return false;
    return std::fflush(stream) == 0;
}

void BinaryFile::DropReadBuffer() {
    if (stream != nullptr) std::fflush(stream);
}

bool BinaryFile::Sync() {
    if (!Flush() || Injected(Op::Sync, true)) return false;
#ifdef _WIN32
    return _commit(_fileno(stream)) == 0;
#else
    return ::fsync(fileno(stream)) == 0;
#endif
}

bool BinaryFile::Truncate(int64_t length) {
    if (!Flush() || Injected(Op::Truncate, true)) return false;
#ifdef _WIN32
    return _chsize_s(_fileno(stream), length) == 0;
#else
    return ::ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
#endif
}

bool BinaryFile::Close() {
    if (stream == nullptr) return true;
    // A killed program's buffered data never reach the file.
    if (fileio::Crashed()) {
#ifdef _WIN32
        // msvcrt can't drop a buffer: the close writes it to NUL instead.
        const int nul = _open("NUL", _O_WRONLY);
        if (nul >= 0) {
            _dup2(nul, _fileno(stream));
            _close(nul);
        }
#else
        __fpurge(stream);
#endif
    }
    bool ok = !Injected(Op::Close);
    ok = (std::fclose(stream) == 0) && ok;
    stream = nullptr;
    return ok;
}

namespace {

// The byte that stands for a lock slot: past any archive's bytes.
constexpr int64_t kLockBase = int64_t{1} << 31;

}  // namespace

bool BinaryFile::Lock(LockSlot slot, bool exclusive, std::chrono::milliseconds wait) {
    if (stream == nullptr || (exclusive && !writable)) return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
#ifdef _WIN32
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(kLockBase + slot);
        at.OffsetHigh = static_cast<DWORD>((kLockBase + slot) >> 32);
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(handle, flags, 0, 1, 0, &at) != 0) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            return false;
#else
        // Locks of the open file itself, not of the process: closing another
        // handle of the same file never drops them.
        struct flock lock {};
        lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(kLockBase + slot);
        lock.l_len = 1;
        if (::fcntl(fileno(stream), F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
#endif
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void BinaryFile::Unlock(LockSlot slot) {
    if (stream == nullptr) return;
#ifdef _WIN32
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockBase + slot);
    at.OffsetHigh = static_cast<DWORD>((kLockBase + slot) >> 32);
    UnlockFileEx(handle, 0, 1, 0, &at);
#else
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(kLockBase + slot);
    lock.l_len = 1;
    ::fcntl(fileno(stream), F_OFD_SETLK, &lock);
#endif
}

bool BinaryFile::IsFileAt(const std::string& path) const {
    if (stream == nullptr) return false;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    HANDLE other = CreateFileW(PathFromUtf8(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    const bool same =
        GetFileInformationByHandle(handle, &open) && GetFileInformationByHandle(other, &named) &&
        open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
        open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(other);
    return same;
#else
    struct stat open {
    }, named{};
    return ::fstat(fileno(stream), &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#endif
}
