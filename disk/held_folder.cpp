#include "disk/held_folder.h"

#include <utility>

#include "disk/faults.h"
#include "disk/system.h"

namespace faults = fileio::faults;
namespace sys = fileio::system;
using fileio::faults::Injected;

namespace fileio {

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : reached(std::exchange(other.reached, Reached::Failed)),
      path(std::move(other.path)),
      parts(std::move(other.parts)),
      chain(std::move(other.chain)) {
    other.chain.clear();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        Close();
        reached = std::exchange(other.reached, Reached::Failed);
        path = std::move(other.path);
        parts = std::move(other.parts);
        chain = std::move(other.chain);
        other.chain.clear();
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    Close();
}

void HeldFolder::Close() {
    for (const intptr_t held : chain) sys::CloseFolder(held);
    chain.clear();
    reached = Reached::Failed;
}

HeldFolder::Reached HeldFolder::Open(const std::string& root, const std::vector<std::string>& below,
                                     bool create) {
    Close();
    parts = below;
    path = root;
    sys::Folder top = sys::OpenFolder(root);
    // The folder the user named may be new: it is made as named.
    if (top == sys::kNoFolder && create && CreateFolders(root.empty() ? "." : root))
        top = sys::OpenFolder(root);
    if (top == sys::kNoFolder) return reached = Reached::Missing;
    chain.push_back(top);
    for (const std::string& part : below) {
        if (part.empty() || part == ".") continue;
        path = Join(path, part);
        sys::Folder next = sys::kNoFolder;
        switch (sys::OpenPart(chain.back(), part, path, create, next)) {
            case sys::Step::Opened:
                chain.push_back(next);
                continue;
            case sys::Step::Missing:
                reached = Reached::Missing;
                break;
            case sys::Step::Link:
                reached = Reached::Link;
                break;
            case sys::Step::NotFolder:
                reached = Reached::NotFolder;
                break;
            case sys::Step::Failed:
                reached = Reached::Failed;
                break;
        }
        const Reached stopped = reached;
        Close();
        return reached = stopped;
    }
    return reached = Reached::Folder;
}

std::string HeldFolder::PathOf(const std::string& name) const {
    return Join(path, name);
}

Kind HeldFolder::KindOf(const std::string& name) const {
    if (!IsOpen()) return Kind::Other;
    if (name.empty() || name == ".") return Kind::Folder;
    return sys::KindIn(chain.back(), name, PathOf(name));
}

bool HeldFolder::Sync() const {
    if (!IsOpen() || Injected(Op::Sync, true)) return false;
    if (!sys::SyncHeldFolder(chain.back())) return false;
    if (faults::Watching()) faults::FolderSynced(path);
    return true;
}

bool HeldFolder::Rename(const std::string& from, const std::string& to, Durable durable) const {
    if (!IsOpen() || Injected(Op::Rename, true)) return false;
    const std::string joinedFrom = PathOf(from), joinedTo = PathOf(to);
    if (faults::Watching() && !faults::BeforeRename(joinedFrom, joinedTo)) return false;
    const bool done = sys::RenameIn(chain.back(), from, to, joinedFrom, joinedTo);
    faults::Renamed(joinedFrom, joinedTo, done);
    return done && (durable == Durable::No || Sync());
}

bool HeldFolder::Remove(const std::string& name, Durable durable) const {
    if (!IsOpen() || Injected(Op::Remove, true)) return false;
    const std::string joined = PathOf(name);
    if (faults::Watching() && !faults::BeforeRemove(joined)) return false;
    return sys::RemoveIn(chain.back(), name, joined) && (durable == Durable::No || Sync());
}

bool HeldFolder::SameAs(const HeldFolder& other) const {
    return IsOpen() && other.IsOpen() && sys::SameFolder(chain.back(), other.chain.back());
}

}  // namespace fileio
