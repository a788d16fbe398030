#include "disk/faults.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <random>
#include <unordered_set>
#include <vector>

#include "disk/system.h"

// The power-cut model follows what a journaling file system may lose: the
// bytes written to a file since its last sync (whole, or torn at 4 KB pages),
// and the creates, renames and removals in a folder since that folder's last
// sync (any of them, in any order, except that a change that needs an earlier
// one on the same name goes with it). To take a rename or removal back, the
// file it replaces or removes keeps a second name, a stash, until its folder
// is synced.

namespace fileio {
namespace faults {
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

struct State {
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
};

State& S() {
    static State state;
    return state;
}

// The door is called from any thread (batches write files from several):
// every hook takes the state's lock. Recursive, as a cut undoes changes
// through the calls it watches.
std::recursive_mutex stateMutex;
using Hold = std::lock_guard<std::recursive_mutex>;

std::mutex openMutex;
std::unordered_set<std::string*>& OpenPaths() {
    static std::unordered_set<std::string*> paths;
    return paths;
}

std::string FolderKey(const std::string& path) {
    const std::string real = RealPath(ParentOf(path).empty() ? "." : ParentOf(path));
    return real.empty() ? ParentOf(path) : real;
}

// Two spellings of one name (separators, letter case where it does not
// count, a relative start) are one file to the model.
std::string Same(const std::string& path) {
    std::string key = NameKey(AbsolutePath(path));
    for (char& c : key)
        if (c == '\\') c = '/';
    return key;
}

void MovePaths(const std::string& from, const std::string& to) {
    for (Snapshot& s : S().snapshots)
        if (Same(s.path) == Same(from)) s.path = to;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    int64_t size = -1;
    std::FILE* f =
        system::OpenStream(path, "rb", system::How::Mode, 0, size, [](auto&, bool, bool, int) {});
    if (f == nullptr) return false;
    bool regular = false;
    const int64_t length = system::RecordedSize(f, regular);
    bool ok = regular && length >= 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(length));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

// Puts the durable bytes back: all of them, or with `rng` a torn mix of old
// and new pages and either length.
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
    int64_t size = -1;
    std::FILE* f = system::OpenStream(snapshot.path, "wb", system::How::Mode, 0666, size,
                                      [](auto&, bool, bool, int) {});
    if (f == nullptr) return;
    if (!result.empty()) std::fwrite(result.data(), 1, result.size(), f);
    std::fclose(f);
}

bool Shares(const NameChange& a, const NameChange& b) {
    for (const std::string* x : {&a.from, &a.to})
        for (const std::string* y : {&b.from, &b.to})
            if (!x->empty() && *x == *y) return true;
    return false;
}

void Undo(const NameChange& c) {
    switch (c.kind) {
        case NameChange::Create:
            system::Remove(c.to);
            break;
        case NameChange::Rename:
            system::Rename(c.to, c.from, {});
            MovePaths(c.to, c.from);
            if (!c.stash.empty()) {
                system::Rename(c.stash, c.to, {});
                MovePaths(c.stash, c.to);
            }
            break;
        case NameChange::Remove:
            system::Rename(c.stash, c.from, {});
            MovePaths(c.stash, c.from);
            break;
    }
}

void Forget(const NameChange& c) {
    if (c.stash.empty()) return;
    system::Remove(c.stash);
    auto& snapshots = S().snapshots;
    snapshots.erase(
        std::remove_if(snapshots.begin(), snapshots.end(),
                       [&](const Snapshot& s) { return Same(s.path) == Same(c.stash); }),
        snapshots.end());
}

// The cut: what was not durable goes, all of it with seed 0, else a part.
void Cut() {
    State& s = S();
    std::mt19937 rng(s.seed);
    std::vector<bool> dropped(s.changes.size(), true);
    if (s.seed != 0) {
        for (size_t i = 0; i < dropped.size(); ++i) dropped[i] = (rng() & 1) != 0;
        for (size_t i = 0; i < dropped.size(); ++i)
            for (size_t j = i + 1; j < dropped.size() && dropped[i]; ++j)
                if (Shares(s.changes[i], s.changes[j])) dropped[j] = true;
    }
    for (size_t i = s.changes.size(); i-- > 0;) {
        if (dropped[i]) Undo(s.changes[i]);
    }
    for (size_t i = 0; i < s.changes.size(); ++i)
        if (!dropped[i]) Forget(s.changes[i]);
    for (const Snapshot& snapshot : s.snapshots) Restore(snapshot, s.seed != 0 ? &rng : nullptr);
    s.changes.clear();
    s.snapshots.clear();
}

// Gives the file at `path` a second name beside it; empty when there is no
// file there.
bool Stash(const std::string& path, std::string& stash) {
    stash.clear();
    if (KindOf(path) != Kind::File) return true;
    const std::string name = ".arkvue-cut-" + std::to_string(++S().stashes);
    stash = Join(ParentOf(path), name);
    if (!system::Link(path, stash)) return false;
    MovePaths(path, stash);
    return true;
}

}  // namespace

bool Injected(Op op, bool changes) {
    const Hold guard(stateMutex);
    State& f = S();
    const size_t i = static_cast<size_t>(op);
    if (f.crashed) return true;
    if (changes && ++f.changing == f.crashAt) {
        f.crashed = true;
        if (f.cut) Cut();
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

bool Crashed() {
    const Hold guard(stateMutex);
    return S().crashed;
}

void RecordCreation(const std::string& path, bool exclusive, bool followsLink, int permissions) {
    const Hold guard(stateMutex);
    if (S().recording) S().creations.push_back({path, exclusive, followsLink, permissions});
}

bool Watching() {
    const Hold guard(stateMutex);
    return S().cut && !S().crashed;
}

void BeforeWrite(const std::string& path) {
    const Hold guard(stateMutex);
    for (const Snapshot& s : S().snapshots)
        if (Same(s.path) == Same(path)) return;
    // Read through a handle of its own: the stream's position stays put.
    Snapshot snapshot{path, {}};
    ReadWhole(path, snapshot.bytes);
    S().snapshots.push_back(std::move(snapshot));
}

void FileSynced(const std::string& path) {
    const Hold guard(stateMutex);
    auto& snapshots = S().snapshots;
    snapshots.erase(std::remove_if(snapshots.begin(), snapshots.end(),
                                   [&](const Snapshot& s) { return Same(s.path) == Same(path); }),
                    snapshots.end());
}

void Created(const std::string& path) {
    const Hold guard(stateMutex);
    S().changes.push_back({NameChange::Create, {}, path, {}, {FolderKey(path)}});
}

bool BeforeRename(const std::string& from, const std::string& to) {
    const Hold guard(stateMutex);
    NameChange change{NameChange::Rename, from, to, {}, {FolderKey(from)}};
    if (change.folders[0] != FolderKey(to)) change.folders.push_back(FolderKey(to));
    if (!Stash(to, change.stash)) return false;
    S().changes.push_back(std::move(change));
    return true;
}

bool BeforeRemove(const std::string& path) {
    const Hold guard(stateMutex);
    NameChange change{NameChange::Remove, path, {}, {}, {FolderKey(path)}};
    if (!Stash(path, change.stash)) return false;
    S().changes.push_back(std::move(change));
    return true;
}

void Renamed(const std::string& from, const std::string& to, bool done) {
    const Hold guard(stateMutex);
    State& s = S();
    if (s.cut && !s.changes.empty() && s.changes.back().kind == NameChange::Rename &&
        s.changes.back().to == to) {
        if (done) {
            MovePaths(from, to);
        } else {
            const NameChange change = s.changes.back();
            s.changes.pop_back();
            if (!change.stash.empty()) {
                MovePaths(change.stash, to);
                system::Remove(change.stash);
            }
        }
    }
    if (!done) return;
    std::lock_guard<std::mutex> hold(openMutex);
    for (std::string* open : OpenPaths())
        if (*open == from) *open = to;
}

void FolderSynced(const std::string& folder) {
    const Hold guard(stateMutex);
    const std::string key = FolderKey(Join(folder, "x"));
    auto& changes = S().changes;
    for (NameChange& c : changes)
        c.folders.erase(std::remove(c.folders.begin(), c.folders.end(), key), c.folders.end());
    for (const NameChange& c : changes)
        if (c.folders.empty()) Forget(c);
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const NameChange& c) { return c.folders.empty(); }),
                  changes.end());
}

void Opened(std::string* path) {
    std::lock_guard<std::mutex> hold(openMutex);
    OpenPaths().insert(path);
}

void Closed(std::string* path) {
    std::lock_guard<std::mutex> hold(openMutex);
    OpenPaths().erase(path);
}

}  // namespace faults

void FailNth(Op op, int n, int times) {
    const faults::Hold guard(faults::stateMutex);
    faults::S().countdown[static_cast<size_t>(op)] = n;
    faults::S().failures[static_cast<size_t>(op)] = times;
}

void ClearFaults() {
    const faults::Hold guard(faults::stateMutex);
    // Changes that no cut took back stay as they are.
    for (const faults::NameChange& c : faults::S().changes) faults::Forget(c);
    faults::S() = faults::State{};
}

const std::vector<Creation>& Creations() {
    const faults::Hold guard(faults::stateMutex);
    return faults::S().creations;
}

void RecordCreations() {
    const faults::Hold guard(faults::stateMutex);
    faults::S().creations.clear();
    faults::S().recording = true;
}

int CallCount(Op op) {
    const faults::Hold guard(faults::stateMutex);
    return faults::S().calls[static_cast<size_t>(op)];
}

void CrashAtNth(int n) {
    const faults::Hold guard(faults::stateMutex);
    faults::S().crashAt = n;
}

void PowerCutAtNth(int n, unsigned seed) {
    const faults::Hold guard(faults::stateMutex);
    faults::S().crashAt = n;
    faults::S().cut = true;
    faults::S().seed = seed;
}

int ChangingCallCount() {
    const faults::Hold guard(faults::stateMutex);
    return faults::S().changing;
}

}  // namespace fileio
