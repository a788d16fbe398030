/*
 * Tests DiffLines and UnifiedDiff. Random texts are drawn from a small line set full of
 * duplicates, so lines can be matched in more than one way. The lines DiffLines keeps are checked
 * against a longest-common-subsequence table. The unified output is checked by feeding it to the
 * host's patch and comparing it with diff --minimal. Fixed cases pin the hunk headers and the
 * no-newline marker.
 */
#include "text/line_diff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// The line diff against a plain longest-common-subsequence table, and its
// unified form against diff and patch themselves.

namespace {

std::string RandomText(std::mt19937& rng) {
    static const char* const kLines[] = {"a\n", "b\n", "c\n", "Armor = 5\n", "\n", "x\n"};
    std::string text;
    const size_t count = rng() % 14;
    for (size_t i = 0; i < count; ++i) text += kLines[rng() % 6];
    // About one text in four ends without a newline.
    if (!text.empty() && rng() % 4 == 0) text.pop_back();  // a last line without newline
    return text;
}

size_t CommonLength(const std::vector<std::string_view>& a,
                    const std::vector<std::string_view>& b) {
    // table[i][j] is the common-subsequence length of a from i and b from j, filled from the ends.
    // For example, a = {x, y} and b = {y} give 1.
    std::vector<std::vector<size_t>> table(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;) {
        for (size_t j = b.size(); j-- > 0;) {
            table[i][j] =
                a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
        }
    }
    return table[0][0];
}

TEST(LineDiff, KeepsALongestCommonSubsequenceOfRandomTexts) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string textA = RandomText(rng), textB = RandomText(rng);
        const auto a = SplitLines(textA), b = SplitLines(textB);
        const LineEdits edits = DiffLines(a, b);
        std::vector<std::string_view> keptA, keptB;
        for (size_t i = 0; i < a.size(); ++i)
            if (!edits.removed[i]) keptA.push_back(a[i]);
        for (size_t j = 0; j < b.size(); ++j)
            if (!edits.added[j]) keptB.push_back(b[j]);
        ASSERT_EQ(keptA, keptB) << "the lines kept are common, in order:\n"
                                << textA << "|\n"
                                << textB;
        // keptA equal to keptB shows the kept lines are a common subsequence. A length equal to
        // CommonLength shows it is a longest one.
        ASSERT_EQ(keptA.size(), CommonLength(a, b)) << textA << "|\n" << textB;
    }
}

TEST(LineDiff, UnifiedFormIsDiffsAndPatchMakesTheSecondText) {
#ifdef _WIN32
    GTEST_SKIP() << "diff and patch are the host's";
#endif
    TempDir dir;
    auto put = [&](const std::string& name, const std::string& text) {
        WriteBytes(dir.File(name), std::vector<uint8_t>(text.begin(), text.end()));
    };
    auto read = [&](const std::string& name) {
        const std::vector<uint8_t> bytes = ReadBytes(dir.File(name));
        return std::string(bytes.begin(), bytes.end());
    };
    auto shell = [&](const std::string& line) {
        // Runs the command inside the temporary folder and returns the shell's exit status.
        return std::system(("cd '" + dir.Path().string() + "' && " + line).c_str());
    };
    std::mt19937 rng(11);
    int identical = 0;
    for (int round = 0; round < 150; ++round) {
        // Longer texts, so that hunks join and part.
        std::string textA, textB;
        // The runs of four "mid" lines spread the changes out, so hunks sometimes merge and
        // sometimes stay apart.
        for (int k = 0; k < 6; ++k) textA += RandomText(rng) + "mid\nmid\nmid\nmid\n";
        textB = textA;
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
            const size_t at = rng() % (textB.size() + 1);
            // When no newline comes before at, rfind returns npos and npos + 1 wraps to 0.
            const size_t line = textB.rfind('\n', at) + 1;  // 0 past none
            textB.insert(line, rng() % 2 ? std::string("new\n") : RandomText(rng) + "\n");
            if (rng() % 3 == 0) textB.erase(textB.rfind('\n', at) + 1, 4);
        }
        if (rng() % 3 == 0) textB += "tail";
        put("a", textA);
        put("b", textB);
        const std::string ours = UnifiedDiff(textA, textB, "a/x", "b/x");
        put("ours", ours);
        ASSERT_EQ(ours.empty(), textA == textB);
        if (ours.empty()) continue;
        ASSERT_EQ(shell("patch -s -o patched a < ours"), 0) << ours;
        ASSERT_EQ(read("patched"), textB) << ours;
        // The same number of lines taken and added as diff's own shortest.
        ASSERT_EQ(shell("diff --minimal -u a b > theirs; test $? = 1"), 0);
        auto count = [](const std::string& text, char kind) {
            size_t n = 0;
            for (const std::string_view line : SplitLines(text))
                n += line[0] == kind && line.substr(0, 4) != std::string(3, kind) + " ";
            return n;
        };
        const std::string theirs = read("theirs");
        EXPECT_EQ(count(ours, '-'), count(theirs, '-')) << ours << theirs;
        EXPECT_EQ(count(ours, '+'), count(theirs, '+')) << ours << theirs;
        // Where the shortest script is one, the text is diff's to the byte
        // (its label lines aside).
        const std::string body = theirs.substr(theirs.find("\n@@") + 1);
        identical += ours.substr(ours.find("\n@@") + 1) == body;
    }
    // Rounds with equal texts skip this count, so more than 100 of at most 150 rounds must match
    // diff's body exactly.
    EXPECT_GT(identical, 100);
}

TEST(LineDiff, HunkHeadersAndTheMissingNewline) {
    EXPECT_EQ(UnifiedDiff("a\nb\n", "a\nb\n", "x", "y"), "");
    EXPECT_EQ(UnifiedDiff("", "one\n", "/dev/null", "b/n"),
              "--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+one\n");
    EXPECT_EQ(UnifiedDiff("1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n5\n6\n7\n8", "a", "b"),
              "--- a\n+++ b\n@@ -5,4 +5,4 @@\n 5\n 6\n 7\n-8\n+8\n"
              "\\ No newline at end of file\n");
    EXPECT_EQ(UnifiedDiff("k\n", "", "a", "b"), "--- a\n+++ b\n@@ -1 +0,0 @@\n-k\n");
}

}  // namespace
