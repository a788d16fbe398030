/*
 * Keeps a whole file tree in memory behind the Env interface, so tests can run file code without
 * touching the disk. An ordered map from a normalized key to a node holds both files and folders.
 * Every name of a file and every open handle share one Data through shared_ptr, so writes made
 * through one handle are seen through every link and every other handle. A single recursive mutex
 * of the env guards the map and every handle's access to file bytes. Folder handles are plain
 * numbers mapped to keys, and time is a counter that only SleepFor moves forward.
 */
#include "tests/support/memory_env.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

namespace fileio {

// One file's contents and bookkeeping. It lives as long as any name in the map or any open handle
// still holds it, so a removed file stays readable through handles that are already open.
struct MemoryEnv::Data {
    std::vector<uint8_t> bytes;
    // Identity number taken from nextNode when the file is created. Identity reports it, so two
    // links to one file compare as the same file.
    uint64_t node = 0;
    // How many keys in the map point at this Data. Link adds one, while Remove and a Rename over
    // an existing file take one away. Open with OpenAs::Own refuses a file whose count is not 1.
    int names = 1;
    int permissions = 0666;
    // Lock slots: the handles that hold each, and whether one holds it alone.
    struct Slot {
        std::vector<const void*> holders;
        bool exclusive = false;
    };
    // Keyed by slot number. A slot is erased once its last holder lets go.
    std::map<int64_t, Slot> locks;
};

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// One open handle. Its read/write position is its own, but every access to the shared bytes takes
// the env's mutex.
class MemoryFile final : public File {
public:
    MemoryFile(std::recursive_mutex& lock, std::shared_ptr<MemoryEnv::Data> file, bool canWrite,
               std::function<bool(const std::string&, const MemoryEnv::Data*)> isAt)
        : mutex(lock), data(std::move(file)), writable(canWrite), at(std::move(isAt)) {}
    // The qualified call runs this class's Close. Close releases every lock slot this handle still
    // holds and drops its share of the Data.
    ~MemoryFile() override { MemoryFile::Close(Buffered::Write); }

    size_t Read(void* buffer, size_t n, bool& failed) override {
        const Hold guard(mutex);
        failed = false;
        const std::vector<uint8_t>& bytes = data->bytes;
        // Returns 0 at or past the end. For example, with 10 bytes, position 7 and n = 8, got is 3
        // and position becomes 10.
        const size_t got = position >= static_cast<int64_t>(bytes.size())
                               ? 0
                               : std::min(n, bytes.size() - static_cast<size_t>(position));
        if (got > 0) std::memcpy(buffer, bytes.data() + position, got);
        position += static_cast<int64_t>(got);
        return got;
    }
    bool ReadAt(int64_t offset, void* buffer, size_t n) override {
        const Hold guard(mutex);
        const std::vector<uint8_t>& bytes = data->bytes;
        // All or nothing, and the handle's position does not move.
        if (offset < 0 || static_cast<uint64_t>(offset) + n > bytes.size()) return false;
        std::memcpy(buffer, bytes.data() + offset, n);
        return true;
    }
    bool Write(const void* buffer, size_t n) override {
        const Hold guard(mutex);
        if (!writable) return false;
        std::vector<uint8_t>& bytes = data->bytes;
        // Writing past the end grows the file and fills the gap with zeros. For example, with 4
        // bytes, position 10 and n = 2, the file becomes 12 bytes long and bytes 4 to 9 are zero.
        if (static_cast<uint64_t>(position) + n > bytes.size()) bytes.resize(position + n);
        if (n > 0) std::memcpy(bytes.data() + position, buffer, n);
        position += static_cast<int64_t>(n);
        return true;
    }
    bool Flush() override { return true; }
    void DropReadBuffer() override {}
    // A seek may go past the end, and a later Write fills the gap. No lock is taken because the
    // position belongs only to this handle.
    bool Seek(int64_t to) override {
        if (to < 0) return false;
        position = to;
        return true;
    }
    int64_t Tell() override { return position; }
    int64_t Length() override {
        const Hold guard(mutex);
        // Unlike Size, this also rewinds the handle to the start.
        position = 0;
        return static_cast<int64_t>(data->bytes.size());
    }
    int64_t Size() override {
        const Hold guard(mutex);
        return static_cast<int64_t>(data->bytes.size());
    }
    void Unbuffered() override {}
    bool SetPermissions(int permissions) override {
        const Hold guard(mutex);
        data->permissions = permissions;
        return true;
    }
    // Bytes are in their final place as soon as Write returns, so sync, flush and write-back have
    // nothing to do.
    bool Sync() override { return true; }
    void StartWriteBack() override {}
    bool Truncate(int64_t length) override {
        const Hold guard(mutex);
        // A length greater than the current size grows the file with zero bytes.
        if (!writable || length < 0) return false;
        data->bytes.resize(static_cast<size_t>(length));
        return true;
    }
    // A handle may take the same slot again or change its own kind. It is busy only when some
    // other handle holds the slot and either side wants exclusive access. For example, if A and B
    // hold the slot shared and A asks for Exclusive, others is 1 and A is told busy. If A alone
    // holds it shared, A's request succeeds and the slot becomes exclusive.
    bool Lock(int64_t slot, LockKind kind, bool& busy) override {
        const Hold guard(mutex);
        busy = false;
        if (kind == LockKind::Exclusive && !writable) return false;
        MemoryEnv::Data::Slot& s = data->locks[slot];
        const bool mine = std::find(s.holders.begin(), s.holders.end(), this) != s.holders.end();
        const size_t others = s.holders.size() - (mine ? 1 : 0);
        if (others > 0 && (s.exclusive || kind == LockKind::Exclusive)) {
            busy = true;
            return false;
        }
        if (!mine) s.holders.push_back(this);
        s.exclusive = kind == LockKind::Exclusive;
        return true;
    }
    void Unlock(int64_t slot) override {
        const Hold guard(mutex);
        auto found = data->locks.find(slot);
        if (found == data->locks.end()) return;
        auto& holders = found->second.holders;
        holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
        // Empty slots are erased, so the map only holds slots in use.
        if (holders.empty()) data->locks.erase(found);
    }
    // True only while that path names this very Data. It stays true through a hard link, and turns
    // false once the file is renamed away or removed.
    bool IsFileAt(const std::string& path) override { return at(path, data.get()); }
    bool Close(Buffered) override {
        const Hold guard(mutex);
        // A second Close, such as the one the destructor makes after an explicit Close, does
        // nothing.
        if (data == nullptr) return true;
        for (auto it = data->locks.begin(); it != data->locks.end();) {
            auto& holders = it->second.holders;
            holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
            it = holders.empty() ? data->locks.erase(it) : std::next(it);
        }
        data.reset();
        return true;
    }

private:
    std::recursive_mutex& mutex;
    std::shared_ptr<MemoryEnv::Data> data;
    bool writable;
    std::function<bool(const std::string&, const MemoryEnv::Data*)> at;
    int64_t position = 0;
};

// "/a/b" gives "/a", and "/a" gives "/" because its only slash is at index 0.
std::string ParentKey(const std::string& key) {
    const size_t slash = key.rfind('/');
    return slash == 0 ? "/" : key.substr(0, slash);
}

}  // namespace

MemoryEnv::MemoryEnv() {
    // The root always exists and is a folder.
    nodes["/"].folder = true;
}

MemoryEnv::~MemoryEnv() = default;

// Turns backslashes into slashes, drops a drive letter, roots the path at "/" and normalizes it.
// For example, "a\b\..\c\" becomes "/a/c", and "." or an empty path becomes "/".
std::string MemoryEnv::Key(const std::string& path) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    // A drive's letter means nothing here.
    if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
    std::string key = std::filesystem::path("/" + text).lexically_normal().generic_string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

MemoryEnv::Node* MemoryEnv::Find(const std::string& key) {
    auto found = nodes.find(key);
    return found == nodes.end() ? nullptr : &found->second;
}

// Also false for the root itself, which has no parent and so cannot be created, renamed onto or
// linked to.
bool MemoryEnv::ParentIsFolder(const std::string& key) {
    const Node* parent = Find(ParentKey(key));
    return key != "/" && parent != nullptr && parent->folder;
}

bool MemoryEnv::IsEmptyFolder(const std::string& key) {
    auto next = nodes.upper_bound(key);
    return next == nodes.end() || next->first.rfind(key + "/", 0) != 0;
}

// Copies the bytes out. It is false for a folder or a missing name.
bool MemoryEnv::Contents(const std::string& path, std::vector<uint8_t>& bytes) {
    const Hold guard(mutex);
    const Node* node = Find(Key(path));
    if (node == nullptr || node->folder) return false;
    bytes = node->data->bytes;
    return true;
}

std::vector<std::string> MemoryEnv::Names() {
    const Hold guard(mutex);
    std::vector<std::string> names;
    for (const auto& [key, node] : nodes)
        if (key != "/") names.push_back(node.folder ? key + "/" : key);
    return names;
}

std::unique_ptr<File> MemoryEnv::Open(const std::string& path, const char* mode, OpenAs how,
                                      int permissions, Creation& asked) {
    const Hold guard(mutex);
    const std::string key = Key(path);
    Node* node = Find(key);
    const bool plus = std::strchr(mode, '+') != nullptr;
    bool canWrite = plus;
    // The creating branch. CreateNew fails on any existing name. Mode "w" empties an existing file
    // in place, keeping its Data, so other links and open handles see it emptied. `asked` is
    // filled before any check, so it records the request even when the create fails.
    if (how == OpenAs::CreateNew || (how == OpenAs::Mode && mode[0] == 'w')) {
        const bool exclusive = how == OpenAs::CreateNew;
        asked = {path, exclusive, !exclusive, permissions};
        if (node != nullptr && (exclusive || node->folder)) return nullptr;
        if (node == nullptr) {
            if (!ParentIsFolder(key)) return nullptr;
            node = &nodes[key];
            node->data = std::make_shared<Data>();
            node->data->node = nextNode++;
            node->data->permissions = permissions;
        }
        node->data->bytes.clear();
        canWrite = true;
    } else if (node == nullptr || node->folder || (how == OpenAs::Own && node->data->names != 1)) {
        return nullptr;
    }
    // Captures this env, so the env must outlive any handle that still calls IsFileAt.
    auto isAt = [this](const std::string& name, const Data* data) {
        const Hold hold(mutex);
        const Node* at = Find(Key(name));
        return at != nullptr && at->data.get() == data;
    };
    return std::make_unique<MemoryFile>(mutex, node->data, canWrite, isAt);
}

// The wait is ignored. A rename either succeeds at once or fails.
bool MemoryEnv::Rename(const std::string& from, const std::string& to, std::chrono::milliseconds) {
    const Hold guard(mutex);
    const std::string a = Key(from), b = Key(to);
    Node* source = Find(a);
    Node* target = Find(b);
    if (source == nullptr || !ParentIsFolder(b)) return false;
    // Renaming a name onto itself succeeds with no change, but only after the source is found and
    // the target's parent is a folder.
    if (a == b) return true;
    if (target != nullptr) {
        if (source->folder != target->folder) return false;
        if (target->folder && !IsEmptyFolder(b)) return false;
        // Replacing a file drops one of its names. Its Data lives on for any handle still open on
        // it.
        if (!target->folder) --target->data->names;
    }
    if (source->folder) {
        if (b.rfind(a + "/", 0) == 0) return false;  // into itself
        // Moves the folder and everything under it by rewriting the key prefix, so "/a/x" becomes
        // "/b/x" when "/a" is renamed to "/b". The erase of b drops an empty target folder before
        // the moved nodes go in.
        std::vector<std::pair<std::string, Node>> moved;
        for (auto it = nodes.lower_bound(a); it != nodes.end();) {
            if (it->first != a && it->first.rfind(a + "/", 0) != 0) break;
            moved.emplace_back(b + it->first.substr(a.size()), std::move(it->second));
            it = nodes.erase(it);
        }
        nodes.erase(b);
        for (auto& [key, node] : moved) nodes[key] = std::move(node);
        return true;
    }
    // The node moves with its Data, so open handles and the name count are unchanged.
    Node node = std::move(*source);
    nodes.erase(a);
    nodes[b] = std::move(node);
    return true;
}

bool MemoryEnv::Remove(const std::string& path) {
    const Hold guard(mutex);
    const std::string key = Key(path);
    Node* node = Find(key);
    // The root cannot be removed, and neither can a folder that still has entries.
    if (node == nullptr || key == "/") return false;
    if (node->folder && !IsEmptyFolder(key)) return false;
    if (!node->folder) --node->data->names;
    nodes.erase(key);
    return true;
}

// A hard link. The new key shares the source's Data, and the name count goes up by one.
bool MemoryEnv::Link(const std::string& from, const std::string& to) {
    const Hold guard(mutex);
    const std::string b = Key(to);
    Node* source = Find(Key(from));
    if (source == nullptr || source->folder || Find(b) != nullptr || !ParentIsFolder(b))
        return false;
    ++source->data->names;
    nodes[b] = *source;
    return true;
}

bool MemoryEnv::SyncFolder(const std::string& folder) {
    // Nothing is buffered, so a folder sync only checks that the folder exists.
    return IsFolder(folder.empty() ? "." : folder);
}

bool MemoryEnv::Exists(const std::string& path) {
    const Hold guard(mutex);
    return Find(Key(path)) != nullptr;
}

Kind MemoryEnv::KindOf(const std::string& path) {
    const Hold guard(mutex);
    const Node* node = Find(Key(path));
    if (node == nullptr) return Kind::Missing;
    return node->folder ? Kind::Folder : Kind::File;
}

int64_t MemoryEnv::SizeOf(const std::string& path) {
    const Hold guard(mutex);
    const Node* node = Find(Key(path));
    return node == nullptr || node->folder ? -1 : static_cast<int64_t>(node->data->bytes.size());
}

bool MemoryEnv::IsFolder(const std::string& path) {
    return KindOf(path) == Kind::Folder;
}

int MemoryEnv::Permissions(const std::string& path) {
    const Hold guard(mutex);
    const Node* node = Find(Key(path));
    // Missing names and folders report 0666.
    return node == nullptr || node->folder ? 0666 : node->data->permissions;
}

bool MemoryEnv::Identity(const std::string& path, FileId& id) {
    const Hold guard(mutex);
    const Node* node = Find(Key(path));
    if (node == nullptr) return false;
    // Files are identified by their Data's number, so links share one identity. Folders are
    // identified by a hash of their key, so a renamed folder gets a new identity. The device part
    // is always 1.
    id = {1, node->folder ? std::hash<std::string>{}(Key(path)) : node->data->node};
    return true;
}

bool MemoryEnv::SameFile(const std::string& a, const std::string& b) {
    FileId x, y;
    return Identity(a, x) && Identity(b, y) && x.node == y.node;
}

bool MemoryEnv::CreateFolders(const std::string& path) {
    const Hold guard(mutex);
    const std::string key = Key(path);
    // Visits each prefix in turn. For "/a/b", slash goes 1 → 2 giving "/a", then npos giving
    // "/a/b". It fails on the first prefix that names a file, and any folders made before that
    // point stay.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = key.find('/', slash + 1);
        const std::string part = key.substr(0, slash);
        Node* node = Find(part);
        if (node == nullptr)
            nodes[part].folder = true;
        else if (!node->folder)
            return false;
    }
    return true;
}

bool MemoryEnv::ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
    std::vector<FolderEntry> entries;
    if (!ListFolderKinds(folder, entries)) return false;
    for (const FolderEntry& e : entries) items.push_back({e.name, e.kind == Kind::Folder});
    return true;
}

bool MemoryEnv::ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries) {
    const Hold guard(mutex);
    const std::string key = Key(folder);
    const Node* node = Find(key);
    if (node == nullptr || !node->folder) return false;
    // Keeps direct children only: those whose rest after the prefix has no further slash.
    const std::string prefix = key == "/" ? key : key + "/";
    for (auto it = nodes.upper_bound(key); it != nodes.end(); ++it) {
        if (it->first.rfind(prefix, 0) != 0) break;
        const std::string rest = it->first.substr(prefix.size());
        if (rest.find('/') == std::string::npos)
            entries.push_back({rest, it->second.folder ? Kind::Folder : Kind::File});
    }
    return true;
}

namespace {

// What the system's own unique names end in, so that the door knows them.
std::string UniqueSuffix(uint64_t n) {
    // On Windows this gives four hex digits plus ".tmp", elsewhere "m" plus five decimal digits.
    // Both wrap, at 65536 and 100000, so names can repeat.
    char text[16];
#ifdef _WIN32
    std::snprintf(text, sizeof text, "%04X.tmp", static_cast<unsigned>(n & 0xFFFF));
#else
    std::snprintf(text, sizeof text, "m%05llu", static_cast<unsigned long long>(n % 100000));
#endif
    return text;
}

}  // namespace

bool MemoryEnv::MakeUniqueFile(const std::string& start, std::string& out) {
    const Hold guard(mutex);
    // Up to 1000 tries, each with the next counter value. CreateNew fails on any name already
    // taken. The recursive mutex lets Open lock again while this method holds it. The handle is
    // dropped at once, but the empty file stays.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Creation asked{};
        const std::string candidate = start + UniqueSuffix(++made);
        if (Open(candidate, "w+b", OpenAs::CreateNew, 0600, asked) != nullptr) {
            out = candidate;
            return true;
        }
    }
    return false;
}

bool MemoryEnv::MakePrivateFolder(const std::string& start, std::string& out) {
    const Hold guard(mutex);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = start + UniqueSuffix(++made);
        const std::string key = Key(candidate);
        // Succeeds only on a free name whose parent is a folder.
        if (Find(key) == nullptr && ParentIsFolder(key)) {
            nodes[key].folder = true;
            out = candidate;
            return true;
        }
    }
    return false;
}

// A handle maps to a key, not to a node, so after a rename it still names the old path.
FolderHandle MemoryEnv::OpenFolder(const std::string& path) {
    const Hold guard(mutex);
    const std::string key = Key(path.empty() ? "." : path);
    if (!IsFolder(key)) return kNoFolder;
    held[nextHandle] = key;
    return nextHandle++;
}

// Works from the joined path alone. Any Make value other than Nothing creates a missing folder,
// provided its parent is a folder.
Step MemoryEnv::OpenPart(FolderHandle, const std::string&, const std::string& joined, Make make,
                         FolderHandle& out) {
    const Hold guard(mutex);
    const std::string key = Key(joined);
    Node* node = Find(key);
    if (node == nullptr) {
        if (make == Make::Nothing) return Step::Missing;
        if (!ParentIsFolder(key)) return Step::Failed;
        nodes[key].folder = true;
    } else if (!node->folder) {
        return Step::NotFolder;
    }
    held[nextHandle] = key;
    out = nextHandle++;
    return Step::Opened;
}

void MemoryEnv::CloseFolder(FolderHandle folder) {
    const Hold guard(mutex);
    held.erase(folder);
}

bool MemoryEnv::SyncHeldFolder(FolderHandle folder, const std::string&) {
    const Hold guard(mutex);
    // Nothing is buffered, so this only checks that the handle is open.
    return held.count(folder) != 0;
}

bool MemoryEnv::SameFolder(FolderHandle a, FolderHandle b) {
    const Hold guard(mutex);
    // Both handles must be open and name the same key.
    return held.count(a) != 0 && held.count(b) != 0 && held[a] == held[b];
}

Kind MemoryEnv::KindIn(FolderHandle, const std::string&, const std::string& joined) {
    return KindOf(joined);
}

// Like the other "In" calls, this ignores the handle and the bare name and acts on the joined
// path.
std::unique_ptr<File> MemoryEnv::CreateIn(FolderHandle, const std::string&,
                                          const std::string& joined, int permissions,
                                          Creation& asked) {
    return Open(joined, "w+b", OpenAs::CreateNew, permissions, asked);
}

bool MemoryEnv::RenameIn(FolderHandle, const std::string&, const std::string&,
                         const std::string& joinedFrom, const std::string& joinedTo) {
    return Rename(joinedFrom, joinedTo, {});
}

bool MemoryEnv::RemoveIn(FolderHandle, const std::string&, const std::string& joined) {
    return Remove(joined);
}

// A virtual clock: it starts wherever `clock` starts and moves only through SleepFor.
std::chrono::steady_clock::time_point MemoryEnv::Now() {
    const Hold guard(mutex);
    return clock;
}

void MemoryEnv::SleepFor(std::chrono::milliseconds wait) {
    const Hold guard(mutex);
    // Advances the clock without waiting, so code that polls with sleeps runs at full speed.
    clock += wait;
}

}  // namespace fileio
