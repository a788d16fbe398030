/*
 * Drives NameIndex and a linear case-insensitive scan over the same randomly changing list of
 * names, and requires both to find the same matches. The index keeps positions and reads names
 * back through the nameOf callback. For that reason Add must follow a name's arrival, and Remove
 * must come before the name changes or is dropped.
 */
#include "archive/name_index.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/big_format.h"

// The index against a plain search over a directory that grows, shrinks at
// its end and is renamed at random, with few names in varying case so that
// chains grow long and slots empty and fill again.
TEST(NameIndex, AnswersAsThePlainSearchDoesWhateverTheDirectoryDoes) {
    std::mt19937 rng(7);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const char* stems[] = {"a.txt", "A.TXT", "art\\Sky.tga", "art\\sky.tga", "b", "c.ini"};
    // Six stems with an optional "x" give twelve names, several of them equal without regard to
    // case, so many positions land on one chain.
    auto name = [&] { return std::string(stems[below(6)]) + (below(4) == 0 ? "x" : ""); };

    std::vector<std::string> names;
    NameIndex index;
    auto nameOf = [&](size_t i) -> const std::string& { return names[i]; };
    for (int step = 0; step < 20000; ++step) {
        switch (below(4)) {
            case 0:
                names.push_back(name());
                index.Add(static_cast<uint32_t>(names.size() - 1), nameOf);
                break;
            case 1:
                if (names.empty()) break;
                // Removed while names still holds the old name, which the index reads back through
                // nameOf.
                index.Remove(static_cast<uint32_t>(names.size() - 1), nameOf);
                names.pop_back();
                break;
            case 2: {
                if (names.empty()) break;
                const size_t i = below(names.size());
                index.Remove(static_cast<uint32_t>(i), nameOf);
                names[i] = name();
                index.Add(static_cast<uint32_t>(i), nameOf);
                break;
            }
            default:
                // About one step in 200 rebuilds the index from scratch.
                if (below(50) == 0) index.Build(names.size(), nameOf);
        }
        const std::string wanted = name();
        std::vector<uint32_t> plain, indexed;
        for (size_t i = 0; i < names.size(); ++i)
            if (bigformat::EqualsIgnoringAsciiCase(names[i], wanted))
                plain.push_back(static_cast<uint32_t>(i));
        if (index.IsValid()) {
            // Candidates must yield only equal names, in ascending position order, to equal the
            // scan.
            index.Candidates(wanted, nameOf, [&](uint32_t i) {
                indexed.push_back(i);
                return true;
            });
            ASSERT_EQ(indexed, plain) << "step " << step << " " << wanted;
        }
    }
}
