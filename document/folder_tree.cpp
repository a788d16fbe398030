/*
 * Groups the archive's entry names into a tree of folders, merging names that differ only in ASCII
 * case. Build walks the names once and makes each folder through Child, which finds folders again
 * by parent and folded name in `made`. Build then sorts each index list for Lookup, adds up
 * `below` from the leaves to the root, and orders each folder's shown subfolders by NaturalKey.
 * The lookups read only what Build left, so Build must run before them.
 */
#include "document/folder_tree.h"

#include <algorithm>

#include "archive/big_format.h"
#include "document/natural_order.h"

namespace {

// Folder names compare as the engine compares entry names.
std::string Folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(bigformat::FoldAscii(static_cast<unsigned char>(c)));
    return out;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

FolderTree::Children::const_iterator FolderTree::Lookup(int parent, const std::string& key) const {
    const Children& children = index[static_cast<size_t>(parent)];
    // This is a binary search over children sorted by folded name. lower_bound can return a
    // different name or end, so callers still compare it->first with the key.
    return std::lower_bound(
        children.begin(), children.end(), key,
        [](const auto& child, const std::string& k) { return child.first < k; });
}

int FolderTree::Child(int parent, const std::string& name) {
    std::string key = Folded(name);
    // The parent's number in fixed width, so no two keys run together.
    std::string slot(reinterpret_cast<const char*>(&parent), sizeof parent);
    // As an example, parent 1 with "2x" and parent 12 with "x" must not give the same slot.
    slot += key;
    // try_emplace offers the next folder number. When the slot exists, the earlier folder's number
    // comes back, so "Data" and "DATA" under one parent are one folder, named as first met.
    const auto [at, added] = made.try_emplace(std::move(slot), static_cast<int>(folders.size()));
    if (!added) return at->second;
    Folder folder;
    folder.name = name;
    folder.parent = parent;
    folders.push_back(std::move(folder));
    index[static_cast<size_t>(parent)].push_back({std::move(key), at->second});
    index.emplace_back();
    return at->second;
}

void FolderTree::Build(const std::vector<EntryInfo>& entries) {
    folders.assign(1, Folder{});
    index.assign(1, {});
    entryFolder.assign(entries.size(), 0);
    // Consecutive names mostly share their folder: the last one is kept.
    std::string lastFolder;
    int lastAt = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        // This leaves end just past the last separator. For "Art\Tex\a.tga" it is 8, giving the
        // path "Art\Tex\". A name without a separator stays in the root.
        size_t end = name.size();
        while (end > 0 && !IsSeparator(name[end - 1])) --end;
        int at = 0;
        if (end > 0) {
            const std::string_view path(name.data(), end);
            // The bytes are compared exactly, so "art\" after "Art\" walks again, and Child
            // returns the same folder.
            if (path == lastFolder) {
                at = lastAt;
            } else {
                size_t from = 0;
                // Each separator closes one segment, walked down from the root. Two separators in
                // a row give a folder with an empty name.
                for (size_t k = 0; k < end; ++k) {
                    if (!IsSeparator(name[k])) continue;
                    at = Child(at, name.substr(from, k - from));
                    from = k + 1;
                }
                lastFolder.assign(path);
                lastAt = at;
            }
        }
        folders[static_cast<size_t>(at)].entries.push_back(static_cast<int>(i));
        entryFolder[i] = at;
    }
    made = {};
    // Lookup's binary search needs these lists sorted. Each name appears once per parent because
    // `made` merged case twins.
    for (Children& children : index) std::sort(children.begin(), children.end());
    // Children come after their parents: one pass from the end adds up.
    for (size_t f = folders.size(); f-- > 0;) {
        folders[f].below += folders[f].entries.size();
        if (folders[f].parent >= 0)
            folders[static_cast<size_t>(folders[f].parent)].below += folders[f].below;
        // The shown list is rebuilt from the sorted index, so it is in folded order until the loop
        // below reorders it.
        folders[f].folders.clear();
        for (const auto& child : index[f]) folders[f].folders.push_back(child.second);
    }
    // Shown in natural order; looked up in the index's.
    for (Folder& folder : folders) {
        if (folder.folders.size() < 2) continue;
        std::vector<std::pair<std::string, int>> keyed;
        keyed.reserve(folder.folders.size());
        for (const int child : folder.folders)
            keyed.emplace_back(NaturalKey(folders[static_cast<size_t>(child)].name), child);
        // The sort is stable, so names whose natural keys tie, such as "a01" and "a1", keep their
        // folded order.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < keyed.size(); ++k) folder.folders[k] = keyed[k].second;
    }
}

std::string FolderTree::PathOf(int folder) const {
    std::vector<const std::string*> names;
    for (int f = folder; f > 0; f = folders[static_cast<size_t>(f)].parent)
        names.push_back(&folders[static_cast<size_t>(f)].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += **it + '\\';
    return path;
}

int FolderTree::Find(const std::string& path) const {
    int at = 0;
    size_t from = 0;
    // k runs one past the end so the last segment closes without a separator. An empty tail after
    // a final separator is skipped, and an empty path gives the root, 0.
    for (size_t k = 0; k <= path.size(); ++k) {
        if (k < path.size() && !IsSeparator(path[k])) continue;
        if (k == path.size() && from == k) break;  // a separator at the end
        const std::string key = Folded(std::string_view(path).substr(from, k - from));
        const auto it = Lookup(at, key);
        if (it == index[static_cast<size_t>(at)].end() || it->first != key) return -1;
        at = it->second;
        from = k + 1;
    }
    return at;
}

std::vector<int> FolderTree::EntriesBelow(int folder) const {
    std::vector<int> out;
    out.reserve(folders[static_cast<size_t>(folder)].below);
    // This is a depth-first walk with an explicit stack. Its visiting order does not matter,
    // because the sort at the end restores directory order.
    std::vector<int> pending = {folder};
    while (!pending.empty()) {
        const Folder& f = folders[static_cast<size_t>(pending.back())];
        pending.pop_back();
        out.insert(out.end(), f.entries.begin(), f.entries.end());
        pending.insert(pending.end(), f.folders.begin(), f.folders.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool FolderTree::IsWithin(int folder, int ancestor) const {
    // The root's parent, -1, ends the walk, so an ancestor of 0 holds for every folder.
    for (int f = folder; f >= 0; f = folders[static_cast<size_t>(f)].parent) {
        if (f == ancestor) return true;
    }
    return false;
}

bool FolderTree::IsBelow(const std::string& name, const std::string& path) {
    // Only the path's length is compared, so a name is below the path when it starts with it. An
    // empty path, the root's, holds every name.
    if (name.size() < path.size()) return false;
    for (size_t k = 0; k < path.size(); ++k) {
        const char a = name[k], b = path[k];
        if (IsSeparator(a) && IsSeparator(b)) continue;
        if (bigformat::FoldAscii(static_cast<unsigned char>(a)) !=
            bigformat::FoldAscii(static_cast<unsigned char>(b)))
            return false;
    }
    return true;
}
