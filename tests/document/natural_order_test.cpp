/*
 * Checks NaturalKey against ModelCompare, a comparator written out run by run here, over every
 * ordered pair of 402 generated names. It then checks that sorting by keys, and FolderTree's lists
 * of subfolders, follow the same natural order. Only the sign of compare() is tested.
 */
#include "document/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "document/folder_tree.h"

// Natural order against a plain model: names cut into runs of digits and
// runs of anything else; digit runs compare by value, a digit run against a
// character as '0' would, anything else by its ASCII-folded bytes.

namespace {

struct Run {
    bool number;
    std::string text;  // digits without leading zeros (one kept), or one folded byte
};

// Only digits group; every other byte becomes its own one-byte run, folded to lower case.
std::vector<Run> Runs(const std::string& name) {
    std::vector<Run> runs;
    for (size_t i = 0; i < name.size();) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            runs.push_back({false, std::string(1, static_cast<char>(std::tolower(
                                                      static_cast<unsigned char>(name[i]))))});
            ++i;
            continue;
        }
        size_t end = i;
        while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
        std::string digits = name.substr(i, end - i);
        // Keeps at least one digit: "007" becomes "7", while "000" gives npos, clamped to size-1 =
        // 2, and becomes "0".
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        runs.push_back({true, digits});
        i = end;
    }
    return runs;
}

// -1, 0 or 1.
int ModelCompare(const std::string& a, const std::string& b) {
    const std::vector<Run> x = Runs(a), y = Runs(b);
    for (size_t k = 0; k < x.size() && k < y.size(); ++k) {
        const Run &p = x[k], &q = y[k];
        if (p.number && q.number) {
            // Without leading zeros the longer digit string is the larger number, so 30 nines beat
            // 29 nines and an 8 with no integer conversion.
            if (p.text.size() != q.text.size()) return p.text.size() < q.text.size() ? -1 : 1;
            if (p.text != q.text) return p.text < q.text ? -1 : 1;
            continue;
        }
        // A number met by a character stands as '0', so "a-" sorts before "a1" and "a_" after it.
        const unsigned char c = p.number ? '0' : static_cast<unsigned char>(p.text[0]);
        const unsigned char d = q.number ? '0' : static_cast<unsigned char>(q.text[0]);
        if (c != d) return c < d ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

TEST(NaturalOrder, KeysCompareAsTheModel) {
    std::mt19937 rng(2);
    const std::string alphabet = "aAbB-._\\\\0001239";
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string name;
        for (size_t n = rng() % 12; n > 0; --n) name.push_back(alphabet[rng() % alphabet.size()]);
        names.push_back(name);
    }
    names.push_back(std::string(30, '9'));  // longer than any number a machine holds
    names.push_back(std::string(29, '9') + "8");
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            const int c = NaturalKey(a).compare(NaturalKey(b));
            ASSERT_EQ(c < 0 ? -1 : (c > 0 ? 1 : 0), ModelCompare(a, b)) << a << " / " << b;
        }
    }
}

TEST(NaturalOrder, NamesAndFoldersSortAsExplorerSortsThem) {
    std::vector<std::string> names = {"Level10", "level2", "Level1", "Level0", "Level02b"};
    // Case is folded and "02" counts as 2, so level2 and Level02b tie until Level02b's extra b
    // puts it later.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return NaturalKey(a) < NaturalKey(b);
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"Level0", "Level1", "level2", "Level02b", "Level10"}));

    std::vector<EntryInfo> entries;
    for (const char* name : {"maps\\Map10\\a", "maps\\map9\\a", "maps\\Map1\\a"})
        entries.push_back({name, 1, 1, 0});
    FolderTree tree;
    tree.Build(entries);
    std::vector<std::string> shown;
    // Children are read in the order FolderTree stores them, so the tree itself must keep them
    // naturally sorted.
    for (const int f : tree.At(tree.Find("maps")).folders) shown.push_back(tree.At(f).name);
    EXPECT_EQ(shown, (std::vector<std::string>{"Map1", "map9", "Map10"}));
}

}  // namespace
