#pragma once

// The engine's one door to the disk. Every call reports whether it did all it
// was asked, so callers check each result in one way. The door reaches the
// system through the Env (env.h) each call is given, and a file through the
// Env that opened it: the programs pass the system's, tests their own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "disk/env.h"

namespace fileio {

class HeldFolder;

// Whether a create, rename or removal is durable when the call returns: its
// folder synced, so that a power cut can't take it back. A step that later
// relies on the change needs Yes; files nothing relies on (an export's)
// are left to the system.
enum class Durable { Yes, No };

// True when something (a file or a folder) has this name.
bool Exists(Env& env, const std::string& path);

// What a name holds, seen without following a link.
Kind KindOf(Env& env, const std::string& path);
// The length of the regular file `path` stands for (links followed); -1
// for anything else.
int64_t SizeOf(Env& env, const std::string& path);
// True when `path` stands for a folder, links followed.
bool IsFolder(Env& env, const std::string& path);
// The whole file `path` stands for; false when it can't be opened or read.
bool ReadWholeFile(Env& env, const std::string& path, std::vector<uint8_t>& bytes);

// The permission bits of the file `path` stands for (links followed), for
// files made on its behalf; 0666 when they can't be read, and always 0666
// on Windows, where files inherit their folder's access instead.
int PermissionsOf(Env& env, const std::string& path);

// Which file a name holds, its link not followed.
bool IdentityOf(Env& env, const std::string& path, FileId& id);

// Makes a create, rename or removal in the folder that holds `path` durable.
bool SyncFolderOf(Env& env, const std::string& path);

// Deletes the file `path`; false when it is still there, or when the
// removal could not be made durable.
bool Remove(Env& env, const std::string& path, Durable durable = Durable::Yes);
// Gives the file `from` the name `to`, replacing a file of that name in one
// step where the system allows it; false when nothing was renamed, or when
// the rename could not be made durable (it may then stand or not). Windows
// replaces no file that any program holds open: there it tries again for up
// to `wait` while one does.
bool Rename(Env& env, const std::string& from, const std::string& to,
            std::chrono::milliseconds wait = std::chrono::milliseconds(0),
            Durable durable = Durable::Yes);

// False where a rename can't replace a file that is open (Windows).
bool CanReplaceOpenFiles();

// Creates the folder `path` and those above it that are missing; true when
// it is a folder afterwards.
bool CreateFolders(Env& env, const std::string& path);
// What a folder holds, one level: each name, and whether it is a file (a
// link to one counts) or a folder (a link to one does not: it may lead in a
// circle). False when the folder can't be read whole; what was read is kept.
bool ListFolder(Env& env, const std::string& folder, std::vector<FolderItem>& files);
// The same, each name with its kind as KindOf tells it, a link never
// followed: a link to a file or a folder, dangling or not, is a Link (on
// Windows a junction too).
bool ListFolderKinds(Env& env, const std::string& folder, std::vector<FolderEntry>& entries);

// The temporary folder, ending in a separator; empty when there is none.
std::string TemporaryFolder();
// Creates a new, empty, uniquely named file whose path starts with `start`
// and stores its path in `out`.
bool MakeUniqueFile(Env& env, const std::string& start, std::string& out);
// Creates a new folder of the user's own (mode 0700 where there are modes)
// whose path starts with `start`, and stores its path in `out`.
bool MakePrivateFolder(Env& env, const std::string& start, std::string& out);
// True when `made` has the shape of what MakeUniqueFile adds to its start.
bool IsUniqueSuffix(const std::string& made);

// Paths. Both '/' and, on Windows, '\' separate folders.
char PreferredSeparator();
// The folder part of `path` ("" for a bare name) and its last part.
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);
// `name` inside `folder`; `name` alone when the folder is empty.
std::string Join(const std::string& folder, const std::string& name);
// The path from the current folder on, without following links.
std::string AbsolutePath(const std::string& path);
// The path with links, "." and ".." resolved as far as it exists; empty
// when that can't be found out.
std::string RealPath(const std::string& path);
// True when both names reach the same existing file.
bool SameFile(Env& env, const std::string& a, const std::string& b);
// The length of a name part as the system counts it (UTF-16 units on
// Windows, bytes elsewhere).
size_t NameUnits(const std::string& part);
// True where names follow Windows' rules: '\\' separates folders, and some
// characters and names can't be files.
bool HasWindowsNames();
// The key under which the file system tells names apart: the path itself,
// or where letter case does not count (Windows) the path in upper case.
std::string NameKey(const std::string& path);

}  // namespace fileio

class BinaryFile {
public:
    BinaryFile() = default;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    ~BinaryFile();

    // mode is a stdio binary mode: "rb", "r+b", "wb" or "w+b". "wb" and
    // "w+b" empty whatever the name reaches: the programs make their files
    // with Create and put them in place by rename instead. "rb" and "r+b"
    // open a regular file alone (a link to one too), and never wait on a
    // FIFO or a device.
    bool Open(fileio::Env& env, const std::string& path, const char* mode);
    // Creates a new file for reading and writing: fails when anything has
    // the name already, a link (dangling or not) included, so it never
    // reaches another file. `permissions` are the most it gets (the umask
    // takes its share). With Durable::No the name may vanish in a power cut
    // until a later rename or sync of the folder.
    bool Create(fileio::Env& env, const std::string& path, int permissions,
                fileio::Durable durable = fileio::Durable::Yes);
    // Create for the file `name` in `folder` (see held_folder.h): made
    // relative to the held folder, never through a link, by its Env.
    bool CreateIn(const fileio::HeldFolder& folder, const std::string& name, int permissions,
                  fileio::Durable durable = fileio::Durable::Yes);
    // Opens a file this program made, "rb" or "r+b": only a regular file
    // with no other name, never through a link, and never waiting on a FIFO
    // or a device.
    bool OpenOwn(fileio::Env& env, const std::string& path, const char* mode);
    // Gives the open file exactly these permission bits (nothing on
    // Windows): a file that takes another's place keeps its mode.
    bool SetPermissions(int permissions);
    bool IsOpen() const { return file != nullptr; }

    // Length of the file in bytes, leaving the position at 0; -1 on failure.
    int64_t Length();
    // The length the system records for a regular file, the position left
    // as it is (unflushed writes don't count); Length() for anything else
    // (a pipe, a device); -1 on failure.
    int64_t Size();
    // Reads from now on go straight to the system, without a buffer of
    // stdio's own: for a file read whole at once. Call before any read.
    void ReadDirectly();
    bool Seek(int64_t position);
    int64_t Tell();

    // Reads up to n bytes and returns how many it read; fewer means the end
    // of the file or an error (see ReadFailed).
    size_t ReadSome(void* buffer, size_t n);
    // Exactly n bytes or false.
    bool Read(void* buffer, size_t n) { return ReadSome(buffer, n) == n; }
    // Reads exactly n bytes at `offset`, in one call to the system where it
    // has one (after writing out what the stream holds); the position
    // afterwards is unspecified.
    bool ReadAt(int64_t offset, void* buffer, size_t n);
    // The last short read was an error, not the end of the file.
    bool ReadFailed() const { return readError; }

    bool Write(const void* buffer, size_t n);
    bool Flush();
    // Forgets what was read ahead, so the next read sees what another
    // handle wrote since; nothing may be waiting to be written.
    void DropReadBuffer();
    // Flushes and asks the system to put the data on the disk itself.
    bool Sync();
    // Flushes and lets the system start putting the data on the disk, not
    // waiting for it: work a later rename over another file would otherwise
    // do on the renaming thread.
    bool StartWriteBack();
    // Flushes, then cuts or extends the file to `length` bytes.
    bool Truncate(int64_t length);
    // Flushes and closes; false when buffered data could not be written.
    bool Close();

    // Advisory locks of other programs, held until Unlock or Close. Each
    // slot is one byte past the 2 GB that an archive can reach, so the
    // locks never cover data, on Windows neither (where locks are binding).
    // A shared lock needs a file open for reading, an exclusive one a file
    // open for writing. Waits up to `wait` for another holder; false when
    // that did not end in time (or locks are unavailable).
    enum LockSlot { kWriterSlot = 0, kDataSlot = 1 };
    bool Lock(LockSlot slot, fileio::LockKind kind,
              std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    void Unlock(LockSlot slot);
    // True when `path` names the file this object has open (and not a file
    // that was renamed into its place since).
    bool IsFileAt(const std::string& path) const;

private:
    std::unique_ptr<fileio::File> file;
    fileio::Env* env = nullptr;  // the Env that opened `file`: its locks wait by its clock
    // Atomic: reads at places may run on several threads at once.
    std::atomic<bool> readError = false;
};
