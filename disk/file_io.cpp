#include "disk/file_io.h"

#include <cstring>
#include <thread>
#include <utility>

#include "disk/faults.h"
#include "disk/held_folder.h"
#include "disk/system.h"

using fileio::Op;
using fileio::faults::Injected;
namespace faults = fileio::faults;
namespace sys = fileio::system;

namespace fileio {

bool SyncFolderOf(const std::string& path) {
    if (Injected(Op::Sync, true)) return false;
    const std::string folder = ParentOf(path);
    if (!sys::SyncFolder(folder)) return false;
    if (faults::Watching()) faults::FolderSynced(folder);
    return true;
}

// The durability rule: a change a later step relies on is synced into its
// folder before the call returns, and a sync that fails fails the call: the
// change may stand or vanish, and nothing may build on it.
static bool MakeDurable(const std::string& path, Durable durable) {
    return durable == Durable::No || SyncFolderOf(path);
}

bool Remove(const std::string& path, Durable durable) {
    if (Injected(Op::Remove, true)) return false;
    if (faults::Watching() && !faults::BeforeRemove(path)) return false;
    return sys::Remove(path) && MakeDurable(path, durable);
}

bool Rename(const std::string& from, const std::string& to, std::chrono::milliseconds wait,
            Durable durable) {
    if (Injected(Op::Rename, true)) return false;
    if (faults::Watching() && !faults::BeforeRename(from, to)) return false;
    const bool done = sys::Rename(from, to, wait);
    faults::Renamed(from, to, done);
    return done && MakeDurable(to, durable) &&
           (ParentOf(from) == ParentOf(to) || MakeDurable(from, durable));
}

int PermissionsOf(const std::string& path) {
    return sys::Permissions(path);
}

bool IdentityOf(const std::string& path, FileId& id) {
    return sys::Identity(path, id.device, id.node);
}

bool MakeUniqueFile(const std::string& start, std::string& out) {
    return sys::MakeUniqueFile(start, out);
}

bool MakePrivateFolder(const std::string& start, std::string& out) {
    return sys::MakePrivateFolder(start, out);
}

bool IsUniqueSuffix(const std::string& made) {
    return sys::IsUniqueSuffix(made);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    BinaryFile in;
    if (!in.Open(path, "rb")) return false;
    const int64_t length = in.Length();
    if (length < 0) return false;
    bytes.resize(static_cast<size_t>(length));
    return in.Read(bytes.data(), bytes.size());
}

bool HasWindowsNames() {
    return sys::HasWindowsNames();
}

std::string NameKey(const std::string& path) {
    return sys::NameKey(path);
}

bool CanReplaceOpenFiles() {
    return sys::CanReplaceOpenFiles();
}

size_t NameUnits(const std::string& part) {
    return sys::NameUnits(part);
}

}  // namespace fileio

namespace {

void Created(const std::string& path, bool exclusive, bool followsLink, int permissions) {
    faults::RecordCreation(path, exclusive, followsLink, permissions);
    if (faults::Watching()) faults::Created(path);
}

}  // namespace

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : stream(std::exchange(other.stream, nullptr)),
      path(std::move(other.path)),
      readError(other.readError),
      writable(other.writable),
      openedSize(other.openedSize) {
    if (stream != nullptr) {
        faults::Closed(&other.path);
        faults::Opened(&path);
    }
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        stream = std::exchange(other.stream, nullptr);
        path = std::move(other.path);
        readError = other.readError;
        writable = other.writable;
        openedSize = other.openedSize;
        if (stream != nullptr) {
            faults::Closed(&other.path);
            faults::Opened(&path);
        }
    }
    return *this;
}

BinaryFile::~BinaryFile() {
    Close();
}

bool BinaryFile::Opened(std::FILE* opened, const std::string& name, bool canWrite) {
    stream = opened;
    writable = canWrite;
    if (stream == nullptr) return false;
    path = name;
    faults::Opened(&path);
    return true;
}

void BinaryFile::WillChange() {
    if (faults::Watching()) faults::BeforeWrite(path);
}

bool BinaryFile::Open(const std::string& name, const char* mode) {
    Close();
    if (Injected(Op::Open, mode[0] == 'w')) return false;
    // Emptying a file changes its bytes as a write does.
    if (mode[0] == 'w' && faults::Watching() && fileio::KindOf(name) == fileio::Kind::File)
        faults::BeforeWrite(name);
    std::FILE* f = sys::OpenStream(name, mode, sys::How::Mode, 0666, openedSize, Created);
    return Opened(f, name, mode[0] == 'w' || std::strchr(mode, '+') != nullptr);
}

bool BinaryFile::Create(const std::string& name, int permissions, fileio::Durable durable) {
    Close();
    if (Injected(Op::Open, true)) return false;
    std::FILE* f =
        sys::OpenStream(name, "w+b", sys::How::CreateNew, permissions, openedSize, Created);
    if (!Opened(f, name, true)) return false;
    if (durable == fileio::Durable::No || fileio::SyncFolderOf(name)) return true;
    // A name that may not last is no file to build on.
    Close();
    fileio::Remove(name, fileio::Durable::No);
    return false;
}

bool BinaryFile::CreateIn(const fileio::HeldFolder& folder, const std::string& name,
                          int permissions, fileio::Durable durable) {
    Close();
    if (!folder.IsOpen() || Injected(Op::Open, true)) return false;
    const std::string joined = folder.PathOf(name);
    std::FILE* f =
        sys::CreateIn(folder.chain.back(), name, joined, permissions, openedSize, Created);
    if (!Opened(f, joined, true)) return false;
    if (durable == fileio::Durable::No || folder.Sync()) return true;
    Close();
    folder.Remove(name, fileio::Durable::No);
    return false;
}

bool BinaryFile::OpenOwn(const std::string& name, const char* mode) {
    Close();
    if (Injected(Op::Open)) return false;
    std::FILE* f = sys::OpenStream(name, mode, sys::How::Own, 0, openedSize, Created);
    return Opened(f, name, std::strchr(mode, '+') != nullptr);
}

bool BinaryFile::SetPermissions(int permissions) {
    return stream != nullptr && sys::SetPermissions(stream, permissions);
}

int64_t BinaryFile::Length() {
    if (stream == nullptr || Injected(Op::Seek)) return -1;
    if (sys::Seek(stream, 0, SEEK_END) != 0) return -1;
    int64_t length = sys::Tell(stream);
    if (sys::Seek(stream, 0, SEEK_SET) != 0) return -1;
    return length;
}

int64_t BinaryFile::Size() {
    if (stream == nullptr || Injected(Op::Seek)) return -1;
    // What the open learned stands while nothing is written through here.
    if (!writable && openedSize >= 0) return openedSize;
    bool regular = false;
    const int64_t size = sys::RecordedSize(stream, regular);
    // A pipe or a device has no recorded length: seeking tells, or fails.
    if (size >= 0 && !regular) return Length();
    return size;
}

void BinaryFile::ReadDirectly() {
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
}

bool BinaryFile::Seek(int64_t position) {
    if (stream == nullptr || Injected(Op::Seek)) return false;
    return sys::Seek(stream, position, SEEK_SET) == 0;
}

int64_t BinaryFile::Tell() {
    if (stream == nullptr || Injected(Op::Tell)) return -1;
    return sys::Tell(stream);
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
    WillChange();
    return n == 0 || std::fwrite(buffer, 1, n, stream) == n;
}

bool BinaryFile::Flush() {
    if (stream == nullptr || Injected(Op::Flush, true)) return false;
    return std::fflush(stream) == 0;
}

bool BinaryFile::ReadAt(int64_t offset, void* buffer, size_t n) {
    readError = false;
    if (n == 0) return true;
    if (stream == nullptr || Injected(Op::Read) || std::fflush(stream) != 0 ||
        !sys::ReadAt(stream, offset, buffer, n)) {
        readError = true;
        return false;
    }
    return true;
}

void BinaryFile::DropReadBuffer() {
    if (stream != nullptr) std::fflush(stream);
}

bool BinaryFile::Sync() {
    if (!Flush() || Injected(Op::Sync, true)) return false;
    if (!sys::Sync(stream)) return false;
    if (faults::Watching()) faults::FileSynced(path);
    return true;
}

bool BinaryFile::StartWriteBack() {
    if (!Flush()) return false;
    sys::StartWriteBack(stream);
    return true;
}

bool BinaryFile::Truncate(int64_t length) {
    if (!Flush() || Injected(Op::Truncate, true)) return false;
    WillChange();
    return sys::Truncate(stream, length);
}

bool BinaryFile::Close() {
    if (stream == nullptr) return true;
    // A killed program's buffered data never reach the file.
    if (faults::Crashed()) sys::DropBuffered(stream);
    bool ok = !Injected(Op::Close);
    ok = (std::fclose(stream) == 0) && ok;
    stream = nullptr;
    faults::Closed(&path);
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
        bool busy = false;
        if (sys::Lock(stream, kLockBase + slot, exclusive, busy)) return true;
        if (!busy || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void BinaryFile::Unlock(LockSlot slot) {
    if (stream != nullptr) sys::Unlock(stream, kLockBase + slot);
}

bool BinaryFile::IsFileAt(const std::string& name) const {
    return stream != nullptr && sys::IsFileAt(stream, name);
}
