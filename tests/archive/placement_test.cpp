#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/big_file_peer.h"

// The placement of new entry data against the rule written out plainly: in
// place when the entry's data lie last, else the first gap in directory
// order that is long enough and on no other entry's data, else the end.

namespace {

int64_t End(const BigEntry& e) {
    return int64_t{e.offset} + e.size;
}

int64_t ReferencePlace(const std::vector<BigEntry>& entries, int64_t fileSize, size_t index,
                       int64_t size) {
    auto otherCovers = [&](int64_t at, bool startingThere) {
        for (size_t j = 0; j < entries.size(); ++j) {
            if (j == index) continue;
            const bool starts = startingThere ? entries[j].offset <= at : entries[j].offset < at;
            if (starts && End(entries[j]) > at) return true;
        }
        return false;
    };
    size_t last = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].offset > entries[last].offset) last = i;
    }
    if (last == index && !otherCovers(entries[index].offset, true)) return entries[index].offset;
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        if (i == index) continue;
        const int64_t gap = End(entries[i]);
        int64_t next = -1;
        for (size_t j = 0; j < entries.size(); ++j) {
            if (j == index || entries[j].offset < gap) continue;
            if (next < 0 || entries[j].offset < next) next = entries[j].offset;
        }
        if (next >= 0 && next - gap >= size && !otherCovers(gap, false)) return gap;
    }
    return fileSize;
}

TEST(Placement, AgreesWithTheRuleOnRandomLayouts) {
    std::mt19937 rng(20261208);
    CBigFile big;
    for (int round = 0; round < 20000; ++round) {
        const size_t n = 1 + rng() % 24;
        // Small offsets make ties, overlaps, empty entries and exact fits common.
        const int spread = 1 + static_cast<int>(rng() % 120);
        std::vector<BigEntry> entries(n);
        int64_t fileSize = 0;
        for (BigEntry& e : entries) {
            e.offset = static_cast<int32_t>(rng() % spread);
            e.size = rng() % 4 == 0 ? 0 : static_cast<int32_t>(rng() % 40);
            fileSize = std::max(fileSize, End(e));
        }
        // Entries of real archives lie apart more often than not.
        if (rng() % 2 == 0) {
            int32_t at = 16;
            for (BigEntry& e : entries) {
                e.offset = at;
                at += e.size + static_cast<int32_t>(rng() % 3 == 0 ? rng() % 20 : 0);
            }
            fileSize = at;
        }
        const size_t index = rng() % n;
        const int64_t size = rng() % 30;
        CBigFileTestPeer::SetLayout(big, entries, static_cast<int32_t>(fileSize));
        ASSERT_EQ(CBigFileTestPeer::ChoosePlace(big, index, size),
                  ReferencePlace(entries, fileSize, index, size))
            << "round " << round << ", index " << index << ", size " << size;
    }
}

// The index that answers while a batch changes the directory one entry at a
// time, against the rule after every change: new entries, data placed or
// moved (now and then onto other data), the last entry taken back.
TEST(Placement, FollowsADirectoryThatChangesOneEntryAtATime) {
    std::mt19937 rng(1208);
    for (int round = 0; round < 300; ++round) {
        CBigFile big;
        std::vector<BigEntry> entries(1 + rng() % 30);
        int32_t at = 16;
        for (BigEntry& e : entries) {
            e.offset = at;
            e.size = rng() % 5 == 0 ? 0 : static_cast<int32_t>(rng() % 40);
            at += e.size + static_cast<int32_t>(rng() % 3 == 0 ? rng() % 30 : 0);
        }
        int64_t fileSize = at;
        CBigFileTestPeer::SetLayout(big, entries, at);
        for (int step = 0; step < 60; ++step) {
            const unsigned what = rng() % 10;
            if (what < 3) {
                CBigFileTestPeer::AppendEntry(big);
                entries.emplace_back();
            } else if (what == 3 && entries.size() > 1) {
                CBigFileTestPeer::DropLastEntry(big);
                entries.pop_back();
            } else {
                const size_t i = rng() % entries.size();
                const int64_t size = rng() % 4 == 0 ? 0 : rng() % 40;
                // Mostly where ChoosePlace would put them; now and then anywhere.
                const int64_t offset = rng() % 8 == 0 ? 16 + rng() % (fileSize - 15)
                                                      : CBigFileTestPeer::ChoosePlace(big, i, size);
                CBigFileTestPeer::SetExtent(big, i, offset, size);
                entries[i].offset = static_cast<int32_t>(offset);
                entries[i].size = static_cast<int32_t>(size);
                fileSize = std::max(fileSize, offset + size);
                CBigFileTestPeer::SetFileSize(big, static_cast<int32_t>(fileSize));
            }
            for (int ask = 0; ask < 3; ++ask) {
                const size_t index = rng() % entries.size();
                const int64_t size = rng() % 30;
                ASSERT_EQ(CBigFileTestPeer::ChoosePlace(big, index, size),
                          ReferencePlace(entries, fileSize, index, size))
                    << "round " << round << ", step " << step << ", index " << index << ", size "
                    << size;
            }
        }
    }
}

TEST(Placement, AgreesOnADirectoryLargeEnoughForTheRadixSort) {
    std::mt19937 rng(7);
    std::vector<BigEntry> entries(5000);
    int32_t at = 5000 * 40;
    for (BigEntry& e : entries) {
        e.offset = at;
        e.size = static_cast<int32_t>(rng() % 5000);
        at += e.size + static_cast<int32_t>(rng() % 50 == 0 ? rng() % 3000 : 0);
    }
    std::shuffle(entries.begin(), entries.end(), rng);  // directory order differs from file order
    CBigFile big;
    CBigFileTestPeer::SetLayout(big, entries, at);
    for (int64_t size : {0, 100, 1500, 2999, 100000}) {
        const size_t index = rng() % entries.size();
        EXPECT_EQ(CBigFileTestPeer::ChoosePlace(big, index, size),
                  ReferencePlace(entries, at, index, size))
            << index << " " << size;
    }
}

TEST(Placement, LargeOffsetsSortOnBothHalves) {
    // Offsets that differ only above 16 bits, or only below.
    CBigFile big;
    const std::vector<BigEntry> entries = {
        {0x20000, 0x10, "a"}, {0x10000, 0x10, "b"}, {0x10020, 0x30, "c"}, {0x30000, 0x08, "d"}};
    CBigFileTestPeer::SetLayout(big, entries, 0x30008);
    for (int64_t size : {0, 0x10, 0x11, 0xFFA0, 0x20000}) {
        for (size_t index = 0; index < entries.size(); ++index) {
            EXPECT_EQ(CBigFileTestPeer::ChoosePlace(big, index, size),
                      ReferencePlace(entries, 0x30008, index, size))
                << index << " " << size;
        }
    }
}

}  // namespace
