#include "tests/support/fault_env.h"

#include <algorithm>
#include <array>
#include <random>
#include <unordered_set>

#include "disk/file_io.h"

// The power-cut model follows what a journaling file system may lose: the
// bytes written to a file since its last sync (whole, or torn at 4 KB pages),
// and the creates, renames and removals in a folder since that folder's last
// sync (any of them, in any order, except that a change that needs an earlier
// one on the same name goes with it). To take a rename or removal back, the
// file it replaces or removes keeps a second name, a stash, until its folder
// is synced. The model reaches the disk through the wrapped Env, never
// through itself.

namespace fileio {
namespace {

constexpr size_t kOps = 11;
constexpr int64_t kPage = 4096;

struct Snapshot {
    std::string path;            // where the file is now
    std::vector<uint8_t> bytes;  // what was durable
};

struct NameChange {
    enum Kind { Create, Rename, Remove } kind;
    std::string from, to;              // Create: `to`; Remove: `from`
    std::string stash;                 // the file a Rename replaced or a Remove removed
    std::vector<std::string> folders;  // not synced since, by their real paths
};

std::string FolderKey(const std::string& path) {
    const std::string real = RealPath(ParentOf(path).empty() ? "." : ParentOf(path));
    return real.empty() ? ParentOf(path) : real;
}

// Two spellings of one name (separators, letter case where it does not
// count, a relative start) are one file to the model.
std::string Spelled(const std::string& path) {
    std::string key = NameKey(AbsolutePath(path));
    for (char& c : key)
        if (c == '\\') c = '/';
    return key;
}

bool Shares(const NameChange& a, const NameChange& b) {
    for (const std::string* x : {&a.from, &a.to})
        for (const std::string* y : {&b.from, &b.to})
            if (!x->empty() && *x == *y) return true;
    return false;
}

class FaultFile;

}  // namespace

struct FaultEnv::Model {
    explicit Model(Env& wrapped) : base(wrapped) {}

    Env& base;
    // The door is called from any thread (batches write files from several):
    // every hook takes this lock.
    std::recursive_mutex mutex;
    std::array<int, kOps> countdown{};  // calls until the first failure; 0: not armed
    std::array<int, kOps> failures{};   // how many calls fail from there
    std::array<int, kOps> calls{};
    int changing = 0;      // calls that change the disk
    int crashAt = 0;       // 0: no crash armed
    bool crashed = false;  // the simulated kill has happened
    bool cut = false;      // the kill is a power cut
    unsigned seed = 0;
    std::vector<Creation> creations;
    std::vector<Snapshot> snapshots;
    std::vector<NameChange> changes;
    int stashes = 0;
    bool recording = false;  // creations are kept
    std::unordered_set<FaultFile*> open;

    using Hold = std::lock_guard<std::recursive_mutex>;

    // True when this call is to fail. `changes` marks a call that changes
    // the disk, which counts towards a simulated kill (and cut).
    bool Injected(Op op, bool changesDisk = false) {
        const Hold guard(mutex);
        const size_t i = static_cast<size_t>(op);
        if (crashed) return true;
        if (changesDisk && ++changing == crashAt) {
            crashed = true;
            if (cut) Cut();
            return true;
        }
        ++calls[i];
        if (countdown[i] > 1) {
            --countdown[i];
            return false;
        }
        if (countdown[i] == 0 || failures[i] == 0) return false;
        if (--failures[i] == 0) countdown[i] = 0;
        return true;
    }

    bool Crashed() {
        const Hold guard(mutex);
        return crashed;
    }

    bool Watching() {
        const Hold guard(mutex);
        return cut && !crashed;
    }

    void Record(const Creation& asked) {
        if (asked.path.empty()) return;
        const Hold guard(mutex);
        if (recording) creations.push_back(asked);
        if (cut && !crashed)
            changes.push_back({NameChange::Create, {}, asked.path, {}, {FolderKey(asked.path)}});
    }

    void MovePaths(const std::string& from, const std::string& to) {
        for (Snapshot& s : snapshots)
            if (Spelled(s.path) == Spelled(from)) s.path = to;
    }

    bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
        Creation asked{};
        std::unique_ptr<File> f = base.Open(path, "rb", OpenAs::Mode, 0, asked);
        if (f == nullptr) return false;
        const int64_t length = f->Size();
        bool failed = false;
        bool ok = length >= 0;
        if (ok) {
            bytes.resize(static_cast<size_t>(length));
            ok = f->Read(bytes.data(), bytes.size(), failed) == bytes.size();
        }
        f->Close(Buffered::Write);
        return ok;
    }

    // Puts the durable bytes back: all of them, or with `rng` a torn mix of
    // old and new pages and either length.
    void Restore(const Snapshot& snapshot, std::mt19937* rng) {
        std::vector<uint8_t> now;
        if (!ReadWhole(snapshot.path, now)) return;
        std::vector<uint8_t> result = snapshot.bytes;
        if (rng != nullptr) {
            result = ((*rng)() & 1) != 0 ? now : snapshot.bytes;
            for (int64_t at = 0; at < static_cast<int64_t>(result.size()); at += kPage) {
                const std::vector<uint8_t>& from = ((*rng)() & 1) != 0 ? now : snapshot.bytes;
                for (int64_t i = at; i < std::min<int64_t>(at + kPage, result.size()); ++i)
                    result[i] = i < static_cast<int64_t>(from.size()) ? from[i] : 0;
            }
        }
        Creation asked{};
        std::unique_ptr<File> f = base.Open(snapshot.path, "wb", OpenAs::Mode, 0666, asked);
        if (f == nullptr) return;
        f->Write(result.data(), result.size());
        f->Close(Buffered::Write);
    }

    void Undo(const NameChange& c) {
        switch (c.kind) {
            case NameChange::Create:
                base.Remove(c.to);
                break;
            case NameChange::Rename:
                base.Rename(c.to, c.from, {});
                MovePaths(c.to, c.from);
                if (!c.stash.empty()) {
                    base.Rename(c.stash, c.to, {});
                    MovePaths(c.stash, c.to);
                }
                break;
            case NameChange::Remove:
                base.Rename(c.stash, c.from, {});
                MovePaths(c.stash, c.from);
                break;
        }
    }

    void Forget(const NameChange& c) {
        if (c.stash.empty()) return;
        base.Remove(c.stash);
        snapshots.erase(
            std::remove_if(snapshots.begin(), snapshots.end(),
                           [&](const Snapshot& s) { return Spelled(s.path) == Spelled(c.stash); }),
            snapshots.end());
    }

    // The cut: what was not durable goes, all of it with seed 0, else a part.
    void Cut() {
        std::mt19937 rng(seed);
        std::vector<bool> dropped(changes.size(), true);
        if (seed != 0) {
            for (size_t i = 0; i < dropped.size(); ++i) dropped[i] = (rng() & 1) != 0;
            for (size_t i = 0; i < dropped.size(); ++i)
                for (size_t j = i + 1; j < dropped.size() && dropped[i]; ++j)
                    if (Shares(changes[i], changes[j])) dropped[j] = true;
        }
        for (size_t i = changes.size(); i-- > 0;)
            if (dropped[i]) Undo(changes[i]);
        for (size_t i = 0; i < changes.size(); ++i)
            if (!dropped[i]) Forget(changes[i]);
        for (const Snapshot& snapshot : snapshots) Restore(snapshot, seed != 0 ? &rng : nullptr);
        changes.clear();
        snapshots.clear();
    }

    // Gives the file at `path` a second name beside it; empty when there is
    // no file there.
    bool Stash(const std::string& path, std::string& stash) {
        stash.clear();
        if (base.KindOf(path) != Kind::File) return true;
        const std::string name = ".arkvue-cut-" + std::to_string(++stashes);
        stash = Join(ParentOf(path), name);
        if (!base.Link(path, stash)) return false;
        MovePaths(path, stash);
        return true;
    }

    // Bytes of `path` are about to change: its old bytes are kept until the
    // file is synced.
    void BeforeWrite(const std::string& path) {
        const Hold guard(mutex);
        if (!cut || crashed) return;
        for (const Snapshot& s : snapshots)
            if (Spelled(s.path) == Spelled(path)) return;
        // Read through a handle of its own: the stream's position stays put.
        Snapshot snapshot{path, {}};
        ReadWhole(path, snapshot.bytes);
        snapshots.push_back(std::move(snapshot));
    }

    void FileSynced(const std::string& path) {
        const Hold guard(mutex);
        snapshots.erase(
            std::remove_if(snapshots.begin(), snapshots.end(),
                           [&](const Snapshot& s) { return Spelled(s.path) == Spelled(path); }),
            snapshots.end());
    }

    // Before the rename or removal; false when the model can't keep what it
    // would need to take the change back (the call then fails).
    bool BeforeRename(const std::string& from, const std::string& to) {
        const Hold guard(mutex);
        if (!cut || crashed) return true;
        NameChange change{NameChange::Rename, from, to, {}, {FolderKey(from)}};
        if (change.folders[0] != FolderKey(to)) change.folders.push_back(FolderKey(to));
        if (!Stash(to, change.stash)) return false;
        changes.push_back(std::move(change));
        return true;
    }

    bool BeforeRemove(const std::string& path) {
        const Hold guard(mutex);
        if (!cut || crashed) return true;
        NameChange change{NameChange::Remove, path, {}, {}, {FolderKey(path)}};
        if (!Stash(path, change.stash)) return false;
        changes.push_back(std::move(change));
        return true;
    }

    // After the rename: carries the paths of open files and of kept bytes
    // along, or forgets the change when nothing was renamed.
    void Renamed(const std::string& from, const std::string& to, bool done);

    void FolderSynced(const std::string& folder) {
        const Hold guard(mutex);
        if (!cut || crashed) return;
        const std::string key = FolderKey(Join(folder, "x"));
        for (NameChange& c : changes)
            c.folders.erase(std::remove(c.folders.begin(), c.folders.end(), key), c.folders.end());
        for (const NameChange& c : changes)
            if (c.folders.empty()) Forget(c);
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [](const NameChange& c) { return c.folders.empty(); }),
                      changes.end());
    }

    void Clear() {
        const Hold guard(mutex);
        // Changes that no cut took back stay as they are.
        for (const NameChange& c : changes) Forget(c);
        countdown = {};
        failures = {};
        calls = {};
        changing = crashAt = 0;
        crashed = cut = recording = false;
        seed = 0;
        creations.clear();
        snapshots.clear();
        changes.clear();
        stashes = 0;
    }
};

namespace {

// An open file of the wrapped Env, seen by the model under its path, which
// renames carry along.
class FaultFile final : public File {
public:
    FaultFile(FaultEnv::Model& owner, std::unique_ptr<File> file, const std::string& at)
        : m(owner), inner(std::move(file)), path(at) {
        const FaultEnv::Model::Hold guard(m.mutex);
        m.open.insert(this);
    }
    ~FaultFile() override { FaultFile::Close(Buffered::Write); }

    const std::string& Path() const { return path; }
    void MoveTo(const std::string& to) { path = to; }

    size_t Read(void* buffer, size_t n, bool& failed) override {
        if (m.Injected(Op::Read)) {
            failed = true;
            return 0;
        }
        return inner->Read(buffer, n, failed);
    }
    bool ReadAt(int64_t offset, void* buffer, size_t n) override {
        return !m.Injected(Op::Read) && inner->ReadAt(offset, buffer, n);
    }
    bool Write(const void* buffer, size_t n) override {
        if (m.Injected(Op::Write, true)) return false;
        m.BeforeWrite(path);
        return inner->Write(buffer, n);
    }
    bool Flush() override { return !m.Injected(Op::Flush, true) && inner->Flush(); }
    void DropReadBuffer() override { inner->DropReadBuffer(); }
    bool Seek(int64_t position) override { return !m.Injected(Op::Seek) && inner->Seek(position); }
    int64_t Tell() override { return m.Injected(Op::Tell) ? -1 : inner->Tell(); }
    int64_t Length() override { return m.Injected(Op::Seek) ? -1 : inner->Length(); }
    int64_t Size() override { return m.Injected(Op::Seek) ? -1 : inner->Size(); }
    void Unbuffered() override { inner->Unbuffered(); }
    bool SetPermissions(int permissions) override { return inner->SetPermissions(permissions); }
    bool Sync() override {
        if (m.Injected(Op::Sync, true) || !inner->Sync()) return false;
        m.FileSynced(path);
        return true;
    }
    void StartWriteBack() override { inner->StartWriteBack(); }
    bool Truncate(int64_t length) override {
        if (m.Injected(Op::Truncate, true)) return false;
        m.BeforeWrite(path);
        return inner->Truncate(length);
    }
    bool Lock(int64_t at, LockKind kind, bool& busy) override {
        return inner->Lock(at, kind, busy);
    }
    void Unlock(int64_t at) override { inner->Unlock(at); }
    bool IsFileAt(const std::string& name) override { return inner->IsFileAt(name); }
    bool Close(Buffered buffered) override {
        if (inner == nullptr) return true;
        // A killed program's buffered data never reach the file.
        if (m.Crashed()) buffered = Buffered::Drop;
        const bool ok = !m.Injected(Op::Close);
        const bool closed = inner->Close(buffered);
        inner.reset();
        const FaultEnv::Model::Hold guard(m.mutex);
        m.open.erase(this);
        return closed && ok;
    }

private:
    FaultEnv::Model& m;
    std::unique_ptr<File> inner;
    std::string path;  // as opened, carried along by renames
};

}  // namespace

void FaultEnv::Model::Renamed(const std::string& from, const std::string& to, bool done) {
    const Hold guard(mutex);
    if (cut && !changes.empty() && changes.back().kind == NameChange::Rename &&
        changes.back().to == to) {
        if (done) {
            MovePaths(from, to);
        } else {
            const NameChange change = changes.back();
            changes.pop_back();
            if (!change.stash.empty()) {
                MovePaths(change.stash, to);
                base.Remove(change.stash);
            }
        }
    }
    if (!done) return;
    for (FaultFile* f : open)
        if (f->Path() == from) f->MoveTo(to);
}

FaultEnv::FaultEnv(Env& wrapped) : EnvWrapper(wrapped), model(std::make_unique<Model>(wrapped)) {}
FaultEnv::~FaultEnv() = default;

std::unique_ptr<File> FaultEnv::Wrap(std::unique_ptr<File> file, const std::string& path) {
    if (file == nullptr) return nullptr;
    return std::make_unique<FaultFile>(*model, std::move(file), path);
}

std::unique_ptr<File> FaultEnv::Open(const std::string& path, const char* mode, OpenAs how,
                                     int permissions, Creation& asked) {
    const bool empties = how == OpenAs::Mode && mode[0] == 'w';
    if (model->Injected(Op::Open, empties || how == OpenAs::CreateNew)) return nullptr;
    // Emptying a file changes its bytes as a write does.
    if (empties && Wrapped().KindOf(path) == Kind::File) model->BeforeWrite(path);
    std::unique_ptr<File> file = Wrapped().Open(path, mode, how, permissions, asked);
    model->Record(asked);
    return Wrap(std::move(file), path);
}

std::unique_ptr<File> FaultEnv::CreateIn(FolderHandle folder, const std::string& name,
                                         const std::string& joined, int permissions,
                                         Creation& asked) {
    if (model->Injected(Op::Open, true)) return nullptr;
    std::unique_ptr<File> file = Wrapped().CreateIn(folder, name, joined, permissions, asked);
    model->Record(asked);
    return Wrap(std::move(file), joined);
}

bool FaultEnv::Rename(const std::string& from, const std::string& to,
                      std::chrono::milliseconds wait) {
    if (model->Injected(Op::Rename, true) || !model->BeforeRename(from, to)) return false;
    const bool done = Wrapped().Rename(from, to, wait);
    model->Renamed(from, to, done);
    return done;
}

bool FaultEnv::Remove(const std::string& path) {
    if (model->Injected(Op::Remove, true) || !model->BeforeRemove(path)) return false;
    return Wrapped().Remove(path);
}

bool FaultEnv::SyncFolder(const std::string& folder) {
    if (model->Injected(Op::Sync, true) || !Wrapped().SyncFolder(folder)) return false;
    model->FolderSynced(folder);
    return true;
}

bool FaultEnv::SyncHeldFolder(FolderHandle folder, const std::string& joined) {
    if (model->Injected(Op::Sync, true) || !Wrapped().SyncHeldFolder(folder, joined)) return false;
    model->FolderSynced(joined);
    return true;
}

bool FaultEnv::RenameIn(FolderHandle folder, const std::string& from, const std::string& to,
                        const std::string& joinedFrom, const std::string& joinedTo) {
    if (model->Injected(Op::Rename, true) || !model->BeforeRename(joinedFrom, joinedTo))
        return false;
    const bool done = Wrapped().RenameIn(folder, from, to, joinedFrom, joinedTo);
    model->Renamed(joinedFrom, joinedTo, done);
    return done;
}

bool FaultEnv::RemoveIn(FolderHandle folder, const std::string& name, const std::string& joined) {
    if (model->Injected(Op::Remove, true) || !model->BeforeRemove(joined)) return false;
    return Wrapped().RemoveIn(folder, name, joined);
}

void FaultEnv::FailNth(Op op, int n, int times) {
    const Model::Hold guard(model->mutex);
    model->countdown[static_cast<size_t>(op)] = n;
    model->failures[static_cast<size_t>(op)] = times;
}

void FaultEnv::Clear() {
    model->Clear();
}

int FaultEnv::CallCount(Op op) {
    const Model::Hold guard(model->mutex);
    return model->calls[static_cast<size_t>(op)];
}

void FaultEnv::CrashAtNth(int n) {
    const Model::Hold guard(model->mutex);
    model->crashAt = n;
}

void FaultEnv::PowerCutAtNth(int n, unsigned seed) {
    const Model::Hold guard(model->mutex);
    model->crashAt = n;
    model->cut = true;
    model->seed = seed;
}

int FaultEnv::ChangingCallCount() {
    const Model::Hold guard(model->mutex);
    return model->changing;
}

void FaultEnv::RecordCreations() {
    const Model::Hold guard(model->mutex);
    model->creations.clear();
    model->recording = true;
}

const std::vector<Creation>& FaultEnv::Creations() {
    const Model::Hold guard(model->mutex);
    return model->creations;
}

namespace {

// The test program's own, in place before main runs.
FaultEnv& Installed() {
    static FaultEnv env(SystemEnv());
    return env;
}

[[maybe_unused]] const bool installed = [] {
    UseEnv(&Installed());
    return true;
}();

}  // namespace

void FailNth(Op op, int n, int times) {
    Installed().FailNth(op, n, times);
}
void ClearFaults() {
    Installed().Clear();
}
int CallCount(Op op) {
    return Installed().CallCount(op);
}
void CrashAtNth(int n) {
    Installed().CrashAtNth(n);
}
void PowerCutAtNth(int n, unsigned seed) {
    Installed().PowerCutAtNth(n, seed);
}
int ChangingCallCount() {
    return Installed().ChangingCallCount();
}
void RecordCreations() {
    Installed().RecordCreations();
}
const std::vector<Creation>& Creations() {
    return Installed().Creations();
}

}  // namespace fileio
