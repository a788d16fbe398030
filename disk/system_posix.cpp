/*
 * Implements the POSIX half of system.h on file descriptors. A stream is opened with open() under
 * flags taken from the stdio mode and the How, checked with fstat, and only then handed to fdopen,
 * so the kind of file is known before any read can block. Folders are held as descriptors, and
 * steps below a held folder use the *at calls without following links. Locks are non-waiting,
 * open-file-description locks on single bytes.
 */
#include <fcntl.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "disk/system.h"

namespace fileio::system {

namespace {

// A file opened to be read is a regular file: a FIFO, a device or a socket
// could block a read (or the open itself) forever. Opened without blocking,
// so the check comes before anything waits; reads block again afterwards.
// `flags` are those it was opened with: they hold every status flag it has.
bool ReadsAsFile(int fd, const struct stat& info, int flags) {
    // Clearing O_NONBLOCK restores blocking reads once the file is known to be regular. A FIFO or
    // device fails S_ISREG first and keeps its flags.
    return S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

std::FILE* OpenStream(const std::string& path, const char* mode, How how, int permissions,
                      int64_t& size, Creation& asked) {
    size = -1;
    const bool plus = std::strchr(mode, '+') != nullptr;
    // "rb" gives O_RDONLY, "r+b" and "w+b" O_RDWR, and "wb" O_WRONLY.
    int flags = (mode[0] == 'r' && !plus) ? O_RDONLY : (plus ? O_RDWR : O_WRONLY);
    flags |= O_CLOEXEC;
    if (how == How::CreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    // Only a plain "w" mode truncates: CreateNew must find nothing there, and Own opens what
    // already exists.
    if (how == How::Mode && mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
    // Never through a link, and never waiting for a FIFO's other end.
    if (how == How::Own) flags |= O_NOFOLLOW | O_NONBLOCK;
    const bool reading = how == How::Mode && mode[0] == 'r';
    if (reading) flags |= O_NONBLOCK;
    if ((flags & O_CREAT) != 0)
        asked = {path, (flags & O_EXCL) != 0, (flags & O_NOFOLLOW) == 0, permissions};
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) return nullptr;
    struct stat info;
    bool usable = fstat(fd, &info) == 0;
    // stdio opens a folder for reading, and seeking to its end then gives a
    // length of its own; a folder is never a file here.
    if (usable && S_ISDIR(info.st_mode)) {
        usable = false;
        // errno is set so the caller sees a reason, even though open itself succeeded.
        errno = EISDIR;
    }
    // Own also demands that the file have exactly one name, so a file also reachable under another
    // name is refused.
    if (usable && how == How::Own) usable = info.st_nlink == 1 && ReadsAsFile(fd, info, flags);
    if (usable && reading) usable = ReadsAsFile(fd, info, flags);
    if (!usable) {
        ::close(fd);
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) size = static_cast<int64_t>(info.st_size);
    // fdopen neither truncates nor creates; the flags above did that. If fdopen fails, the
    // descriptor is closed here because no stream owns it yet.
    std::FILE* f = ::fdopen(fd, mode);
    if (f == nullptr) ::close(fd);
    return f;
}

int Seek(std::FILE* f, int64_t offset, int whence) {
    return fseeko(f, static_cast<off_t>(offset), whence);
}

bool ReadAt(std::FILE* f, int64_t offset, void* buffer, size_t n) {
    auto* at = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = pread(fileno(f), at, n, static_cast<off_t>(offset));
        // An interrupted call is retried; 0 bytes means the file ended early, which gives false.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        offset += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

int64_t Tell(std::FILE* f) {
    return static_cast<int64_t>(ftello(f));
}

int64_t RecordedSize(std::FILE* f, bool& regular) {
    struct stat info;
    if (fstat(fileno(f), &info) != 0) return -1;
    regular = S_ISREG(info.st_mode);
    return static_cast<int64_t>(info.st_size);
}

bool SetPermissions(std::FILE* f, int permissions) {
    return ::fchmod(fileno(f), static_cast<mode_t>(permissions)) == 0;
}

bool Sync(std::FILE* f) {
    return ::fsync(fileno(f)) == 0;
}

bool Truncate(std::FILE* f, int64_t length) {
    return ::ftruncate(fileno(f), static_cast<off_t>(length)) == 0;
}

void StartWriteBack(std::FILE* f) {
#ifdef __linux__
    // Offset 0 and length 0 ask for the whole file. The result is ignored because this only starts
    // the writes.
    sync_file_range(fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}

void DropBuffered(std::FILE* f) {
    __fpurge(f);
}

namespace {

// Locks of the open file itself, not of the process: closing another handle
// of the same file never drops them.
int SetLock(std::FILE* f, int64_t at, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(at);
    lock.l_len = 1;
    // F_OFD_SETLK never waits: a conflicting lock fails at once, and Lock turns that into `busy`.
    return ::fcntl(fileno(f), F_OFD_SETLK, &lock);
}

}  // namespace

bool Lock(std::FILE* f, int64_t at, bool exclusive, bool& busy) {
    if (SetLock(f, at, static_cast<short>(exclusive ? F_WRLCK : F_RDLCK)) == 0) return true;
    // Any other error leaves busy false, which tells a failure apart from contention.
    busy = errno == EAGAIN || errno == EACCES;
    return false;
}

void Unlock(std::FILE* f, int64_t at) {
    SetLock(f, at, F_UNLCK);
}

bool IsFileAt(std::FILE* f, const std::string& path) {
    struct stat open {
    }, named{};
    // stat follows links, so a link at `path` to the open file also matches; the match is on
    // device and inode.
    return ::fstat(fileno(f), &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool Rename(const std::string& from, const std::string& to, std::chrono::milliseconds) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool Remove(const std::string& path) {
    // A folder as std::filesystem::remove takes one: only when empty.
    return ::unlink(path.c_str()) == 0 || (errno == EISDIR && ::rmdir(path.c_str()) == 0);
}

bool Link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems can't sync folders
    ::close(fd);
    return ok;
}

int Permissions(const std::string& path) {
    struct stat info;
    // An unreadable path gives 0666. For a readable one only the nine permission bits are kept, so
    // a 04755 file reads as 0755.
    if (::stat(path.c_str(), &info) != 0) return 0666;
    return static_cast<int>(info.st_mode & 0777);
}

bool Identity(const std::string& path, uint64_t& device, uint64_t& node) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    device = static_cast<uint64_t>(info.st_dev);
    node = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool MakeUniqueFile(const std::string& start, std::string& out) {
    std::vector<char> name(start.begin(), start.end());
    for (char c : std::string_view("XXXXXX")) name.push_back(c);
    name.push_back('\0');
    // mkstemp replaces the six X characters and creates the file with mode 0600. The descriptor is
    // closed at once and the empty file stays.
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    ::close(fd);
    out = name.data();
    return true;
}

bool MakePrivateFolder(const std::string& start, std::string& out) {
    std::vector<char> name(start.begin(), start.end());
    for (char c : std::string_view("XXXXXX")) name.push_back(c);
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;  // mode 0700
    out = name.data();
    return true;
}

bool IsUniqueSuffix(const std::string& made) {
    // mkstemp's six letters and digits.
    return made.size() == 6 && std::all_of(made.begin(), made.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

size_t NameUnits(const std::string& part) {
    return part.size();
}

bool IsUnseenLink(const std::string&) {
    return false;
}

bool CanReplaceOpenFiles() {
    return true;
}

bool HasWindowsNames() {
    return false;
}

std::string NameKey(const std::string& path) {
    return path;
}

Folder OpenFolder(const std::string& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? kNoFolder : fd;
}

namespace {

Step KindOfStop(int folder, const std::string& part) {
    struct stat info;
    // Runs after openat failed, to learn why. A link stops as Link and a missing name as Missing.
    // A folder that still wouldn't open stops as Failed, and anything else, such as a file or a
    // FIFO, as NotFolder.
    if (::fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Step::Missing : Step::Failed;
    if (S_ISLNK(info.st_mode)) return Step::Link;
    return S_ISDIR(info.st_mode) ? Step::Failed : Step::NotFolder;
}

}  // namespace

Step OpenPart(Folder folder, const std::string& part, const std::string&, bool create,
              Folder& out) {
    const int at = static_cast<int>(folder);
    // O_NONBLOCK: a FIFO under the name never holds the walk up.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    // O_NOFOLLOW with O_DIRECTORY makes a link at this name fail the open instead of being
    // followed.
    int fd = ::openat(at, part.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        // Another program may make it meanwhile: then it is opened as it is.
        if (::mkdirat(at, part.c_str(), 0777) == 0 || errno == EEXIST)
            fd = ::openat(at, part.c_str(), flags);
    }
    if (fd >= 0) {
        out = fd;
        return Step::Opened;
    }
    return KindOfStop(at, part);
}

void CloseFolder(Folder folder) {
    if (folder != kNoFolder) ::close(static_cast<int>(folder));
}

bool SyncHeldFolder(Folder folder) {
    // EINVAL counts as success, as in SyncFolder.
    return ::fsync(static_cast<int>(folder)) == 0 || errno == EINVAL;
}

bool SameFolder(Folder a, Folder b) {
    struct stat x, y;
    return ::fstat(static_cast<int>(a), &x) == 0 && ::fstat(static_cast<int>(b), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

Kind KindIn(Folder folder, const std::string& name, const std::string&) {
    struct stat info;
    // "" is looked up as "." and so gives the held folder itself.
    if (::fstatat(static_cast<int>(folder), name.empty() ? "." : name.c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    if (S_ISREG(info.st_mode)) return Kind::File;
    if (S_ISDIR(info.st_mode)) return Kind::Folder;
    return S_ISLNK(info.st_mode) ? Kind::Link : Kind::Other;
}

std::FILE* CreateIn(Folder folder, const std::string& name, const std::string& joined,
                    int permissions, int64_t& size, Creation& asked) {
    size = -1;
    asked = {joined, true, false, permissions};
    const int fd = ::openat(static_cast<int>(folder), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(permissions));
    if (fd < 0) return nullptr;
    // A new file is empty, so its size is known without asking the system.
    size = 0;
    std::FILE* f = ::fdopen(fd, "w+b");
    if (f == nullptr) ::close(fd);
    return f;
}

bool RenameIn(Folder folder, const std::string& from, const std::string& to, const std::string&,
              const std::string&) {
    const int at = static_cast<int>(folder);
    // Both names are resolved in the same held folder, and an existing `to` is replaced.
    return ::renameat(at, from.c_str(), at, to.c_str()) == 0;
}

bool RemoveIn(Folder folder, const std::string& name, const std::string&) {
    // With flags 0, unlinkat never removes a folder, unlike Remove's rmdir fallback.
    return ::unlinkat(static_cast<int>(folder), name.c_str(), 0) == 0;
}

}  // namespace fileio::system
