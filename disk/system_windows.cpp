/*
 * Adapts the file layer to Windows: C streams opened over CreateFileW handles, positioned reads,
 * one-byte locks, renames that retry while the target is held, unique temporary names, and folder
 * handles taken one path part at a time. OpenStream picks access, sharing and creation from the
 * fopen-style mode and How, checks what it opened, then gives the handle to the C runtime as a
 * descriptor and a stream. Later calls reach that handle again through _fileno and _get_osfhandle.
 * Permission, folder-sync and write-back calls do nothing here or return fixed answers. A Folder
 * is a HANDLE cast to Folder, and the ...In calls act on the joined path, not the held folder.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "disk/disk_path.h"
#include "disk/system.h"

namespace fileio::system {

namespace {

// The handle still belongs to the stream: closing the stream closes it, so callers never close it
// themselves.
HANDLE HandleOf(std::FILE* f) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

// Splits a 64-bit offset into the two 32-bit halves that LockFileEx and UnlockFileEx read;
// 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(int64_t at) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return where;
}

}  // namespace

std::FILE* OpenStream(const std::string& path, const char* mode, How how, int, int64_t& size,
                      Creation& asked) {
    // Stays -1 on every failure, and also when the handle is not a disk file or its length can't
    // be read.
    size = -1;
    // "rb" reads, "wb" writes, and any mode with '+' (or starting with 'a') asks for both.
    const bool plus = std::strchr(mode, '+') != nullptr;
    // Shared for deletion too, as files are on POSIX systems: an archive
    // that a program holds open can still be renamed away or removed.
    const DWORD access = mode[0] == 'r' && !plus   ? GENERIC_READ
                         : mode[0] == 'w' && !plus ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
    const std::filesystem::path native = PathFromUtf8(path);
    // An empty converted path opens nothing.
    if (native.empty()) return nullptr;
    // CreateNew always wants a fresh name, other 'w' modes create or truncate, and 'r' or 'a'
    // modes need the file to exist already.
    const DWORD disposition = how == How::CreateNew ? CREATE_NEW
                              : mode[0] == 'w'      ? CREATE_ALWAYS
                                                    : OPEN_EXISTING;
    // A file of our own is opened as the link itself, which the check below
    // then refuses.
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (how == How::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // CREATE_NEW fails on any name that is taken, a link's included.
    if (disposition != OPEN_EXISTING)
        asked = {path, disposition == CREATE_NEW, disposition != CREATE_NEW, 0666};
    // Share flags let other programs read and write as well as delete or rename while this handle
    // is open.
    HANDLE handle =
        CreateFileW(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, flags, nullptr);
    // On failure `asked` may already hold the creation request, while size is still -1.
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // A file opened to be read is a file on a disk: a pipe or a device
    // could block a read forever.
    if (how == How::Mode && mode[0] == 'r' && GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    // An own file must be a disk file that is neither a reparse point nor a folder, and that has
    // exactly one hard link, so no other name reaches its data.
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
    // Pipes and devices are left with size -1.
    LARGE_INTEGER length;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &length))
        size = static_cast<int64_t>(length.QuadPart);
    // Once this succeeds the descriptor owns the handle, so the later failure path closes it
    // through _close rather than CloseHandle.
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), access == GENERIC_READ ? _O_RDONLY : 0);
    // The handle was not adopted, so it is still closed directly.
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    // Closing the descriptor also closes the handle it took over.
    if (f == nullptr) _close(fd);
    return f;
}

int Seek(std::FILE* f, int64_t offset, int whence) {
    return _fseeki64(f, offset, whence);
}

// Returns false on any short read; asking for 100 bytes at offset 40 of a 120-byte file gets 80
// and fails.
bool ReadAt(std::FILE* f, int64_t offset, void* buffer, size_t n) {
    // A read at a place moves a Windows handle's pointer behind the C
    // library's back: the stream reads there itself, held so that another
    // thread's read can't move it between the seek and the read.
    _lock_file(f);
    // The stream is left positioned just after the bytes read, or wherever the failed read
    // stopped.
    const bool read = _fseeki64(f, offset, SEEK_SET) == 0 && std::fread(buffer, 1, n, f) == n;
    _unlock_file(f);
    return read;
}

int64_t Tell(std::FILE* f) {
    return _ftelli64(f);
}

// On failure it returns -1 and leaves `regular` as the caller set it.
int64_t RecordedSize(std::FILE* f, bool& regular) {
    struct _stat64 info;
    if (_fstat64(_fileno(f), &info) != 0) return -1;
    // A folder, pipe or device gives false.
    regular = (info.st_mode & _S_IFREG) != 0;
    return static_cast<int64_t>(info.st_size);
}

// Windows files inherit their folder's access instead.
bool SetPermissions(std::FILE*, int) {
    return true;
}

// True only when _commit reports that the descriptor's data reached the disk.
bool Sync(std::FILE* f) {
    return _commit(_fileno(f)) == 0;
}

// _chsize_s cuts the file or extends it with zero bytes, to exactly `length`.
bool Truncate(std::FILE* f, int64_t length) {
    return _chsize_s(_fileno(f), length) == 0;
}

// Nothing to start here: Sync does all of the writing out.
void StartWriteBack(std::FILE*) {}

// Once _dup2 succeeds, the stream's descriptor refers to NUL, so nothing it writes afterwards
// reaches the file; if NUL can't be opened, the stream is left as it was.
void DropBuffered(std::FILE* f) {
    // msvcrt can't drop a buffer: the close writes it to NUL instead.
    const int nul = _open("NUL", _O_WRONLY);
    // _dup2 gave the stream's descriptor its own reference to NUL, so this spare one is closed.
    if (nul >= 0) {
        _dup2(nul, _fileno(f));
        _close(nul);
    }
}

// Locks the single byte at `at` and never waits; `busy` is written only on failure.
bool Lock(std::FILE* f, int64_t at, bool exclusive, bool& busy) {
    OVERLAPPED where = At(at);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    // LockFileEx returns nonzero on success, so a lock that is taken returns at once and leaves
    // `busy` untouched.
    if (LockFileEx(HandleOf(f), flags, 0, 1, 0, &where) != 0) return true;
    // Either error means another holder has the byte; any other error leaves busy false.
    busy = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
    return false;
}

// The result is not checked, so unlocking a byte that is not locked passes silently.
void Unlock(std::FILE* f, int64_t at) {
    OVERLAPPED where = At(at);
    UnlockFileEx(HandleOf(f), 0, 1, 0, &where);
}

// Opens the name with no access rights, using backup semantics so folders open too, and compares
// volume serial number and file index with the open stream's file.
bool IsFileAt(std::FILE* f, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    HANDLE other = CreateFileW(PathFromUtf8(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A missing name, or one that can't be opened, is never the same file.
    if (other == INVALID_HANDLE_VALUE) return false;
    const bool same = GetFileInformationByHandle(HandleOf(f), &open) &&
                      GetFileInformationByHandle(other, &named) &&
                      open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      open.nFileIndexHigh == named.nFileIndexHigh &&
                      open.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(other);
    return same;
}

// Windows replaces no file that any program holds open: it tries again for
// up to `wait` while one does.
bool Rename(const std::string& from, const std::string& to, std::chrono::milliseconds wait) {
    // Both names are converted once, outside the retry loop.
    const std::wstring source = PathFromUtf8(from).wstring(), target = PathFromUtf8(to).wstring();
    // A wait of zero gives exactly one attempt.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            return true;
        // Only access-denied and sharing-violation errors, the signs of a target held open, are
        // tried again; any other error fails at once.
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        // Tries again every 5 ms, so a 50 ms wait allows roughly ten attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// False both when nothing was removed (a missing path) and when the removal reported an error.
bool Remove(const std::string& path) {
    std::error_code ec;
    return std::filesystem::remove(PathFromUtf8(path), ec) && !ec;
}

// CreateHardLinkW takes the new name first: `to` becomes a second name for the file at `from`.
bool Link(const std::string& from, const std::string& to) {
    return CreateHardLinkW(PathFromUtf8(to).c_str(), PathFromUtf8(from).c_str(), nullptr) != 0;
}

// Windows makes renames durable with the file system's own journal.
bool SyncFolder(const std::string&) {
    return true;
}

// The same 0666 for any path, whether it exists or not.
int Permissions(const std::string&) {
    return 0666;
}

// The device is the volume serial number and the node is the 64-bit file index, so two names give
// the same pair only for one file on one volume.
bool Identity(const std::string& path, uint64_t& device, uint64_t& node) {
    const std::filesystem::path native = PathFromUtf8(path);
    if (native.empty()) return false;
    // The link itself, as lstat sees it; no access to the data is needed.
    HANDLE handle = CreateFileW(
        native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return false;
    device = info.dwVolumeSerialNumber;
    // A high part of 1 and a low part of 2 give node 0x100000002.
    node = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// Names are `start` plus four hex digits and ".tmp", 65536 in all. Any failed CreateFileW, not
// only a taken name, moves on to another number, up to 100 tries. The file is created empty and
// closed at once, so callers open it again by name.
bool MakeUniqueFile(const std::string& start, std::string& out) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[16];
        // Four uppercase hex digits, padded with zeros, are the form IsUniqueSuffix accepts: 0x3A
        // gives "003A.tmp".
        std::snprintf(number, sizeof number, "%04X.tmp", random() & 0xFFFF);
        const std::string candidate = start + number;
        // Created only when nothing has the name: never opens one that is there.
        HANDLE file = CreateFileW(PathFromUtf8(candidate).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Any error at all moves on to the next number.
        if (file == INVALID_HANDLE_VALUE) continue;
        CloseHandle(file);
        out = candidate;
        return true;
    }
    return false;
}

// The name is `start` plus eight uppercase hex digits; any failure to create, a taken name
// included, tries another, up to 100 times.
bool MakePrivateFolder(const std::string& start, std::string& out) {
    // The temporary folder is the user's own: the folder inherits its rights.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[16];
        // The random value is cast to unsigned, so %08X always gets an argument of the type it
        // prints.
        std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(random()));
        const std::string candidate = start + number;
        if (CreateDirectoryW(PathFromUtf8(candidate).c_str(), nullptr)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

// Accepts only the eight-character ending made by MakeUniqueFile: "00AF.tmp" passes, but
// "00af.tmp" and "0AF.tmp" do not.
bool IsUniqueSuffix(const std::string& made) {
    return made.size() == 8 && made.compare(4, 4, ".tmp") == 0 &&
           std::all_of(made.begin(), made.begin() + 4,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Counts UTF-16 code units of the Windows form, so a character outside the Basic Multilingual
// Plane counts as two.
size_t NameUnits(const std::string& part) {
    return PathFromUtf8(part).native().size();
}

// FindFirstFileW reports the directory entry itself without following it, and when the reparse
// attribute is set, dwReserved0 holds the reparse tag; a name that can't be found gives false.
bool IsUnseenLink(const std::string& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(PathFromUtf8(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    // Other reparse points (a cloud file's placeholder) hold the file itself.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Matches Rename, which has to wait while another program holds the target open.
bool CanReplaceOpenFiles() {
    return false;
}

bool HasWindowsNames() {
    return true;
}

// Uppercases the UTF-16 form, so names that differ only in letter case, such as "a.txt" and
// "A.TXT", give the same key.
std::string NameKey(const std::string& path) {
    std::wstring wide = PathFromUtf8(path).wstring();
    // Uppercased in place, with the length passed explicitly; the string's size does not change.
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Utf8FromWide(wide);
}

namespace {

// Held without FILE_SHARE_DELETE: while it is open, nobody renames the
// folder away or puts a link in its place, so paths through it stay its own.
HANDLE OpenFolderHandle(const std::string& path, DWORD flags) {
    // An empty path names the current folder.
    const std::filesystem::path native = PathFromUtf8(path.empty() ? "." : path);
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and FILE_READ_ATTRIBUTES
    // is all that GetFileInformationByHandle needs.
    return CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Only turns a Folder back into a handle; it opens nothing and closes nothing.
HANDLE Held(Folder folder) {
    return reinterpret_cast<HANDLE>(folder);
}

}  // namespace

// Follows links on the way, since no reparse flag is passed, and keeps the handle only when the
// result is a folder; anything else is closed and gives kNoFolder.
Folder OpenFolder(const std::string& path) {
    HANDLE handle = OpenFolderHandle(path, 0);
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return reinterpret_cast<Folder>(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return kNoFolder;
}

// Opens the joined path without following a reparse point, and creates the folder first when it is
// missing and `create` is set. Only Step::Opened hands a handle to `out`; every other result
// closes it and leaves `out` as it was.
Step OpenPart(Folder, const std::string&, const std::string& joined, bool create, Folder& out) {
    HANDLE handle = OpenFolderHandle(joined, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Errors other than not-found, such as access denied, are Failed rather than Missing.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Step::Failed;
        if (!create) return Step::Missing;
        // A folder that appears between the failed open and this call is accepted, then opened
        // again.
        if (!CreateDirectoryW(PathFromUtf8(joined).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return Step::Failed;
        handle = OpenFolderHandle(joined, FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle == INVALID_HANDLE_VALUE) return Step::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    Step step = Step::Failed;
    if (GetFileInformationByHandle(handle, &info)) {
        // A folder link carries both attributes, so the reparse test has to come first for it to
        // read as Link.
        step = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Step::Link
               : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? Step::Opened
                                                                           : Step::NotFolder;
    }
    if (step != Step::Opened) {
        CloseHandle(handle);
        return step;
    }
    out = reinterpret_cast<Folder>(handle);
    return step;
}

void CloseFolder(Folder folder) {
    if (folder != kNoFolder) CloseHandle(Held(folder));
}

// Always true, as SyncFolder is.
bool SyncHeldFolder(Folder) {
    return true;
}

// Compares volume serial number and file index; false when either handle can't be queried.
bool SameFolder(Folder a, Folder b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(Held(a), &x) && GetFileInformationByHandle(Held(b), &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// The folders on the way are held open, so the joined paths reach them.
Kind KindIn(Folder, const std::string& name, const std::string& joined) {
    // An empty name stands for the held folder itself.
    if (name.empty()) return Kind::Folder;
    const DWORD attributes = GetFileAttributesW(PathFromUtf8(joined).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Missing
                                                                              : Kind::Other;
    }
    // Checked before the folder bit, because a link to a folder carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Kind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Folder : Kind::File;
}

// Goes through OpenStream with CreateNew, so a name that is already taken fails rather than being
// truncated.
std::FILE* CreateIn(Folder, const std::string&, const std::string& joined, int permissions,
                    int64_t& size, Creation& asked) {
    return OpenStream(joined, "w+b", How::CreateNew, permissions, size, asked);
}

bool RenameIn(Folder, const std::string&, const std::string&, const std::string& joinedFrom,
              const std::string& joinedTo) {
    // A wait of zero: one attempt, failing at once when the target is held open.
    return Rename(joinedFrom, joinedTo, std::chrono::milliseconds(0));
}

// DeleteFileW removes files only, and fails on a folder.
bool RemoveIn(Folder, const std::string&, const std::string& joined) {
    return DeleteFileW(PathFromUtf8(joined).c_str()) != 0;
}

}  // namespace fileio::system
