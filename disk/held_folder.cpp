/*
 * Walks from a root folder down through named parts and holds a handle open for each folder
 * reached. Later kind queries, renames and removals then act relative to the deepest handle rather
 * than re-resolving the path. Every handle is opened and closed through the Env given to Open. A
 * failed walk closes all it opened and keeps only the Reached value and the path where it stopped.
 */
#include "disk/held_folder.h"

#include <utility>

#include "disk/env.h"

namespace fileio {

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : reached(std::exchange(other.reached, Reached::Failed)),
      path(std::move(other.path)),
      parts(std::move(other.parts)),
      chain(std::move(other.chain)),
      env(other.env) {
    // A moved-from vector need not be empty; clearing it keeps the other object's destructor from
    // closing handles that this one now owns.
    other.chain.clear();
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        // This object's own handles are closed first, through its old env, before the other's are
        // taken.
        Close();
        reached = std::exchange(other.reached, Reached::Failed);
        path = std::move(other.path);
        parts = std::move(other.parts);
        chain = std::move(other.chain);
        env = other.env;
        other.chain.clear();
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    Close();
}

void HeldFolder::Close() {
    for (const FolderHandle held : chain) env->CloseFolder(held);
    chain.clear();
    reached = Reached::Failed;
}

HeldFolder::Reached HeldFolder::Open(Env& opener, const std::string& root,
                                     const std::vector<std::string>& below, Make make) {
    Close();
    env = &opener;
    parts = below;
    path = root;
    FolderHandle top = env->OpenFolder(root);
    // The folder the user named may be new: it is made as named.
    if (top == kNoFolder && make == Make::Missing && CreateFolders(*env, root.empty() ? "." : root))
        top = env->OpenFolder(root);
    // A root that still can't be opened is reported as Missing whatever the cause, and Stop() then
    // names the root.
    if (top == kNoFolder) return reached = Reached::Missing;
    chain.push_back(top);
    for (const std::string& part : below) {
        if (part.empty() || part == ".") continue;
        // The path grows before the part is opened, so on failure Stop() names that part. For
        // example, root "out" and parts {"a", "b"} with "a" a link stop at "out/a" with
        // Reached::Link and no handles held.
        path = Join(path, part);
        FolderHandle next = kNoFolder;
        switch (env->OpenPart(chain.back(), part, path, make, next)) {
            case Step::Opened:
                chain.push_back(next);
                continue;
            case Step::Missing:
                reached = Reached::Missing;
                break;
            case Step::Link:
                reached = Reached::Link;
                break;
            case Step::NotFolder:
                reached = Reached::NotFolder;
                break;
            case Step::Failed:
                reached = Reached::Failed;
                break;
        }
        // Close resets reached to Failed, so the reason is saved first and restored after every
        // handle is released.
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
    return env->KindIn(chain.back(), name, PathOf(name));
}

bool HeldFolder::Sync() const {
    return IsOpen() && env->SyncHeldFolder(chain.back(), path);
}

bool HeldFolder::Rename(const std::string& from, const std::string& to, Durable durable) const {
    // Sync runs only after the rename succeeded and only for Durable::Yes. A failed Sync makes the
    // call return false even though the rename has already happened.
    return IsOpen() && env->RenameIn(chain.back(), from, to, PathOf(from), PathOf(to)) &&
           (durable == Durable::No || Sync());
}

bool HeldFolder::Remove(const std::string& name, Durable durable) const {
    return IsOpen() && env->RemoveIn(chain.back(), name, PathOf(name)) &&
           (durable == Durable::No || Sync());
}

bool HeldFolder::SameAs(const HeldFolder& other) const {
    return IsOpen() && other.IsOpen() && env->SameFolder(chain.back(), other.chain.back());
}

}  // namespace fileio
