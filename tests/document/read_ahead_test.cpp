#include "document/read_ahead.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// The read-ahead window against its rule: every item comes in its turn with
// its own bytes, finished once; no more than 64 items per thread are read
// in flight, and past one per thread only while those hold under 2 MB a
// thread.

namespace {

TEST(ReadAhead, KeepsItsWindowAndGivesEachItemItsOwnBytes) {
    constexpr int64_t kBudgetPerThread = int64_t{2} << 20;
    for (const unsigned threads : {2u, 3u, 7u}) {
        for (const bool onWorkers : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, reading on workers " +
                         std::to_string(onWorkers));
            std::mt19937 rng(threads);
            std::vector<size_t> sizes;
            for (int i = 0; i < 300; ++i)
                sizes.push_back(rng() % 8 == 0 ? (1u << 20) + rng() % (3u << 20) : rng() % 40000);
            std::vector<int> finished(sizes.size(), 0);
            // Every tenth item reads itself; every seventh can't be read ahead.
            auto prepared = [](size_t i) { return i % 10 != 9 && i % 7 != 3; };
            size_t turn = 0;    // the item whose turn it is
            size_t readTo = 0;  // items below were read (on the batch's thread)
            CBigFile big;
            big.SetThreads(threads);
            ReadAhead::Plan plan;
            plan.kindOf = [&](size_t i) -> ReadAhead::Kind {
                if (i % 10 == 9) return std::nullopt;  // reads itself
                return CBigFile::Conversion::Keep;
            };
            plan.read = [&](size_t i, CBigFile::Prepared& ahead) {
                if (!onWorkers) {
                    EXPECT_GE(i, turn);  // an item whose turn passed is never read
                    // The window's rule, from what is in flight before this read.
                    EXPECT_LT(i, turn + 64 * threads);
                    int64_t held = 0;
                    for (size_t k = turn; k < readTo; ++k)
                        if (prepared(k)) held += static_cast<int64_t>(sizes[k]);
                    if (i >= turn + threads) {
                        EXPECT_LT(held, kBudgetPerThread * threads);
                    }
                    readTo = i + 1;
                }
                ahead.index = static_cast<int>(i);
                ahead.data.assign(sizes[i], static_cast<uint8_t>(i));
                ahead.read = i % 7 != 3;
                return ahead.read;
            };
            plan.readOnWorkers = onWorkers;
            plan.sizeOf = [&](size_t i) { return static_cast<int64_t>(sizes[i]); };
            plan.finish = [&](CBigFile::Conversion, CBigFile::Prepared& ahead) {
                ++finished[static_cast<size_t>(ahead.index)];
            };
            ReadAhead ahead(big, sizes.size(), plan);
            for (turn = 0; turn < sizes.size(); ++turn) {
                // Some turns go by without asking, as a skipped item's does.
                if (turn / 10 % 4 == 2) continue;
                CBigFile::Prepared* item = ahead.At(turn);
                ASSERT_EQ(item != nullptr && item->read, prepared(turn)) << turn;
                if (!prepared(turn)) continue;
                EXPECT_EQ(item->index, static_cast<int>(turn));
                EXPECT_EQ(item->data,
                          std::vector<uint8_t>(sizes[turn], static_cast<uint8_t>(turn)));
                EXPECT_LE(finished[turn], 1);
            }
        }
    }
}

}  // namespace
