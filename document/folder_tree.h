#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/document.h"

// The archive's entries as folders: each '\' or '/' in a name ends a
// folder's name, and what follows the last one is the entry's own. Folders
// are one folder whatever the ASCII case of their names (as the engine finds
// names), shown as the first entry in directory order spells them. Folder 0
// is the root.
class FolderTree {
public:
    struct Folder {
        std::string name;  // the archive's bytes; empty for the root
        int parent = -1;
        std::vector<int> folders;  // subfolders, in natural order (natural_order.h)
        std::vector<int> entries;  // directory indices of the entries right in it, in order
        size_t below = 0;          // entries in it and in every folder below it
    };

    // Builds the tree of these entries (the directory, in its order).
    void Build(const std::vector<EntryInfo>& entries);

    const Folder& At(int folder) const { return folders[static_cast<size_t>(folder)]; }
    size_t Count() const { return folders.size(); }
    // The folder's path from the root, each name followed by a backslash:
    // what every entry below it begins with, in any ASCII case.
    std::string PathOf(int folder) const;
    // The folder that a path names (as PathOf gives it, in any case, with
    // either separator, the last one optional); -1 for none.
    int Find(const std::string& path) const;
    // The directory indices of every entry below the folder, in directory
    // order: what a folder stands for in a batch.
    std::vector<int> EntriesBelow(int folder) const;
    // The folder an entry lies right in.
    int FolderOf(int entry) const { return entryFolder[static_cast<size_t>(entry)]; }
    // Whether the folder lies below `ancestor`, or is it.
    bool IsWithin(int folder, int ancestor) const;

    // Whether an entry name lies below a folder's path (as PathOf gives it):
    // its start equals the path in any ASCII case, either separator.
    static bool IsBelow(const std::string& name, const std::string& path);

private:
    // A folder's subfolders by their folded names, in order.
    using Children = std::vector<std::pair<std::string, int>>;
    Children::const_iterator Lookup(int parent, const std::string& key) const;
    // The subfolder of that name in any case, made when there is none. Build
    // sorts the subfolders once at its end: inserting each in its place
    // would cost the square of their number.
    int Child(int parent, const std::string& name);

    std::vector<Folder> folders;
    std::vector<Children> index;   // by folder
    std::vector<int> entryFolder;  // by directory index
    // While Build runs: each folder by its parent and folded name.
    std::unordered_map<std::string, int> made;
};
