#pragma once

// The system below the door, as one object: files, folders, links, syncs,
// locks and time. The door (file_io.h, held_folder.h) adds the durability
// rule and the retries on top and reaches the system only through the Env it
// is given. The programs use the system's (system_env.cpp over the POSIX or
// the Windows half); tests put another in its place, one that wraps the
// system's to fail chosen calls or to simulate a kill or a power cut, or one
// that keeps its files in memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fileio {

// What a name holds, seen without following a link.
enum class Kind {
    Missing,
    File,  // a regular file
    Folder,
    Link,   // a symbolic link (or a Windows reparse point), dangling or not
    Other,  // a FIFO, a socket, a device; or a name whose state can't be found out
};

// Which file a name holds, its link not followed: while the file exists, no
// other has the same numbers.
struct FileId {
    uint64_t device = 0;
    uint64_t node = 0;
};

// A file as the system was asked to create it.
struct Creation {
    std::string path;  // empty: the open asked to create nothing
    bool exclusive;    // fails when anything has the name (O_EXCL, CREATE_NEW)
    bool followsLink;  // would create or empty a link's target
    int permissions;
};

struct FolderItem {
    std::string name;
    bool isFolder;
};
struct FolderEntry {
    std::string name;
    Kind kind;
};

// How a file is opened: a stdio mode ("rb", "r+b", "wb", "w+b"), a new file
// (never through a link), or a file of our own (no other name, no link).
enum class OpenAs { Mode, CreateNew, Own };
enum class LockKind { Shared, Exclusive };
// What closing does with writes still buffered: a killed program loses them.
enum class Buffered { Write, Drop };
// What a walk below a folder makes of the parts that are missing.
enum class Make { Nothing, Missing };

// An open file, as the system holds it.
class File {
public:
    virtual ~File() = default;
    // Up to n bytes; fewer with `failed` false at the end of the file.
    virtual size_t Read(void* buffer, size_t n, bool& failed) = 0;
    // Exactly n bytes at `offset`, after writing out what is buffered.
    virtual bool ReadAt(int64_t offset, void* buffer, size_t n) = 0;
    virtual bool Write(const void* buffer, size_t n) = 0;
    virtual bool Flush() = 0;
    // Forgets what was read ahead; nothing may be waiting to be written.
    virtual void DropReadBuffer() = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Tell() = 0;
    // The length, leaving the position at 0.
    virtual int64_t Length() = 0;
    // The length the system records for a regular file (what the open
    // learned while nothing is written through this handle); Length() for a
    // pipe or a device.
    virtual int64_t Size() = 0;
    // Reads go straight to the system from now on.
    virtual void Unbuffered() = 0;
    virtual bool SetPermissions(int permissions) = 0;
    // The data on the disk itself; the caller has flushed.
    virtual bool Sync() = 0;
    virtual void StartWriteBack() = 0;
    // The caller has flushed.
    virtual bool Truncate(int64_t length) = 0;
    // A one-byte advisory lock at `at`; `busy` tells a lock another holds
    // from a failure.
    virtual bool Lock(int64_t at, LockKind kind, bool& busy) = 0;
    virtual void Unlock(int64_t at) = 0;
    virtual bool IsFileAt(const std::string& path) = 0;
    virtual bool Close(Buffered buffered) = 0;
};

// A folder held open, so that calls made through it reach the folder that
// was checked whatever is renamed meanwhile.
using FolderHandle = intptr_t;
inline constexpr FolderHandle kNoFolder = -1;
// How one step of a walk below a folder ended.
enum class Step { Opened, Missing, Link, NotFolder, Failed };

class Env {
public:
    virtual ~Env() = default;

    // Opens `path`; null when it can't. `asked` gets what the system was
    // asked to create, if anything.
    virtual std::unique_ptr<File> Open(const std::string& path, const char* mode, OpenAs how,
                                       int permissions, Creation& asked) = 0;
    virtual bool Rename(const std::string& from, const std::string& to,
                        std::chrono::milliseconds wait) = 0;
    virtual bool Remove(const std::string& path) = 0;
    // A second name for the file `from`.
    virtual bool Link(const std::string& from, const std::string& to) = 0;
    virtual bool SyncFolder(const std::string& folder) = 0;

    virtual bool Exists(const std::string& path) = 0;
    virtual Kind KindOf(const std::string& path) = 0;
    virtual int64_t SizeOf(const std::string& path) = 0;
    virtual bool IsFolder(const std::string& path) = 0;
    virtual int Permissions(const std::string& path) = 0;
    virtual bool Identity(const std::string& path, FileId& id) = 0;
    virtual bool SameFile(const std::string& a, const std::string& b) = 0;
    virtual bool CreateFolders(const std::string& path) = 0;
    virtual bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) = 0;
    virtual bool ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
    virtual bool MakeUniqueFile(const std::string& start, std::string& out) = 0;
    virtual bool MakePrivateFolder(const std::string& start, std::string& out) = 0;

    // Held folders. `joined` is always the path the call reaches.
    virtual FolderHandle OpenFolder(const std::string& path) = 0;
    virtual Step OpenPart(FolderHandle folder, const std::string& part, const std::string& joined,
                          Make make, FolderHandle& out) = 0;
    virtual void CloseFolder(FolderHandle folder) = 0;
    virtual bool SyncHeldFolder(FolderHandle folder, const std::string& joined) = 0;
    virtual bool SameFolder(FolderHandle a, FolderHandle b) = 0;
    virtual Kind KindIn(FolderHandle folder, const std::string& name,
                        const std::string& joined) = 0;
    virtual std::unique_ptr<File> CreateIn(FolderHandle folder, const std::string& name,
                                           const std::string& joined, int permissions,
                                           Creation& asked) = 0;
    virtual bool RenameIn(FolderHandle folder, const std::string& from, const std::string& to,
                          const std::string& joinedFrom, const std::string& joinedTo) = 0;
    virtual bool RemoveIn(FolderHandle folder, const std::string& name,
                          const std::string& joined) = 0;

    virtual std::chrono::steady_clock::time_point Now() = 0;
    virtual void SleepFor(std::chrono::milliseconds wait) = 0;
};

// An Env that passes every call to another: a base for one that changes a
// few of them.
class EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env& wrapped) : base(wrapped) {}
    Env& Wrapped() const { return base; }

    std::unique_ptr<File> Open(const std::string& path, const char* mode, OpenAs how,
                               int permissions, Creation& asked) override {
        return base.Open(path, mode, how, permissions, asked);
    }
    bool Rename(const std::string& from, const std::string& to,
                std::chrono::milliseconds wait) override {
        return base.Rename(from, to, wait);
    }
    bool Remove(const std::string& path) override { return base.Remove(path); }
    bool Link(const std::string& from, const std::string& to) override {
        return base.Link(from, to);
    }
    bool SyncFolder(const std::string& folder) override { return base.SyncFolder(folder); }
    bool Exists(const std::string& path) override { return base.Exists(path); }
    Kind KindOf(const std::string& path) override { return base.KindOf(path); }
    int64_t SizeOf(const std::string& path) override { return base.SizeOf(path); }
    bool IsFolder(const std::string& path) override { return base.IsFolder(path); }
    int Permissions(const std::string& path) override { return base.Permissions(path); }
    bool Identity(const std::string& path, FileId& id) override { return base.Identity(path, id); }
    bool SameFile(const std::string& a, const std::string& b) override {
        return base.SameFile(a, b);
    }
    bool CreateFolders(const std::string& path) override { return base.CreateFolders(path); }
    bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) override {
        return base.ListFolder(folder, items);
    }
    bool ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries) override {
        return base.ListFolderKinds(folder, entries);
    }
    bool MakeUniqueFile(const std::string& start, std::string& out) override {
        return base.MakeUniqueFile(start, out);
    }
    bool MakePrivateFolder(const std::string& start, std::string& out) override {
        return base.MakePrivateFolder(start, out);
    }
    FolderHandle OpenFolder(const std::string& path) override { return base.OpenFolder(path); }
    Step OpenPart(FolderHandle folder, const std::string& part, const std::string& joined,
                  Make make, FolderHandle& out) override {
        return base.OpenPart(folder, part, joined, make, out);
    }
    void CloseFolder(FolderHandle folder) override { base.CloseFolder(folder); }
    bool SyncHeldFolder(FolderHandle folder, const std::string& joined) override {
        return base.SyncHeldFolder(folder, joined);
    }
    bool SameFolder(FolderHandle a, FolderHandle b) override { return base.SameFolder(a, b); }
    Kind KindIn(FolderHandle folder, const std::string& name, const std::string& joined) override {
        return base.KindIn(folder, name, joined);
    }
    std::unique_ptr<File> CreateIn(FolderHandle folder, const std::string& name,
                                   const std::string& joined, int permissions,
                                   Creation& asked) override {
        return base.CreateIn(folder, name, joined, permissions, asked);
    }
    bool RenameIn(FolderHandle folder, const std::string& from, const std::string& to,
                  const std::string& joinedFrom, const std::string& joinedTo) override {
        return base.RenameIn(folder, from, to, joinedFrom, joinedTo);
    }
    bool RemoveIn(FolderHandle folder, const std::string& name,
                  const std::string& joined) override {
        return base.RemoveIn(folder, name, joined);
    }
    std::chrono::steady_clock::time_point Now() override { return base.Now(); }
    void SleepFor(std::chrono::milliseconds wait) override { base.SleepFor(wait); }

private:
    Env& base;
};

// The system's own, for the whole process.
Env& SystemEnv();
// The Env an engine or a document gets when whoever builds it names none
// (as LevelDB's options default to Env::Default()): the system's, unless a
// test program put another in its place. The programs name the system's.
// Set before any file is opened and before threads start.
Env& DefaultEnv();
void UseEnv(Env* env);  // null: the system's again

}  // namespace fileio
