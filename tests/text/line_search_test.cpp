#include "text/line_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// A search over the whole text against the same pattern over each line
// alone, which is what grep means: the whole-text search must find exactly
// the lines, whatever the pattern can see past a line's ends.

namespace {

using Found = std::vector<std::pair<int64_t, std::string>>;

Found Whole(const LinePattern& pattern, const std::string& text) {
    Found found;
    std::string error;
    EXPECT_TRUE(pattern.Search(
        text,
        [&](const LineMatch& m) {
            found.push_back({m.number, std::string(m.text)});
            return true;
        },
        error))
        << error;
    return found;
}

Found LineByLine(const LinePattern& pattern, const std::string& text) {
    Found found;
    int64_t number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        ++number;
        // As the only line of a text: an empty text has no line at all.
        if (!Whole(pattern, line + "\n").empty()) found.push_back({number, line});
        start = end + 1;
    }
    return found;
}

TEST(LineSearch, TheWholeTextFindsWhatEachLineAloneFinds) {
    // Patterns that cross newlines, anchor, look around, reset their start
    // or see the subject's ends.
    const char* const kPatterns[] = {
        "a\\s+b", "\\s$",  "^$",     "(?s)a.b", "b\\z",    "\\Aa",    "(?<=\\s)b", "(?<!a)b",
        "a(?!b)", "a\\Kb", "[^x]+$", "\\bb\\b", "a\\nb",   "(?m)^b",  "\\Z",       "x*",
        "b\\R",   "\\Ga",  "\\v",    "a|^$",    "a(*COMMIT)b", "(?=\\n)", ""};
    std::mt19937 rng(1);
    static const char kLetters[] = "ab x\n\r\t";
    for (const char* text : kPatterns) {
        std::string error;
        for (const bool ignoreCase : {false, true}) {
            const auto pattern = LinePattern::Compile(text, {.ignoreCase = ignoreCase}, error);
            ASSERT_NE(pattern, nullptr) << text << ": " << error;
            for (int round = 0; round < 300; ++round) {
                std::string subject;
                for (size_t i = 0, n = rng() % 24; i < n; ++i) subject += kLetters[rng() % 7];
                ASSERT_EQ(Whole(*pattern, subject), LineByLine(*pattern, subject))
                    << "pattern " << text << " over \"" << subject << "\"";
            }
        }
    }
}

TEST(LineSearch, StringsWordsAndSeveralPatterns) {
    std::string error;
    const std::string text = "a.b\na+b\nxa.bx\nA.B\n[a.b]\n";
    auto lines = [&](const std::string& pattern, SearchOptions options) {
        std::vector<int64_t> numbers;
        const auto compiled = LinePattern::Compile(pattern, options, error);
        EXPECT_NE(compiled, nullptr) << error;
        for (const auto& [number, line] : Whole(*compiled, text)) numbers.push_back(number);
        return numbers;
    };
    EXPECT_EQ(lines("a.b", {}), (std::vector<int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(lines("a.b", {.fixed = true}), (std::vector<int64_t>{1, 3, 5}));
    EXPECT_EQ(lines("a.b", {.ignoreCase = true, .fixed = true}),
              (std::vector<int64_t>{1, 3, 4, 5}));
    EXPECT_EQ(lines("a.b", {.fixed = true, .words = true}), (std::vector<int64_t>{1, 5}));
    EXPECT_EQ(lines("[a.b]", {.fixed = true}), (std::vector<int64_t>{5}));
    EXPECT_EQ(lines("A.B\nxa", {.fixed = true}), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(LinePattern::Compile("a(", {}, error), nullptr);
    EXPECT_EQ(error, "missing closing parenthesis");
    EXPECT_TRUE(LooksBinary(std::string("a\0b", 3)));
    EXPECT_FALSE(LooksBinary("a\nb"));
}

}  // namespace
