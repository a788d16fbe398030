/*
 * Runs the document's batches on archives built fresh for each run and checks that each typed
 * BatchReport agrees with the log lines recorded during that run. Random archives from 60 seeds
 * compare RunAt by index with Run by the same names, add names that are not in the archive, and
 * run extraction twice with Existing::Keep. A progress callback that stops a batch part way shows
 * the report holds only the items reached.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "document/commands.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// The batches' typed reports against the lines they wrote, and the window's
// by-index wrappers against the command line's by-name ones.

namespace {

using Outcome = ItemReport::Outcome;

// One run's result: the report, the (level, text) log lines recorded, and the archive's bytes
// after the close.
struct BatchRun {
    BatchReport report;
    std::vector<std::pair<int, std::string>> lines;
    std::vector<uint8_t> bytes;
};

// A random archive: some entries plain, some packed, names with case twins.
std::vector<BuildEntry> RandomEntries(std::mt19937& rng) {
    // Names include case twins ("a.txt"/"A.TXT", "d"/"D"); each is kept two times in three and
    // holds 20 to 219 bytes of one letter, packed half the time.
    const char* kNames[] = {"a.txt", "A.TXT", "b.ini", "dir\\c.bin", "d", "D", "e.tga"};
    std::vector<BuildEntry> entries;
    for (const char* name : kNames) {
        if (rng() % 3 == 0) continue;
        std::vector<uint8_t> data(20 + rng() % 200, static_cast<uint8_t>('a' + rng() % 3));
        if (rng() % 2 == 0) Compress10FB(data);
        entries.push_back({name, data});
    }
    return entries;
}

BatchRun RunBatch(const std::string& file, const std::vector<BuildEntry>& entries,
                  const std::function<BatchReport(DocumentBatches&)>& batch) {
    // Every run rewrites the file from the same entries, so two runs start from equal bytes and
    // their results can be compared byte for byte.
    WriteBytes(file, BuildArchive(entries));
    Document doc;
    LogRecorder recorder;
    // The recorder is attached before Open, so the open's own lines are recorded too.
    doc.Log().AttachChild(&recorder);
    DocumentBatches batches(doc);
    EXPECT_TRUE(doc.Open(file, OpenMode::Edit));
    BatchRun run;
    run.report = batch(batches);
    // Closing before reading the bytes means the comparison sees what the close leaves on disk.
    doc.Close();
    run.lines = recorder.lines;
    run.bytes = ReadBytes(file);
    return run;
}

// The report says what the lines say: the final count, each item's line
// among them in order, a failure line behind every failed item.
void ExpectReportMatchesLines(const BatchRun& run, const char* past) {
    const BatchReport& r = run.report;
    ASSERT_FALSE(run.lines.empty());
    // E.g. "Finished - successfully deleted 2 of 3 files".
    char final[96];
    std::snprintf(final, sizeof final, "Finished - successfully %s %i of %i files", past,
                  r.succeeded, r.attempted);
    EXPECT_EQ(run.lines.back().second, final);
    EXPECT_EQ(static_cast<int>(r.items.size()), r.attempted);
    int done = 0, skipped = 0;
    size_t at = 0;
    for (const ItemReport& item : r.items) {
        done += item.outcome == Outcome::Done;
        skipped += item.outcome == Outcome::Skipped;
        while (at < run.lines.size() && run.lines[at].second != item.line) ++at;
        ASSERT_LT(at, run.lines.size()) << item.name << ": " << item.line;
        // A line is a failure line when its level has the LOG_ERROR or LOG_CRITICAL bit.
        const bool failureLine = (run.lines[at].first & (LOG_ERROR | LOG_CRITICAL)) != 0;
        EXPECT_EQ(failureLine, item.outcome == Outcome::Failed) << item.name << ": " << item.line;
        // A failed item carries its kind as a value; nothing else carries one.
        EXPECT_EQ(item.failure != Failure::None, item.outcome == Outcome::Failed) << item.name;
    }
    EXPECT_EQ(done, r.succeeded);
    EXPECT_EQ(skipped, r.skipped);
    // Each failure says why once, and nothing else fails aloud.
    const auto failures = std::count_if(run.lines.begin(), run.lines.end(), [](const auto& line) {
        return (line.first & (LOG_ERROR | LOG_CRITICAL)) != 0;
    });
    // E.g. 5 attempted, 2 done and 1 skipped require exactly 2 failure lines in the whole log.
    EXPECT_EQ(failures, r.attempted - r.succeeded - r.skipped);
}

TEST(BatchReport, OutcomesAndCountsAreWhatTheLinesSayAndByIndexEqualsByName) {
    TempDir dir;
    const BatchKind kKinds[] = {BatchKind::Delete, BatchKind::Compress, BatchKind::Decompress};
    const char* kPast[] = {"deleted", "compressed", "decompressed"};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::vector<BuildEntry> entries = RandomEntries(rng);
        // kPast is indexed by kind minus 1, so Delete, Compress and Decompress map to "deleted",
        // "compressed" and "decompressed".
        const BatchKind kind = kKinds[rng() % 3];
        // Distinct entries by index and by their exact names, plus names
        // that are not there for the by-name run alone.
        std::vector<int> indices;
        std::vector<std::string> names;
        // Each chosen index brings its exact name, so both runs select the same entries.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (rng() % 2 == 0) continue;
            indices.push_back(static_cast<int>(i));
            names.push_back(entries[i].name);
        }
        const BatchRun byIndex = RunBatch(
            dir.File("r.big"), entries, [&](DocumentBatches& b) { return b.RunAt(kind, indices); });
        const BatchRun byName = RunBatch(dir.File("r.big"), entries,
                                         [&](DocumentBatches& b) { return b.Run(kind, names); });
        const char* past = kPast[static_cast<int>(kind) - 1];
        ExpectReportMatchesLines(byIndex, past);
        ExpectReportMatchesLines(byName, past);
        // Equal selections must log the same lines and leave the same archive bytes.
        EXPECT_EQ(byIndex.lines, byName.lines);
        EXPECT_EQ(byIndex.bytes, byName.bytes);
        ASSERT_EQ(byIndex.report.items.size(), byName.report.items.size());
        for (size_t i = 0; i < byName.report.items.size(); ++i) {
            EXPECT_EQ(byIndex.report.items[i].outcome, byName.report.items[i].outcome);
            EXPECT_EQ(byIndex.report.items[i].line, byName.report.items[i].line);
        }

        std::vector<std::string> withMissing = names;
        // The second insert draws from names.size() + 2 because the first insert already grew the
        // list by one; a missing name and an empty name must still give a report that matches the
        // lines.
        withMissing.insert(withMissing.begin() + static_cast<long>(rng() % (names.size() + 1)),
                           "missing" + std::to_string(seed));
        withMissing.insert(withMissing.begin() + static_cast<long>(rng() % (names.size() + 2)), "");
        ExpectReportMatchesLines(
            RunBatch(dir.File("m.big"), entries,
                     [&](DocumentBatches& b) { return b.Run(kind, withMissing); }),
            past);

        // Extract with some files there already: skipped, and the rest done.
        const std::string out = dir.File("out" + std::to_string(seed));
        std::vector<int> all(entries.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        // The first extraction writes the chosen entries; the second asks for all with
        // Existing::Keep, so each file the first wrote is skipped.
        const BatchRun first = RunBatch(dir.File("x.big"), entries, [&](DocumentBatches& b) {
            return b.Extract(indices, out);
        });
        ExpectReportMatchesLines(first, "extracted");
        const BatchRun second = RunBatch(dir.File("x.big"), entries, [&](DocumentBatches& b) {
            return b.Extract(all, out, Existing::Keep);
        });
        ExpectReportMatchesLines(second, "extracted");
        EXPECT_EQ(second.report.skipped, first.report.succeeded);
    }
}

TEST(BatchReport, StoppedBatchReportsOnlyTheItemsItCameTo) {
    TempDir dir;
    const std::vector<BuildEntry> entries = {
        {"a", Bytes("one")}, {"b", Bytes("two")}, {"c", Bytes("three")}};
    for (const BatchKind kind : {BatchKind::Delete, BatchKind::Decompress}) {
        const BatchRun run = RunBatch(dir.File("s.big"), entries, [&](DocumentBatches& b) {
            // The callback returns false once two items are done, so the third item is never
            // attempted.
            b.SetProgress([](size_t done, size_t, const std::string&) { return done < 2; });
            return b.RunAt(kind, {0, 1, 2});
        });
        EXPECT_EQ(run.report.attempted, 2);
        ASSERT_EQ(run.report.items.size(), 2u);
        EXPECT_EQ(run.report.items[1].name, "b");
    }
}

}  // namespace
