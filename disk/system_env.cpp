/*
 * Implements Env and File over the system.h calls. SystemEnvironment forwards each path and
 * folder-handle call to fileio::system and wraps each opened stdio stream in a SystemFile. That
 * wrapper adds only whether the stream may write and the size learned at open. DefaultEnv returns
 * an Env installed with UseEnv if there is one, else the single process-wide SystemEnvironment, so
 * a replacement reaches every caller of DefaultEnv at once.
 */
#include <atomic>
#include <thread>

#include "disk/env.h"
#include "disk/system.h"

// The system's Env: the POSIX or the Windows half of system.h, whichever the
// build chose, and folders.cpp. It keeps no state beyond the open stream.

namespace fileio {
namespace {

namespace sys = system;

// Owns one stdio stream from construction until Close. Destruction writes out what stdio still
// buffers and then closes the stream.
class SystemFile final : public File {
public:
    SystemFile(std::FILE* opened, bool canWrite, int64_t sizeAtOpen)
        : stream(opened), writable(canWrite), openedSize(sizeAtOpen) {}
    ~SystemFile() override { Close(Buffered::Write); }

    size_t Read(void* buffer, size_t n, bool& failed) override {
        const size_t got = std::fread(buffer, 1, n, stream);
        // A short count alone is not a failure: at the file's end fread returns fewer bytes with
        // only the end flag set, so `failed` follows the stream's error flag.
        failed = got < n && std::ferror(stream) != 0;
        return got;
    }
    bool ReadAt(int64_t offset, void* buffer, size_t n) override {
        // Bytes still in stdio's write buffer are flushed first, so a positioned read sees what
        // was written through this stream.
        return std::fflush(stream) == 0 && sys::ReadAt(stream, offset, buffer, n);
    }
    bool Write(const void* buffer, size_t n) override {
        return n == 0 || std::fwrite(buffer, 1, n, stream) == n;
    }
    bool Flush() override { return std::fflush(stream) == 0; }
    void DropReadBuffer() override { std::fflush(stream); }
    bool Seek(int64_t position) override { return sys::Seek(stream, position, SEEK_SET) == 0; }
    int64_t Tell() override { return sys::Tell(stream); }
    // Measures by seeking to the end and back to the start, so afterwards the position is 0
    // whatever it was before. A stream that can't seek gives -1.
    int64_t Length() override {
        if (sys::Seek(stream, 0, SEEK_END) != 0) return -1;
        const int64_t length = sys::Tell(stream);
        if (sys::Seek(stream, 0, SEEK_SET) != 0) return -1;
        return length;
    }
    int64_t Size() override {
        // What the open learned stands while nothing is written through here.
        if (!writable && openedSize >= 0) return openedSize;
        bool regular = false;
        const int64_t size = sys::RecordedSize(stream, regular);
        // A pipe or a device has no recorded length: seeking tells, or fails.
        if (size >= 0 && !regular) return Length();
        return size;
    }
    void Unbuffered() override { std::setvbuf(stream, nullptr, _IONBF, 0); }
    bool SetPermissions(int permissions) override {
        return sys::SetPermissions(stream, permissions);
    }
    bool Sync() override { return sys::Sync(stream); }
    void StartWriteBack() override { sys::StartWriteBack(stream); }
    bool Truncate(int64_t length) override { return sys::Truncate(stream, length); }
    bool Lock(int64_t at, LockKind kind, bool& busy) override {
        // An exclusive lock needs a file open for writing, on every system.
        if (kind == LockKind::Exclusive && !writable) return false;
        return sys::Lock(stream, at, kind == LockKind::Exclusive, busy);
    }
    void Unlock(int64_t at) override { sys::Unlock(stream, at); }
    bool IsFileAt(const std::string& path) override { return sys::IsFileAt(stream, path); }
    bool Close(Buffered buffered) override {
        // A second Close, such as the destructor's after an explicit one, does nothing and reports
        // success.
        if (stream == nullptr) return true;
        // Drop throws away stdio's unwritten bytes, which fclose would otherwise write.
        if (buffered == Buffered::Drop) sys::DropBuffered(stream);
        const bool ok = std::fclose(stream) == 0;
        stream = nullptr;
        return ok;
    }

private:
    std::FILE* stream;
    bool writable;
    int64_t openedSize;  // -1 where the open did not learn it
};

std::unique_ptr<File> Wrap(std::FILE* f, bool canWrite, int64_t size) {
    // A failed open gives a null File rather than an object around a null stream.
    if (f == nullptr) return nullptr;
    return std::make_unique<SystemFile>(f, canWrite, size);
}

sys::How HowOf(OpenAs how) {
    switch (how) {
        case OpenAs::CreateNew:
            return sys::How::CreateNew;
        case OpenAs::Own:
            return sys::How::Own;
        case OpenAs::Mode:
            break;
    }
    return sys::How::Mode;
}

class SystemEnvironment final : public Env {
public:
    std::unique_ptr<File> Open(const std::string& path, const char* mode, OpenAs how,
                               int permissions, Creation& asked) override {
        int64_t size = -1;
        std::FILE* f = sys::OpenStream(path, mode, HowOf(how), permissions, size, asked);
        // Writable when the mode starts with 'w' or holds '+': "wb" and "r+b" are writable, "rb"
        // is not. This decides whether Size() may reuse the open's size and whether Lock may be
        // exclusive.
        const bool canWrite = mode[0] == 'w' || std::string(mode).find('+') != std::string::npos;
        return Wrap(f, canWrite, size);
    }
    bool Rename(const std::string& from, const std::string& to,
                std::chrono::milliseconds wait) override {
        return sys::Rename(from, to, wait);
    }
    bool Remove(const std::string& path) override { return sys::Remove(path); }
    bool Link(const std::string& from, const std::string& to) override {
        return sys::Link(from, to);
    }
    bool SyncFolder(const std::string& folder) override { return sys::SyncFolder(folder); }

    bool Exists(const std::string& path) override { return sys::Exists(path); }
    Kind KindOf(const std::string& path) override { return sys::KindOf(path); }
    int64_t SizeOf(const std::string& path) override { return sys::SizeOf(path); }
    bool IsFolder(const std::string& path) override { return sys::IsFolder(path); }
    int Permissions(const std::string& path) override { return sys::Permissions(path); }
    bool Identity(const std::string& path, FileId& id) override {
        return sys::Identity(path, id.device, id.node);
    }
    bool SameFile(const std::string& a, const std::string& b) override {
        return sys::SameFile(a, b);
    }
    bool CreateFolders(const std::string& path) override { return sys::CreateFolders(path); }
    bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) override {
        return sys::ListFolder(folder, items);
    }
    bool ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries) override {
        return sys::ListFolderKinds(folder, entries);
    }
    bool MakeUniqueFile(const std::string& start, std::string& out) override {
        return sys::MakeUniqueFile(start, out);
    }
    bool MakePrivateFolder(const std::string& start, std::string& out) override {
        return sys::MakePrivateFolder(start, out);
    }

    FolderHandle OpenFolder(const std::string& path) override { return sys::OpenFolder(path); }
    Step OpenPart(FolderHandle folder, const std::string& part, const std::string& joined,
                  Make make, FolderHandle& out) override {
        // Make::Missing becomes `create`; any other Make opens without making anything.
        return sys::OpenPart(folder, part, joined, make == Make::Missing, out);
    }
    void CloseFolder(FolderHandle folder) override { sys::CloseFolder(folder); }
    bool SyncHeldFolder(FolderHandle folder, const std::string&) override {
        return sys::SyncHeldFolder(folder);
    }
    bool SameFolder(FolderHandle a, FolderHandle b) override { return sys::SameFolder(a, b); }
    Kind KindIn(FolderHandle folder, const std::string& name, const std::string& joined) override {
        return sys::KindIn(folder, name, joined);
    }
    std::unique_ptr<File> CreateIn(FolderHandle folder, const std::string& name,
                                   const std::string& joined, int permissions,
                                   Creation& asked) override {
        int64_t size = -1;
        // A created file is always writable. Its size comes from the system call, and is 0 once
        // the file is made.
        return Wrap(sys::CreateIn(folder, name, joined, permissions, size, asked), true, size);
    }
    bool RenameIn(FolderHandle folder, const std::string& from, const std::string& to,
                  const std::string& joinedFrom, const std::string& joinedTo) override {
        return sys::RenameIn(folder, from, to, joinedFrom, joinedTo);
    }
    bool RemoveIn(FolderHandle folder, const std::string& name,
                  const std::string& joined) override {
        return sys::RemoveIn(folder, name, joined);
    }

    std::chrono::steady_clock::time_point Now() override {
        return std::chrono::steady_clock::now();
    }
    void SleepFor(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
};

// The Env set by UseEnv; null means the system's own.
std::atomic<Env*> current{nullptr};

}  // namespace

Env& SystemEnv() {
    // Built once on first use, with thread-safe initialisation as for every function-local static.
    static SystemEnvironment env;
    return env;
}

Env& DefaultEnv() {
    // Acquire pairs with UseEnv's release, so a thread sees an Env fully built if it was built
    // before it was installed.
    Env* env = current.load(std::memory_order_acquire);
    return env != nullptr ? *env : SystemEnv();
}

void UseEnv(Env* env) {
    // nullptr sends later DefaultEnv calls back to the system's Env. The store does not take
    // ownership, so `env` must outlive its use.
    current.store(env, std::memory_order_release);
}

}  // namespace fileio
