#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Texts compared line by line, as diff does. A line keeps its newline, so a
// last line without one differs from the same line with one.

// The lines of `text`, each with its newline when it has one.
std::vector<std::string_view> SplitLines(std::string_view text);

// A shortest edit script from `a` to `b` (Myers' algorithm in linear space):
// for each line of each side, whether the script removes (a) or adds (b) it.
// The lines neither marks are a longest common subsequence, in order.
struct LineEdits {
    std::vector<bool> removed;  // by line of a
    std::vector<bool> added;    // by line of b
};
LineEdits DiffLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// The unified diff of two texts with `context` lines around each change, as
// `diff -u` prints it (its two label lines, the hunks, "\ No newline at end
// of file" where a side's last line has none); empty when they are equal.
std::string UnifiedDiff(std::string_view a, std::string_view b, const std::string& labelA,
                        const std::string& labelB, size_t context = 3);
