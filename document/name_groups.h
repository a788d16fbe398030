#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Names that are one to a game: ASCII letters in either case, '/' and '\'
// alike, as one archive's lookup treats them.

bool SameEntryName(std::string_view a, std::string_view b);
// Orders names by their bytes with case and separator folded ('/' as '\').
bool EntryNameLess(std::string_view a, std::string_view b);
// The order of `names` by EntryNameLess, as positions: each name is folded
// once, not at every comparison.
std::vector<size_t> InEntryNameOrder(const std::vector<std::string_view>& names);

// Numbers names by the group of those that are one, in the order the groups
// first appear. Holds the names as views: what they view must stay put.
class NameGroups {
public:
    explicit NameGroups(size_t expected = 0);
    // The group of `name`, a new one when no earlier name is the same.
    uint32_t Add(std::string_view name);
    size_t Count() const { return firsts.size(); }
    // The group's first name.
    std::string_view First(uint32_t group) const { return firsts[group]; }

private:
    void Grow();
    std::vector<std::string_view> firsts;
    std::vector<uint32_t> hashes;  // by group
    std::vector<uint32_t> table;   // group + 1, 0 for a free slot
    size_t mask = 0;
};
