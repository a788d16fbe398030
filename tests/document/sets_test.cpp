#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "disk/env.h"
#include "document/archive_compare.h"
#include "document/archive_set.h"
#include "document/entry_bytes.h"
#include "document/entry_search.h"
#include "document/name_groups.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// A set reordered at random against a plain model; searches and comparisons
// on one thread and on seven, over entries laid together and apart, up to a
// damaged entry: the same results, the same lines, the same failure.

namespace {

std::string Fold(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

TEST(NameGroups, GroupAndOrderNamesAsFoldedStringsDo) {
    std::mt19937 rng(29);
    static const char kChars[] = "aAbB/\\._\xE9\xC9";
    for (int round = 0; round < 50; ++round) {
        std::vector<std::string> names;
        for (size_t i = 0, n = rng() % 3000; i < n; ++i) {
            std::string name;
            for (size_t k = 0, len = rng() % 6; k < len; ++k) name += kChars[rng() % 10];
            names.push_back(name);
        }
        // Groups in the order their first names come, one per folded name
        // (bytes above 127 keep their case, as the games compare them).
        NameGroups groups(rng() % 2 ? names.size() : 0);
        std::map<std::string, uint32_t> model;
        for (const std::string& name : names) {
            const uint32_t expected =
                model.emplace(Fold(name), static_cast<uint32_t>(model.size())).first->second;
            ASSERT_EQ(groups.Add(name), expected) << name;
            ASSERT_TRUE(SameEntryName(groups.First(expected), name));
        }
        ASSERT_EQ(groups.Count(), model.size());
        const std::vector<std::string_view> views(names.begin(), names.end());
        const std::vector<size_t> order = InEntryNameOrder(views);
        ASSERT_EQ(order.size(), names.size());
        for (size_t k = 1; k < order.size(); ++k) {
            ASSERT_LE(Fold(names[order[k - 1]]), Fold(names[order[k]]));
            ASSERT_FALSE(EntryNameLess(names[order[k]], names[order[k - 1]]));
        }
    }
}

TEST(EntryRuns, CoverEveryItemInOrderWithinTheirBytes) {
    std::mt19937 rng(31);
    for (int round = 0; round < 200; ++round) {
        std::vector<StoredPlace> entries(rng() % 300);
        for (StoredPlace& e : entries)
            e.size = static_cast<int32_t>(rng() % 3 ? rng() % 5000 : rng() % 300000);
        const int64_t limit = 1 + rng() % 100000;
        size_t next = 0;
        for (const auto& [first, last] : RunsOf(entries, limit)) {
            ASSERT_EQ(first, next);
            ASSERT_LT(first, last);
            int64_t bytes = 0;
            for (size_t k = first; k < last; ++k) bytes += entries[k].size;
            // Within the limit, unless one entry alone is larger; and no
            // smaller than it could be: the next entry would not have fit.
            ASSERT_TRUE(bytes <= limit || last - first == 1);
            if (last < entries.size()) {
                ASSERT_GT(bytes + entries[last].size, limit);
            }
            next = last;
        }
        ASSERT_EQ(next, entries.size());
    }
}

TEST(ArchiveSet, ReorderedSetsWinAsAModelSays) {
    TempDir dir;
    std::mt19937 rng(17);
    static const char* const kNames[] = {"a\\x", "A/X", "b", "B", "c\\d\\e", "C/d/E", "f"};
    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> names;
    for (int k = 0; k < 6; ++k) {
        std::vector<BuildEntry> entries;
        names.emplace_back();
        for (size_t i = 0, n = rng() % 6; i < n; ++i) {
            entries.push_back({kNames[rng() % 7], Bytes("x")});
            names.back().push_back(entries.back().name);
        }
        paths.push_back(dir.File(std::to_string(k) + ".big"));
        WriteBytes(paths.back(), BuildArchive(entries));
    }
    LogRecorder log;
    ArchiveSet set;
    ASSERT_TRUE(set.Load(fileio::DefaultEnv(), paths, 7, log));
    std::vector<size_t> order = {0, 1, 2, 3, 4, 5};  // loaded archive at each place
    for (int round = 0; round < 200; ++round) {
        std::vector<size_t> moved = {0, 1, 2, 3, 4, 5};
        std::shuffle(moved.begin(), moved.end(), rng);
        set.Reorder(moved);
        std::vector<size_t> next;
        for (const size_t place : moved) next.push_back(order[place]);
        order = next;
        set.SetFirstWins(rng() % 2);
        for (size_t place = 0; place < 6; ++place)
            ASSERT_EQ(set.Archives()[place], paths[order[place]]);

        // The model: per folded name, each place's first entry, by place.
        std::map<std::string, std::vector<std::pair<size_t, int>>> model;
        for (size_t place = 0; place < 6; ++place) {
            std::map<std::string, bool> seen;
            const auto& held = names[order[place]];
            for (size_t i = 0; i < held.size(); ++i) {
                if (seen[Fold(held[i])]) continue;
                seen[Fold(held[i])] = true;
                model[Fold(held[i])].push_back({place, static_cast<int>(i)});
            }
        }
        const std::vector<size_t> all = set.InNameOrder(false);
        ASSERT_EQ(all.size(), model.size());
        size_t k = 0;
        for (auto [key, versions] : model) {
            if (!set.FirstWins()) std::reverse(versions.begin(), versions.end());
            const std::vector<ArchiveSet::Version> got = set.Versions(all[k++]);
            ASSERT_EQ(got.size(), versions.size()) << key;
            for (size_t v = 0; v < got.size(); ++v) {
                EXPECT_EQ(got[v].archive, versions[v].first) << key;
                EXPECT_EQ(got[v].index, versions[v].second) << key;
                EXPECT_EQ(Fold(set.Entry(got[v]).name), key);
            }
        }
    }
    // An archive that can't be read fails the load, which keeps nothing.
    paths.push_back(dir.File("missing.big"));
    EXPECT_EQ(set.Load(fileio::DefaultEnv(), paths, 2, log).kind, Failure::Io);
    EXPECT_EQ(set.NameCount(), 0u);
    EXPECT_TRUE(set.Archives().empty());
}

// Entries of text, some packed, one damaged: a stream that declares more
// than it holds.
std::vector<PlacedEntry> Entries(std::mt19937& rng) {
    std::vector<PlacedEntry> entries;
    for (int i = 0; i < 40; ++i) {
        std::string text;
        for (size_t n = rng() % 400; n > 0; --n)
            text += rng() % 9 ? "Armor = 5\n" : "MaxHealth = 3\n";
        std::vector<uint8_t> data(text.begin(), text.end());
        if (i == 25) {
            // A good stream that declares one byte more than it makes.
            data.assign(600, 'x');
            EXPECT_TRUE(Compress10FB(data));
            ++data[4];
        } else if (data.size() > 64 && rng() % 2) {
            EXPECT_TRUE(Compress10FB(data));
        }
        entries.push_back({"e" + std::to_string(i), 0, data});
    }
    return entries;
}

// The entries' data laid one after the other in directory order, or in the
// reverse order with gaps between, so that no run lies together.
std::vector<uint8_t> Laid(std::vector<PlacedEntry> entries, bool apart) {
    int32_t at = 4096;
    for (size_t k = 0; k < entries.size(); ++k) {
        PlacedEntry& e = entries[apart ? entries.size() - 1 - k : k];
        e.offset = at;
        at += static_cast<int32_t>(e.data.size()) + (apart ? 3000 : 0);
    }
    return LayoutArchive(entries, static_cast<size_t>(at));
}

TEST(SetsSearchAndCompare, AnyThreadsAndAnyLayoutGiveTheSameResultsAndFailure) {
    TempDir dir;
    std::mt19937 rng(23);
    const std::vector<PlacedEntry> entries = Entries(rng);
    const std::string a = dir.File("a.big"), b = dir.File("b.big");
    WriteBytes(a, Laid(entries, false));
    WriteBytes(b, Laid(entries, true));

    FindOptions options;
    options.ignoreCase = true;
    LogRecorder compiling;
    std::unique_ptr<EntrySearch> search;
    ASSERT_TRUE(EntrySearch::Make("maxhealth", options, compiling, search));
    auto run = [&](const std::string& path, unsigned threads) {
        LogRecorder log;
        std::vector<std::string> found;
        const Result result = search->SearchArchives(
            fileio::DefaultEnv(), {path}, threads, log, [&](const EntryFound& entry) {
                found.push_back(entry.name + ":" + std::to_string(entry.count));
                return true;
            });
        return std::make_tuple(result.line, found, log.Flat());
    };
    const auto first = run(a, 1);
    EXPECT_EQ(std::get<0>(first), "Error while decompressing e25");
    EXPECT_GT(std::get<1>(first).size(), 5u);
    for (const auto& [path, threads] :
         std::vector<std::pair<std::string, unsigned>>{{a, 7}, {b, 1}, {b, 7}}) {
        const auto other = run(path, threads);
        EXPECT_EQ(std::get<0>(other), std::get<0>(first)) << path << " " << threads;
        EXPECT_EQ(std::get<1>(other), std::get<1>(first)) << path << " " << threads;
        EXPECT_EQ(std::get<2>(other), std::get<2>(first)) << path << " " << threads;
    }
    // The layouts hold the same bytes: on either thread count, every entry
    // is the same, read in runs from one and one by one from the other (the
    // damaged one too: its stored bytes are equal, so it is never unpacked).
    for (const unsigned threads : {1u, 7u}) {
        LogRecorder log;
        std::vector<ComparedEntry> compared;
        const Result result = CompareArchives(fileio::DefaultEnv(), a, b, threads, log, compared);
        EXPECT_TRUE(result) << result.line;
        EXPECT_EQ(compared.size(), entries.size());
        for (const ComparedEntry& e : compared) EXPECT_EQ(e.status, EntryStatus::Same) << e.name;
    }
}

}  // namespace
