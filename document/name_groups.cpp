/*
 * Compares, orders and groups entry names with ASCII letters folded to lower case and '/' read as
 * '\'. NameGroups numbers each distinct folded name in a linear-probing table whose slots hold
 * group plus one. It keeps each group's first name and hash, so Grow can rehash without rereading
 * names.
 */
#include "document/name_groups.h"

#include <algorithm>
#include <string>

namespace {

unsigned char Folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + ('a' - 'A'));
    return byte == '/' ? '\\' : byte;
}

uint32_t HashOf(std::string_view name) {
    // Hashing the folded bytes gives every spelling of one name the same hash, which Add relies
    // on.
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : name) {
        hash ^= Folded(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

bool SameEntryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

bool EntryNameLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Folded(x) < Folded(y); });
}

std::vector<size_t> InEntryNameOrder(const std::vector<std::string_view>& names) {
    std::vector<std::string> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        keys[i].resize(names[i].size());
        for (size_t k = 0; k < names[i].size(); ++k)
            keys[i][k] = static_cast<char>(Folded(names[i][k]));
    }
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::string compares bytes as unsigned, as EntryNameLess does.
    std::sort(order.begin(), order.end(),
              [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    return order;
}

NameGroups::NameGroups(size_t expected) {
    size_t size = 16;
    while (size < 2 * expected + 2) size *= 2;
    table.assign(size, 0);
    mask = size - 1;
    firsts.reserve(expected);
    hashes.reserve(expected);
}

uint32_t NameGroups::Add(std::string_view name) {
    const uint32_t hash = HashOf(name);
    size_t at = hash & mask;
    // A free slot ends the probe. Comparing hashes first skips most name comparisons.
    for (; table[at] != 0; at = (at + 1) & mask) {
        const uint32_t group = table[at] - 1;
        if (hashes[group] == hash && SameEntryName(firsts[group], name)) return group;
    }
    const auto group = static_cast<uint32_t>(firsts.size());
    firsts.push_back(name);
    hashes.push_back(hash);
    table[at] = group + 1;
    // Past half full the table doubles, which keeps probe runs short and always leaves a free slot
    // for the loop to stop at.
    if (2 * firsts.size() > table.size()) Grow();
    return group;
}

void NameGroups::Grow() {
    table.assign(table.size() * 2, 0);
    mask = table.size() - 1;
    for (uint32_t group = 0; group < firsts.size(); ++group) {
        size_t at = hashes[group] & mask;
        while (table[at] != 0) at = (at + 1) & mask;
        table[at] = group + 1;
    }
}
