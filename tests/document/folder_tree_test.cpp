/*
 * Checks FolderTree::Build against two independent models over random entry names. The first maps
 * ASCII-lowercased folder paths to the entries directly inside them and checks lookup, spelling,
 * child order and counts below each folder. The second rebuilds the tree by inserting each child
 * into its sorted place as it is met, and requires folder-by-folder equality for sorted,
 * reverse-sorted and shuffled input. Each generator is seeded from the loop counter, so a failing
 * seed repeats.
 */
#include "document/folder_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

// The folder tree against a plain model over random names: folder paths
// folded to lower case, every prefix a folder, every entry counted in each
// folder above it.

namespace {

// Lowercases only ASCII A to Z and leaves every other byte as is; the models use the result as a
// folder's identity, so "Art" and "ART" are one folder.
std::string Fold(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

TEST(FolderTree, FoldersAndCountsMatchAPlainModel) {
    // Case variants fold to one folder, and the empty part makes a folder with an empty name, as
    // in "\file0".
    const char* kParts[] = {"Art", "art", "ART", "units", "Units", "x", "a b", ""};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<EntryInfo> entries;
        // Model: folded folder path ("" for the root, else "a\b\") to the
        // entries right in it, and the spelling the first entry gave it.
        std::map<std::string, std::vector<int>> direct;
        std::map<std::string, std::string> spelling;
        direct[""];
        const int count = static_cast<int>(rng() % 60);
        for (int i = 0; i < count; ++i) {
            std::string name, path;
            const int depth = static_cast<int>(rng() % 4);
            for (int d = 0; d < depth; ++d) {
                const std::string part = kParts[rng() % std::size(kParts)];
                const std::string parent = path;
                // The name takes either separator at random while the model path always uses '\',
                // so the tree must split on both alike.
                name += part + (rng() % 3 == 0 ? "/" : "\\");
                path += Fold(part) + "\\";
                direct[path];
                // Each folder keeps the spelling of the first entry through it.
                spelling.emplace(path, (parent.empty() ? "" : spelling.at(parent)) + part + "\\");
            }
            name += "file" + std::to_string(rng() % 5);
            entries.push_back({name, 0, 0, 0});
            direct[path].push_back(i);
        }
        FolderTree tree;
        tree.Build(entries);
        ASSERT_EQ(tree.Count(), direct.size());
        for (const auto& [path, inside] : direct) {
            SCOPED_TRACE(path);
            const int f = tree.Find(path);
            ASSERT_GE(f, 0);
            // The last separator may go, unless the last name is empty.
            if (path.size() >= 2 && path[path.size() - 2] != '\\') {
                EXPECT_EQ(tree.Find(path.substr(0, path.size() - 1)), f);
            }
            EXPECT_EQ(tree.At(f).entries, inside);
            EXPECT_EQ(tree.PathOf(f), path.empty() ? "" : spelling.at(path));
            // Below it: every entry whose folder path starts with its path.
            std::vector<int> below;
            std::set<std::string> children;
            for (const auto& [other, in] : direct) {
                // A folder counts as below itself, so its direct entries are included.
                if (other.compare(0, path.size(), path) != 0) continue;
                below.insert(below.end(), in.begin(), in.end());
                // A child's path has exactly one more separator, at its end: under "a\", "a\b\" is
                // a child but "a\b\c\" is not.
                if (other.size() > path.size() && other.find('\\', path.size()) == other.size() - 1)
                    children.insert(other);
            }
            std::sort(below.begin(), below.end());
            EXPECT_EQ(tree.At(f).below, below.size());
            EXPECT_EQ(tree.EntriesBelow(f), below);
            std::vector<std::string> listed;
            for (const int child : tree.At(f).folders) {
                EXPECT_EQ(tree.At(child).parent, f);
                listed.push_back(Fold(tree.PathOf(child)));
            }
            // The set orders children by folded path, so the tree must list subfolders in that
            // order, each naming this folder as parent.
            EXPECT_EQ(listed, std::vector<std::string>(children.begin(), children.end()));
        }
        EXPECT_EQ(tree.Find("no such folder"), -1);
    }
}

}  // namespace

namespace {

// The tree as it was built before Build sorted once: each subfolder
// inserted in its place among its siblings as it is met. Folders are
// numbered as they are met, so the two must agree folder by folder.
std::vector<FolderTree::Folder> InsertedInPlace(const std::vector<EntryInfo>& entries) {
    // Index 0 is the root; sorted[f] holds folder f's children as (folded name, index) pairs kept
    // in key order.
    std::vector<FolderTree::Folder> folders(1);
    std::vector<std::vector<std::pair<std::string, int>>> sorted(1);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        int at = 0;
        size_t from = 0;
        for (size_t k = 0; k < name.size(); ++k) {
            if (name[k] != '\\' && name[k] != '/') continue;
            const std::string part = name.substr(from, k - from), key = Fold(part);
            auto& children = sorted[static_cast<size_t>(at)];
            // Pairing the key with -1 sorts it before any real index, so lower_bound lands on the
            // existing child with this key if there is one.
            auto it = std::lower_bound(children.begin(), children.end(), std::make_pair(key, -1));
            if (it == children.end() || it->first != key) {
                // New folders are numbered in the order first met and keep the spelling of that
                // first occurrence.
                const int made = static_cast<int>(folders.size());
                FolderTree::Folder folder;
                folder.name = part;
                folder.parent = at;
                folders.push_back(folder);
                it = children.insert(it, {key, made});
                sorted.emplace_back();
            }
            at = it->second;
            from = k + 1;
        }
        folders[static_cast<size_t>(at)].entries.push_back(static_cast<int>(i));
    }
    // A child is always made after its parent and so has a larger index; walking indices downward
    // completes each folder's total before adding it to its parent. With root 0, "a" 1 and "a\b"
    // 2, folder 2 passes its entries to 1, then 1 adds its own and passes the sum to 0.
    for (size_t f = folders.size(); f-- > 0;) {
        folders[f].below += folders[f].entries.size();
        if (folders[f].parent >= 0)
            folders[static_cast<size_t>(folders[f].parent)].below += folders[f].below;
        for (const auto& child : sorted[f]) folders[f].folders.push_back(child.second);
    }
    return folders;
}

TEST(FolderTree, SortedOnceAgreesWithInsertingInPlaceInAnyOrder) {
    // "a/b" adds two levels in one part, and "" adds an empty name.
    const char* kParts[] = {"Art", "art", "b", "B2", "zz", "a/b", "Q", ""};
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        std::vector<EntryInfo> entries(rng() % 300);
        for (EntryInfo& e : entries) {
            const int depth = static_cast<int>(rng() % 4);
            for (int d = 0; d < depth; ++d) e.name += std::string(kParts[rng() % 8]) + "\\";
            e.name += std::to_string(rng() % 1000);
        }
        // The orders build on one another: ascending sort, then descending, then a shuffle from
        // the same generator; each must give the model's tree.
        for (int order = 0; order < 3; ++order) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " order " + std::to_string(order));
            auto byName = [](const EntryInfo& a, const EntryInfo& b) { return a.name < b.name; };
            if (order == 0) std::sort(entries.begin(), entries.end(), byName);
            if (order == 1) std::sort(entries.rbegin(), entries.rend(), byName);
            if (order == 2) std::shuffle(entries.begin(), entries.end(), rng);
            FolderTree tree;
            tree.Build(entries);
            const auto expected = InsertedInPlace(entries);
            ASSERT_EQ(tree.Count(), expected.size());
            for (size_t f = 0; f < expected.size(); ++f) {
                const FolderTree::Folder& got = tree.At(static_cast<int>(f));
                EXPECT_EQ(got.name, expected[f].name);
                EXPECT_EQ(got.parent, expected[f].parent);
                EXPECT_EQ(got.folders, expected[f].folders);
                EXPECT_EQ(got.entries, expected[f].entries);
                EXPECT_EQ(got.below, expected[f].below);
            }
        }
    }
}

}  // namespace
