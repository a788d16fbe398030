/*
 * Opens small archives built in memory and checks what the document reports about them: header
 * fields decoded from the stored bytes, the entry directory with its offsets and sizes, a verify
 * pass that logs each problem before its summary, and renames by index or by name that must leave
 * identical files. Each test reads the log through a recorder attached to the document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/big_format.h"
#include "document/commands.h"
#include "document/document.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// What info, list --json, verify and Properties read from the document.

namespace {

// Members are built in declaration order and destroyed in reverse, so the document, which holds
// the recorder as a log child, goes before the recorder does.
struct Fixture {
    Fixture() { doc.Log().AttachChild(&recorder); }
    TempDir dir;
    LogRecorder recorder;
    Document doc;
};

TEST(DocumentFacts, HeaderFieldsAreTheStoredBytesAndEntriesTheDirectory) {
    Fixture f;
    const std::vector<BuildEntry> entries = {{"x.txt", Bytes("hello")}, {"Y", Bytes("world!")}};
    const std::vector<uint8_t> bytes = BuildArchive(entries);
    const std::string file = f.dir.File("a.big");
    WriteBytes(file, bytes);
    ASSERT_TRUE(f.doc.Open(file, OpenMode::Read));
    const ArchiveFacts facts = f.doc.Describe();
    EXPECT_TRUE(facts.headerRead);
    // The archive size field is read little-endian and the header size field big-endian, each at
    // its fixed offset in the built bytes.
    EXPECT_EQ(facts.archiveSizeField,
              bigformat::ReadLE32(bytes.data() + bigformat::kArchiveSizeOffset));
    EXPECT_EQ(facts.entryCountField, 2);
    EXPECT_EQ(
        facts.headerSizeField,
        static_cast<int32_t>(bigformat::ReadBE32(bytes.data() + bigformat::kHeaderSizeOffset)));
    EXPECT_EQ(facts.fileLength, static_cast<int64_t>(bytes.size()));
    const std::vector<int32_t> offsets = BuiltOffsets(entries);
    ASSERT_EQ(f.doc.EntryCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const EntryInfo e = f.doc.Entry(i);
        EXPECT_EQ(e.name, entries[static_cast<size_t>(i)].name);
        EXPECT_EQ(e.offset, offsets[static_cast<size_t>(i)]);
        EXPECT_EQ(e.size, static_cast<int32_t>(entries[static_cast<size_t>(i)].data.size()));
    }
    // Lookup by name ignores case, so "y" finds "Y" at index 1; index 2, one past the end, gives
    // an entry with an empty name.
    EXPECT_EQ(f.doc.Find("y"), 1);
    EXPECT_EQ(f.doc.Entry(2).name, "");
    EXPECT_FALSE(WouldBeReadOnly(f.doc, file));
    f.doc.Close();
    EXPECT_EQ(f.doc.Describe().fileLength, 0);
}

TEST(DocumentFacts, VerifyCountsEachProblemWithItsLine) {
    Fixture f;
    const std::string file = f.dir.File("v.big");
    // Entry "one" covers bytes 64 to 73 and "two" starts at 68, inside it, which makes the single
    // problem expected.
    WriteBytes(file,
               LayoutArchive({{"one", 64, Bytes("0123456789")}, {"two", 68, Bytes("abcd")}}, 128));
    ASSERT_TRUE(f.doc.Open(file, OpenMode::Read));
    // Lines logged while opening are dropped so only the verify lines remain; the summary names
    // the display name it was given, not the file path.
    f.recorder.Clear();
    const VerifyReport report = Verify(f.doc, "shown.big");
    EXPECT_EQ(report.entries, 2u);
    EXPECT_EQ(report.problems, 1);
    EXPECT_EQ(f.recorder.Flat(),
              (std::vector<std::string>{"4:two overlaps one",
                                        "1:Verified shown.big: 2 entries, 1 problems"}));
}

TEST(DocumentFacts, RenameByIndexAndByNameAgree) {
    Fixture f;
    const std::vector<BuildEntry> entries = {{"a", Bytes("1")}, {"b", Bytes("2")}};
    for (const bool byName : {false, true}) {
        const std::string file = f.dir.File(byName ? "n.big" : "i.big");
        WriteBytes(file, BuildArchive(entries));
        ASSERT_TRUE(f.doc.Open(file, OpenMode::Edit));
        f.recorder.Clear();
        // "B" finds "b" by case-insensitive lookup; the UTF-8 new name is stored as 'c' followed
        // by the single byte 0xE9, while the second rename must fail and add exactly one log line.
        EXPECT_TRUE(byName ? RenameNamed(f.doc, "B", "c\xC3\xA9")
                           : RenameAt(f.doc, 1, "c\xC3\xA9"));
        EXPECT_EQ(f.doc.Entry(1).name, "c\xE9");
        EXPECT_FALSE(byName ? RenameNamed(f.doc, "a", "\xE2\x82\xAC\xE4\xB8\x80")
                            : RenameAt(f.doc, 0, "\xE2\x82\xAC\xE4\xB8\x80"));
        EXPECT_EQ(f.recorder.lines.size(), 1u);
        f.doc.Close();
    }
    // Both routes must write byte-identical archives.
    EXPECT_EQ(ReadBytes(f.dir.File("n.big")), ReadBytes(f.dir.File("i.big")));
}

}  // namespace
