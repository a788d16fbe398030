/*
 * Free functions that mostly forward to the Env they are given, or to the system layer, plus
 * BinaryFile, a wrapper over an Env-opened File that checks for an open file before each call.
 * Remove and Rename add a folder sync on top when the caller asks for durability, and Create and
 * CreateIn remove their new file again when that sync fails. BinaryFile keeps the Env that opened
 * its file, so its lock waits use that Env's clock and sleep. ReadSome and ReadAt record in
 * readError whether a short or failed read was an error.
 */
#include "disk/file_io.h"

#include <utility>

#include "disk/held_folder.h"
#include "disk/system.h"

namespace fileio {

bool SyncFolderOf(Env& env, const std::string& path) {
    return env.SyncFolder(ParentOf(path));
}

// The durability rule: a change a later step relies on is synced into its
// folder before the call returns, and a sync that fails fails the call: the
// change may stand or vanish, and nothing may build on it.
static bool MakeDurable(Env& env, const std::string& path, Durable durable) {
    // Durable::No short-circuits with no sync. A failed sync returns false even though the change
    // itself was already made.
    return durable == Durable::No || SyncFolderOf(env, path);
}

bool Remove(Env& env, const std::string& path, Durable durable) {
    return env.Remove(path) && MakeDurable(env, path, durable);
}

bool Rename(Env& env, const std::string& from, const std::string& to,
            std::chrono::milliseconds wait, Durable durable) {
    // The destination's folder is synced first, and the source's folder only when the two parent
    // strings differ. For example, "a/x" to "b/y" syncs both a and b, while "a/x" to "a/y" syncs a
    // once.
    return env.Rename(from, to, wait) && MakeDurable(env, to, durable) &&
           (ParentOf(from) == ParentOf(to) || MakeDurable(env, from, durable));
}

int PermissionsOf(Env& env, const std::string& path) {
    return env.Permissions(path);
}

bool IdentityOf(Env& env, const std::string& path, FileId& id) {
    return env.Identity(path, id);
}

bool MakeUniqueFile(Env& env, const std::string& start, std::string& out) {
    return env.MakeUniqueFile(start, out);
}

bool MakePrivateFolder(Env& env, const std::string& start, std::string& out) {
    return env.MakePrivateFolder(start, out);
}

bool IsUniqueSuffix(const std::string& made) {
    return system::IsUniqueSuffix(made);
}

bool Exists(Env& env, const std::string& path) {
    return env.Exists(path);
}

Kind KindOf(Env& env, const std::string& path) {
    return env.KindOf(path);
}

int64_t SizeOf(Env& env, const std::string& path) {
    return env.SizeOf(path);
}

bool IsFolder(Env& env, const std::string& path) {
    return env.IsFolder(path);
}

bool SameFile(Env& env, const std::string& a, const std::string& b) {
    return env.SameFile(a, b);
}

bool CreateFolders(Env& env, const std::string& path) {
    return env.CreateFolders(path);
}

bool ListFolder(Env& env, const std::string& folder, std::vector<FolderItem>& items) {
    return env.ListFolder(folder, items);
}

bool ListFolderKinds(Env& env, const std::string& folder, std::vector<FolderEntry>& entries) {
    return env.ListFolderKinds(folder, entries);
}

// Length leaves the position at 0, so Read starts at the first byte. An empty file gives empty
// bytes and true, since a read of 0 bytes succeeds.
bool ReadWholeFile(Env& env, const std::string& path, std::vector<uint8_t>& bytes) {
    BinaryFile in;
    if (!in.Open(env, path, "rb")) return false;
    const int64_t length = in.Length();
    if (length < 0) return false;
    bytes.resize(static_cast<size_t>(length));
    return in.Read(bytes.data(), bytes.size());
}

bool HasWindowsNames() {
    return system::HasWindowsNames();
}

std::string NameKey(const std::string& path) {
    return system::NameKey(path);
}

bool CanReplaceOpenFiles() {
    return system::CanReplaceOpenFiles();
}

size_t NameUnits(const std::string& part) {
    return system::NameUnits(part);
}

}  // namespace fileio

// An atomic can't be moved, so its value is loaded. The moved-from object keeps a null file, so
// its destructor's Close does nothing.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : file(std::move(other.file)), env(other.env), readError(other.readError.load()) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        // The current file is closed first, so its buffered writes go out before it is replaced.
        Close();
        file = std::move(other.file);
        env = other.env;
        readError = other.readError.load();
    }
    return *this;
}

BinaryFile::~BinaryFile() {
    Close();
}

bool BinaryFile::Open(fileio::Env& opener, const std::string& name, const char* mode) {
    Close();
    env = &opener;
    fileio::Creation asked{};
    file = env->Open(name, mode, fileio::OpenAs::Mode, 0666, asked);
    return file != nullptr;
}

bool BinaryFile::Create(fileio::Env& opener, const std::string& name, int permissions,
                        fileio::Durable durable) {
    Close();
    env = &opener;
    fileio::Creation asked{};
    file = env->Open(name, "w+b", fileio::OpenAs::CreateNew, permissions, asked);
    if (file == nullptr) return false;
    // If the folder sync fails, the file is closed and its name removed without a sync, and the
    // call reports failure.
    if (durable == fileio::Durable::No || fileio::SyncFolderOf(*env, name)) return true;
    // A name that may not last is no file to build on.
    Close();
    fileio::Remove(*env, name, fileio::Durable::No);
    return false;
}

bool BinaryFile::CreateIn(const fileio::HeldFolder& folder, const std::string& name,
                          int permissions, fileio::Durable durable) {
    Close();
    if (!folder.IsOpen()) return false;
    env = folder.env;
    fileio::Creation asked{};
    // The file is created relative to the innermost folder of the held chain.
    file = env->CreateIn(folder.chain.back(), name, folder.PathOf(name), permissions, asked);
    if (file == nullptr) return false;
    if (durable == fileio::Durable::No || folder.Sync()) return true;
    Close();
    folder.Remove(name, fileio::Durable::No);
    return false;
}

bool BinaryFile::OpenOwn(fileio::Env& opener, const std::string& name, const char* mode) {
    Close();
    env = &opener;
    fileio::Creation asked{};
    file = env->Open(name, mode, fileio::OpenAs::Own, 0, asked);
    return file != nullptr;
}

bool BinaryFile::SetPermissions(int permissions) {
    return file != nullptr && file->SetPermissions(permissions);
}

int64_t BinaryFile::Length() {
    return file != nullptr ? file->Length() : -1;
}

int64_t BinaryFile::Size() {
    return file != nullptr ? file->Size() : -1;
}

void BinaryFile::ReadDirectly() {
    if (file != nullptr) file->Unbuffered();
}

bool BinaryFile::Seek(int64_t position) {
    return file != nullptr && file->Seek(position);
}

int64_t BinaryFile::Tell() {
    return file != nullptr ? file->Tell() : -1;
}

size_t BinaryFile::ReadSome(void* buffer, size_t n) {
    // The flag is reset on every call. A request for 0 bytes is neither an error nor the end, and
    // a missing file counts as an error.
    readError = false;
    if (n == 0) return 0;
    if (file == nullptr) {
        readError = true;
        return 0;
    }
    bool failed = false;
    const size_t got = file->Read(buffer, n, failed);
    readError = failed;
    return got;
}

bool BinaryFile::Write(const void* buffer, size_t n) {
    return file != nullptr && file->Write(buffer, n);
}

bool BinaryFile::Flush() {
    return file != nullptr && file->Flush();
}

bool BinaryFile::ReadAt(int64_t offset, void* buffer, size_t n) {
    readError = false;
    // A read of 0 bytes succeeds even when no file is open.
    if (n == 0) return true;
    readError = file == nullptr || !file->ReadAt(offset, buffer, n);
    return !readError;
}

void BinaryFile::DropReadBuffer() {
    if (file != nullptr) file->DropReadBuffer();
}

bool BinaryFile::Sync() {
    // Flush fails when no file is open, which stops the call before `file` is dereferenced.
    return Flush() && file->Sync();
}

bool BinaryFile::StartWriteBack() {
    if (!Flush()) return false;
    file->StartWriteBack();
    return true;
}

bool BinaryFile::Truncate(int64_t length) {
    return Flush() && file->Truncate(length);
}

bool BinaryFile::Close() {
    if (file == nullptr) return true;
    // The pointer is dropped even when the close fails, so a second Close returns true.
    const bool ok = file->Close(fileio::Buffered::Write);
    file.reset();
    return ok;
}

namespace {

// The byte that stands for a lock slot: past any archive's bytes.
constexpr int64_t kLockBase = int64_t{1} << 31;

}  // namespace

bool BinaryFile::Lock(LockSlot slot, fileio::LockKind kind, std::chrono::milliseconds wait) {
    if (file == nullptr) return false;
    // There is always at least one try, so a wait of 0 tries once. With a 50 ms wait and attempts
    // that take no time, tries happen at 0, 20, 40 and 60 ms, and the fourth returns false because
    // 60 is past the deadline.
    const auto deadline = env->Now() + wait;
    for (;;) {
        bool busy = false;
        // kWriterSlot locks the byte at 2^31 and kDataSlot the byte at 2^31+1.
        if (file->Lock(kLockBase + slot, kind, busy)) return true;
        // A failure not caused by another holder ends the wait at once.
        if (!busy || env->Now() >= deadline) return false;
        env->SleepFor(std::chrono::milliseconds(20));
    }
}

void BinaryFile::Unlock(LockSlot slot) {
    if (file != nullptr) file->Unlock(kLockBase + slot);
}

bool BinaryFile::IsFileAt(const std::string& name) const {
    return file != nullptr && file->IsFileAt(name);
}
