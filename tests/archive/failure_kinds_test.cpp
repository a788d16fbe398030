/*
 * Runs a table of operations that each fail in one way on a fresh two-entry archive, a plain a.txt
 * and a compressed b.txt. For each it checks the returned kind and line, that the engine's
 * LastFailure holds the same, that FailureCount grew, and that the line equals the last error line
 * logged. A second test checks that successful operations leave the count at zero.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Every engine operation's failures, as values: the kind a caller branches
// on, and the line the log shows for it, which must be the operation's last
// error line word for word.

namespace {

// One failing operation with the kind and log line it must give.
struct Row {
    const char* label;
    // Runs the operation on `big` (opened on the archive in `dir`, unless
    // `open` is false) and gives back its result.
    std::function<Result(CBigFile& big, const TempDir& dir)> run;
    Failure kind;
    // The line, with {dir} for the folder (with its separator).
    std::string line;
    // Rows that test Open itself set this false, so the archive is not opened first.
    bool open = true;
};

// File("x") without its last character is the folder with its separator, e.g. "/t/x" gives "/t/";
// each {dir} is replaced with it.
std::string Expand(std::string text, const TempDir& dir) {
    const std::string folder = dir.File("x");
    const std::string prefix = folder.substr(0, folder.size() - 1);
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, prefix);
    return text;
}

// An empty vector if compression fails, which would make b.txt empty instead of compressed.
std::vector<uint8_t> Packed(std::vector<uint8_t> data) {
    return Compress10FB(data) ? data : std::vector<uint8_t>{};
}

// Built once and shared by every run of the test.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"open of a missing file",
         [](CBigFile& big, const TempDir& d) { return big.Open(d.File("none.big")); }, Failure::Io,
         "Can't open {dir}none.big for reading", false},
        {"open of what is no archive",
         [](CBigFile& big, const TempDir& d) {
             WriteBytes(d.File("junk.big"), Bytes("this is not an archive at all"));
             return big.Open(d.File("junk.big"));
         },
         Failure::Damaged, "{dir}junk.big has a invalid header", false},
        {"export of a name not there",
         [](CBigFile& big, const TempDir& d) { return big.Export("none.txt", d.File("o.txt")); },
         Failure::NotFound, "Can't export file, none.txt is not in {dir}a.big"},
        {"export of an index not there",
         [](CBigFile& big, const TempDir& d) { return big.ExportEntry(9, d.File("o.txt")); },
         Failure::NotFound, "9 is an illegal index. File has 2 entries"},
        {"export onto the archive itself",
         [](CBigFile& big, const TempDir& d) { return big.Export("a.txt", d.File("a.big")); },
         Failure::Refused, "Can't export a.txt to {dir}a.big - that is the open archive itself"},
        {"import of a missing file",
         [](CBigFile& big, const TempDir& d) {
             return big.ImportFile("n.txt", d.File("missing.txt"), false);
         },
         Failure::Io, "Can't open {dir}missing.txt for reading"},
        {"import under a name too long",
         [](CBigFile& big, const TempDir& d) {
             WriteBytes(d.File("f.txt"), Bytes("f"));
             return big.ImportFile(std::string(300, 'n'), d.File("f.txt"), false);
         },
         Failure::RefusedName,
         std::string(300, 'n') +
             " is longer than 258 characters and can't be a name in a BIG file"},
        {"rename onto a name taken",
         [](CBigFile& big, const TempDir&) { return big.RenameEntry(0, "B.TXT"); }, Failure::Exists,
         "Can't rename a.txt to B.TXT - file is already in bigfile"},
        {"rename to no name", [](CBigFile& big, const TempDir&) { return big.RenameEntry(0, ""); },
         Failure::RefusedName, "Invalid name specified for renaming a.txt"},
        {"delete of a name not there",
         [](CBigFile& big, const TempDir&) { return big.DeleteEntry("none.txt"); },
         Failure::NotFound, "Can't delete file, none.txt is not in {dir}a.big"},
        {"compress of a compressed entry",
         [](CBigFile& big, const TempDir&) { return big.CompressEntry("b.txt"); }, Failure::Refused,
         "b.txt is already compressed"},
        {"decompress of a plain entry",
         [](CBigFile& big, const TempDir&) { return big.DecompressEntry("a.txt"); },
         Failure::Refused, "a.txt is not compressed"},
        {"an edit of an archive opened to read",
         [](CBigFile& big, const TempDir& d) {
             // Reopened for reading only; a failed open returns its own result, which the checks
             // then see.
             big.Close();
             const Result opened = big.Open(d.File("a.big"), CBigFile::Access::Read);
             return opened ? big.DeleteEntry("a.txt") : opened;
         },
         Failure::Refused, "{dir}a.big is readonly and can't be modified"},
        {"a commit the disk refuses",
         [](CBigFile& big, const TempDir&) {
             // The rename gives Commit something to write; a failed rename is returned as it is.
             const Result renamed = big.RenameEntry(0, "c.txt");
             if (!renamed) return renamed;
             fileio::FailNth(fileio::Op::Write, 1, 1000);
             const Result committed = big.Commit();
             // Faults are cleared before returning so the checks run without injected failures.
             fileio::ClearFaults();
             return committed;
         },
         Failure::Io, "Can't write {dir}a.big-journal"},
        {"an archive another program edits",
         [](CBigFile& big, const TempDir& d) {
             CBigFile other;
             big.Close();
             // A zero lock wait makes the second open fail at once instead of waiting for the
             // other engine.
             other.SetLockWait(std::chrono::milliseconds(0));
             big.SetLockWait(std::chrono::milliseconds(0));
             if (!other.Open(d.File("a.big"), CBigFile::Access::Edit) ||
                 !other.RenameEntry(0, "c.txt"))
                 return Result{};
             return big.Open(d.File("a.big"), CBigFile::Access::Edit);
         },
         Failure::Locked, "{dir}a.big is in use by another program and can't be changed now"},
    };
    return rows;
}

TEST(FailureKinds, EachFailureIsItsKindWithTheLineTheLogShows) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.label);
        // Each row gets its own folder, archive, engine and log recorder, so rows can't affect
        // each other.
        TempDir dir;
        WriteBytes(dir.File("a.big"),
                   BuildArchive({{"a.txt", Bytes("plain text")},
                                 {"b.txt", Packed(Bytes(std::string(400, 'b')))}}));
        CBigFile big;
        LogRecorder log;
        big.log.AttachChild(&log);
        if (row.open) {
            ASSERT_TRUE(big.Open(dir.File("a.big")));
        }
        // Failures are counted from here, so failures during setup inside run still count.
        const size_t before = big.FailureCount();
        const Result failure = row.run(big, dir);
        ASSERT_GT(big.FailureCount(), before);
        EXPECT_EQ(FailureName(failure.kind), std::string(FailureName(row.kind)));
        EXPECT_EQ(failure.line, Expand(row.line, dir));
        // What the operation returned is what the engine kept.
        EXPECT_EQ(failure.kind, big.LastFailure().kind);
        EXPECT_EQ(failure.line, big.LastFailure().line);
        // The value and the log agree: the line is the last error line.
        std::string lastError;
        for (const auto& [level, text] : log.lines)
            if ((level & (LOG_ERROR | LOG_CRITICAL)) != 0) lastError = text;
        EXPECT_EQ(failure.line, lastError);
    }
}

// A success leaves the count alone: a caller that compares counts around an
// operation learns nothing false from one that worked.
TEST(FailureKinds, SuccessAddsNoFailure) {
    TempDir dir;
    // 500 identical bytes, plain, so both the rename and the compression are valid.
    WriteBytes(dir.File("a.big"), BuildArchive({{"a.txt", Bytes(std::string(500, 'p'))}}));
    CBigFile big;
    ASSERT_TRUE(big.Open(dir.File("a.big")));
    ASSERT_TRUE(big.RenameEntry(0, "b.txt"));
    ASSERT_TRUE(big.CompressEntry("b.txt"));
    ASSERT_TRUE(big.Commit());
    EXPECT_EQ(big.FailureCount(), 0u);
    EXPECT_TRUE(big.LastFailure().Ok());
}

}  // namespace
