#include "threads/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The pipeline against its rule: every item comes in its turn with its own
// bytes, prepared once (on another thread than the batch's) and released
// once, the unstarted too; no more than 64 items per thread are started in
// flight, and past one per thread only while those hold under 2 MB a thread.

namespace {

TEST(Pipeline, KeepsItsWindowAndGivesEachItemItsOwnBytes) {
    constexpr int64_t kBudgetPerThread = int64_t{2} << 20;
    for (const unsigned threads : {2u, 3u, 7u}) {
        for (const bool readOnWorkers : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, reading on workers " +
                         std::to_string(readOnWorkers));
            std::mt19937 rng(threads);
            std::vector<size_t> sizes;
            for (int i = 0; i < 300; ++i)
                sizes.push_back(rng() % 8 == 0 ? (1u << 20) + rng() % (3u << 20) : rng() % 40000);
            // What the caller holds for each item: its bytes, and counts.
            std::vector<std::vector<uint8_t>> data(sizes.size());
            std::vector<std::atomic<int>> prepared(sizes.size());
            std::vector<int> started(sizes.size(), 0), released(sizes.size(), 0);
            // Every tenth item is left to its turn; every seventh can't be
            // read ahead.
            auto ahead = [](size_t i) { return i % 10 != 9 && i % 7 != 3; };
            const std::thread::id batch = std::this_thread::get_id();
            size_t turn = 0;     // the item whose turn it is
            size_t startTo = 0;  // items below were started
            {
                Pipeline pipeline(sizes.size(), threads,
                                  {.start = [&](size_t i) -> std::optional<int64_t> {
                                       EXPECT_GE(
                                           i, turn);  // an item whose turn passed is never started
                                       // The window's rule, from what is in flight before this
                                       // start.
                                       EXPECT_LT(i, turn + 64 * threads);
                                       int64_t held = 0;
                                       for (size_t k = turn; k < startTo; ++k)
                                           if (ahead(k)) held += static_cast<int64_t>(sizes[k]);
                                       if (i >= turn + threads) {
                                           EXPECT_LT(held, kBudgetPerThread * threads);
                                       }
                                       startTo = i + 1;
                                       if (i % 10 == 9 || (!readOnWorkers && i % 7 == 3))
                                           return std::nullopt;
                                       ++started[i];
                                       if (!readOnWorkers)
                                           data[i].assign(sizes[i], static_cast<uint8_t>(i));
                                       return static_cast<int64_t>(sizes[i]);
                                   },
                                   .prepare = [&](size_t i) -> int64_t {
                                       // The batch's thread only starts items.
                                       EXPECT_NE(std::this_thread::get_id(), batch);
                                       ++prepared[i];
                                       if (readOnWorkers && i % 7 != 3)
                                           data[i].assign(sizes[i], static_cast<uint8_t>(i));
                                       return static_cast<int64_t>(data[i].size());
                                   },
                                   .release =
                                       [&](size_t i) {
                                           ++released[i];
                                           data[i] = {};
                                       }});
                for (turn = 0; turn < sizes.size() - 20; ++turn) {
                    // Some turns go by without asking, as a skipped item's does.
                    if (turn / 10 % 4 == 2) continue;
                    const bool ready = pipeline.Wait(turn);
                    ASSERT_EQ(ready, started[turn] == 1) << turn;
                    if (!ready) continue;
                    EXPECT_EQ(prepared[turn].load(), 1);
                    EXPECT_EQ(data[turn].empty(), !ahead(turn));
                    if (ahead(turn)) {
                        EXPECT_EQ(data[turn],
                                  std::vector<uint8_t>(sizes[turn], static_cast<uint8_t>(turn)));
                    }
                }
                // The batch stops here: what was started after is released too.
            }
            for (size_t i = 0; i < sizes.size(); ++i) {
                // Each item the batch reached is released once, started or not.
                EXPECT_EQ(released[i], i < startTo ? 1 : 0) << i;
                EXPECT_LE(prepared[i].load(), started[i]) << i;
                EXPECT_TRUE(data[i].empty()) << i;
            }
        }
    }
}

// On one thread nothing runs ahead: each turn does its own work.
TEST(Pipeline, OneThreadStartsNothing) {
    int calls = 0;
    Pipeline pipeline(10, 1,
                      {.start = [&](size_t) -> std::optional<int64_t> { return ++calls; },
                       .prepare = [&](size_t) -> int64_t { return ++calls; },
                       .release = [&](size_t) { ++calls; }});
    for (size_t i = 0; i < 10; ++i) EXPECT_FALSE(pipeline.Wait(i));
    EXPECT_EQ(calls, 0);
}

}  // namespace
