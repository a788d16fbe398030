/*
 * Checks how CBigFile::Open reads an archive's 16-byte header and its directory of records, and
 * what one line and closed state each refusal leaves. Archives come from the support builders and
 * are then damaged at fixed offsets: a size at 4 read in either byte order, a big-endian count at
 * 8, another big-endian field at 12, and records from 16 on. Injected I/O faults make a chosen
 * open or read fail. ExpectRefused requires exactly one line and an object that is closed, empty
 * and read-only. Walk-mode opens are compared with full loads, and large directories are opened on
 * several thread counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "tests/support/fault_env.h"
#include "tests/support/open_archive.h"
#include "tests/support/stream_bytes.h"

using namespace bigformat;

namespace {

struct OpenTest : ::testing::Test, ArchiveFixture {
    // Clears injected I/O faults so that a failing test cannot leave them armed for the next one.
    ~OpenTest() override { fileio::ClearFaults(); }

    // Opening must fail with exactly this one line and leave nothing open.
    void ExpectRefused(const std::string& file, const std::string& line) {
        recorder.Clear();
        EXPECT_FALSE(big.Open(file));
        EXPECT_EQ(Lines(), std::vector<std::string>{line});
        EXPECT_FALSE(big.IsOpen());
        EXPECT_EQ(big.Path(), "");
        EXPECT_EQ(big.EntryCount(), 0);
        EXPECT_TRUE(big.IsReadOnly());
    }
};

TEST_F(OpenTest, NewlyCreatedEmptyArchiveOpens) {
    std::string file = WriteArchive("empty.big", {});
    ASSERT_TRUE(big.Open(file));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(big.IsOpen());
    EXPECT_EQ(big.EntryCount(), 0);
    EXPECT_EQ(big.Path(), file);
    // An archive without entries is just its 16-byte header.
    EXPECT_EQ(big.FileSize(), 16);
    EXPECT_FALSE(big.IsReadOnly());
    EXPECT_FALSE(big.IsModified());
}

TEST_F(OpenTest, LoadsDirectoryInRecordOrder) {
    std::vector<BuildEntry> entries = {
        {"data\\b.txt", Bytes("hello")}, {"a", {}}, {"ART\\x.tga", Bytes("0123456789")}};
    std::string file = WriteArchive("three.big", entries);
    ASSERT_TRUE(big.Open(file));
    ASSERT_EQ(big.EntryCount(), 3);
    std::vector<int32_t> offsets = BuiltOffsets(entries);
    // Records follow the header back to back, and each advances recordPos by RecordSize of its
    // name length; the first name, "data\\b.txt", takes RecordSize(10).
    int32_t recordPos = 16;
    for (int i = 0; i < 3; ++i) {
        const BigEntry& e = big.EntryAt(i);
        EXPECT_EQ(e.name, entries[i].name);
        EXPECT_EQ(e.offset, offsets[i]);
        EXPECT_EQ(e.size, static_cast<int32_t>(entries[i].data.size()));
        // Unpacked size stays 0 for data that are not a packed stream.
        EXPECT_EQ(e.unpackedSize, 0);
        EXPECT_EQ(e.recordPos, recordPos);
        recordPos += static_cast<int32_t>(RecordSize(entries[i].name.size()));
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(OpenTest, EveryHeaderRefusal) {
    ExpectRefused("", "4:Nullpointer error or no name specified");
    std::string missing = dir.File("missing.big");
    ExpectRefused(missing, "4:Can't open " + missing + " for reading");

    // Fifteen bytes, one short of a header, are reported as an invalid file rather than as an
    // invalid header.
    std::string shortFile = Write("short.big", std::vector<uint8_t>(15, 0));
    ExpectRefused(shortFile, "4:" + shortFile + " is an invalid BIG file");

    std::vector<uint8_t> good = BuildArchive({{"a", Bytes("12345")}});
    auto refusedAs = [&](const char* name, auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        std::string file = Write(name, bytes);
        ExpectRefused(file, "4:" + file + " has a invalid header");
    };
    // The magic is compared with its case.
    refusedAs("lower.big", [](auto& b) { b[0] = 'b', b[1] = 'i', b[2] = 'g', b[3] = 'f'; });
    refusedAs("magic.big", [](auto& b) { b[3] = 'G'; });
    // A little-endian size one byte above the file.
    refusedAs("size.big", [](auto& b) { WriteLE32(&b[4], static_cast<uint32_t>(b.size() + 1)); });
    // Neither reading matches and the swapped one exceeds the file.
    refusedAs("swapped.big", [](auto& b) { WriteLE32(&b[4], 0x50); });
    // The big-endian field at 12, one beyond the file size, is refused.
    refusedAs("hdr.big", [](auto& b) { WriteBE32(&b[12], static_cast<uint32_t>(b.size() + 1)); });
}

TEST_F(OpenTest, ArchiveSizeRules) {
    std::vector<uint8_t> bytes = BuildArchive({{"a", Bytes("12345")}});
    // Stored big-endian: accepted.
    WriteBE32(&bytes[4], static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(big.Open(Write("be.big", bytes)));
    // Smaller than the file when read big-endian: accepted.
    WriteBE32(&bytes[4], 17);
    // The bytes 00 00 00 11 read as 0x11000000 little-endian, beyond the file, but as 17
    // big-endian, below it; the archive is accepted.
    EXPECT_TRUE(big.Open(Write("small.big", bytes)));
    EXPECT_TRUE(Lines().empty());
    // Smaller little-endian: the swapped reading exceeds the file.
    WriteLE32(&bytes[4], 17);
    std::string file = Write("swap.big", bytes);
    // The bytes 11 00 00 00 give 17 little-endian, which does not match the file, and 0x11000000
    // big-endian, which exceeds it.
    EXPECT_FALSE(big.Open(file));
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:" + file + " has a invalid header"});
}

TEST_F(OpenTest, RecordRefusalsNameTheRecord) {
    std::vector<BuildEntry> entries = {{"first", Bytes("abc")}, {"second", Bytes("defgh")}};
    std::vector<uint8_t> good = BuildArchive(entries);
    // A refusal names the record's position; each record holds a big-endian offset at 0 and a size
    // at 4 from its start, followed by its name.
    const size_t second = 16 + RecordSize(5);  // where record 1 begins
    auto refused = [&](const char* name, auto change, const char* text, int index = 1) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        std::string file = Write(name, bytes);
        ExpectRefused(file, "4:Entry " + std::to_string(index) + " has a " + text + file);
    };
    const char* extent = "invalid offset/length description in ";
    // Offset 0, a size of 0xFFFFFFFF that reads as -1, an offset one past the file end, and a size
    // of 6 for the five bytes "defgh" each refuse entry 1 with the same line.
    refused(
        "zero.big", [&](auto& b) { WriteBE32(&b[second], 0); }, extent);
    refused(
        "neg.big", [&](auto& b) { WriteBE32(&b[second + 4], 0xFFFFFFFF); }, extent);
    refused(
        "past.big", [&](auto& b) { WriteBE32(&b[second], static_cast<uint32_t>(b.size() + 1)); },
        extent);
    refused(
        "long.big", [&](auto& b) { WriteBE32(&b[second + 4], 6); }, extent);
    // A third record would begin in the closing zero bytes: offset 0.
    refused(
        "count.big", [&](auto& b) { WriteBE32(&b[8], 3); }, extent, 2);
    // A record cut off by the end of the file.
    refused(
        "eof.big",
        [&](auto& b) {
            // Keeps the header and record 0 and adds only the first four bytes of record 1, its
            // offset, so that its size lies past the end.
            std::vector<uint8_t> cut(b.begin(), b.begin() + static_cast<long>(second));
            cut.insert(cut.end(), {0, 0, 0, 1});
            WriteBE32(&cut[second], 1);
            WriteBE32(&cut[16], 1);  // record 0 now points inside the shorter file
            WriteBE32(&cut[20], 0);
            // The header is rewritten to match the shorter file, so the header checks pass and
            // only record 1 is refused.
            WriteLE32(&cut[4], static_cast<uint32_t>(cut.size()));
            WriteBE32(&cut[12], 16);
            b = cut;
        },
        extent);

    // A size of zero right at the file's end is valid.
    std::vector<uint8_t> bytes = good;
    WriteBE32(&bytes[second], static_cast<uint32_t>(bytes.size()));
    WriteBE32(&bytes[second + 4], 0);
    recorder.Clear();
    ASSERT_TRUE(big.Open(Write("end.big", bytes)));
    EXPECT_EQ(big.EntryAt(1).size, 0);
    EXPECT_EQ(big.EntryAt(1).unpackedSize, 0);
}

TEST_F(OpenTest, NameLimitIs258Characters) {
    // 258 characters load; one more refuses the archive, naming the record's index.
    std::string name258(258, 'n');
    ASSERT_TRUE(big.Open(WriteArchive("ok.big", {{"x", {}}, {name258, Bytes("d")}})));
    EXPECT_EQ(big.EntryAt(1).name, name258);

    std::string file = WriteArchive("bad.big", {{"x", {}}, {name258 + "n", Bytes("d")}});
    ExpectRefused(file, "4:Entry 1 has a too long filename - can't process file " + file);

    // A name cut off by the end of the file counts the same.
    std::vector<uint8_t> cut = Bytes("BIGF");
    cut.resize(16, 0);
    WriteBE32(&cut[8], 1);
    WriteBE32(&cut[12], 16);
    // Offset 1 and size 0, then the name bytes "ab" as the last bytes of the file.
    std::vector<uint8_t> record = {0, 0, 0, 1, 0, 0, 0, 0, 'a', 'b'};
    cut.insert(cut.end(), record.begin(), record.end());
    WriteLE32(&cut[4], static_cast<uint32_t>(cut.size()));
    std::string cutFile = Write("cut.big", cut);
    ExpectRefused(cutFile, "4:Entry 0 has a too long filename - can't process file " + cutFile);
}

TEST_F(OpenTest, NegativeOrZeroCountReadsNoRecords) {
    std::vector<uint8_t> bytes = BuildArchive({{"a", Bytes("12345")}});
    // 0xFFFFFFF0 is -16 as a signed count; opening still succeeds.
    WriteBE32(&bytes[8], 0xFFFFFFF0);
    ASSERT_TRUE(big.Open(Write("neg.big", bytes)));
    EXPECT_EQ(big.EntryCount(), 0);
}

TEST_F(OpenTest, CompressionProbeNeedsEightBytes) {
    // Three entries: a nine-byte stream, its first seven bytes, and the same nine bytes with the
    // second byte changed. Only the first reports an unpacked size, 11.
    std::vector<uint8_t> stream = {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC};
    std::vector<uint8_t> seven = {0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00};
    std::vector<uint8_t> other = {0x10, 0xFA, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC};
    ASSERT_TRUE(big.Open(
        WriteArchive("probe.big", {{"packed", stream}, {"seven", seven}, {"other", other}})));
    EXPECT_EQ(big.EntryAt(0).unpackedSize, 11);
    EXPECT_EQ(big.EntryAt(1).unpackedSize, 0);
    EXPECT_EQ(big.EntryAt(2).unpackedSize, 0);
}

TEST_F(OpenTest, SecondOpenClosesTheFirst) {
    std::string a = WriteArchive("a.big", {{"one", Bytes("1")}});
    std::string b = WriteArchive("b.big", {{"two", Bytes("2")}, {"three", Bytes("3")}});
    ASSERT_TRUE(big.Open(a));
    ASSERT_TRUE(big.Open(b));
    EXPECT_EQ(big.Path(), b);
    EXPECT_EQ(big.EntryCount(), 2);
    // Names from the first archive are gone.
    EXPECT_EQ(big.GetEntry("one"), -1);
    // A failed open after a good one leaves the object closed.
    std::string bad = Write("bad.big", std::vector<uint8_t>(3, 0));
    ExpectRefused(bad, "4:" + bad + " is an invalid BIG file");
}

TEST_F(OpenTest, ReadOnlyWhenOnlyReadingIsAllowed) {
    std::string file = WriteArchive("ro.big", {{"a", Bytes("x")}});
    fileio::FailNth(fileio::Op::Open, 1);  // the "r+b" open
    ASSERT_TRUE(big.Open(file));
    // With the writable open refused, the archive still loads, read-only.
    EXPECT_TRUE(big.IsReadOnly());
    EXPECT_EQ(big.EntryCount(), 1);
    EXPECT_EQ(big.FileSize(), static_cast<int32_t>(ReadBytes(file).size()));
}

TEST_F(OpenTest, AFileThatOpensNeitherWayIsReported) {
    std::string file = WriteArchive("gone.big", {{"a", Bytes("x")}});
    fileio::FailNth(fileio::Op::Open, 1, 2);  // both "r+b" and "rb"
    ExpectRefused(file, "4:Can't open " + file + " for reading");
}

TEST_F(OpenTest, ReadErrorsAreFailuresNotSilence) {
    std::string file = WriteArchive("r.big", {{"a", Bytes("12345678")}, {"b", Bytes("x")}});
    // Each read of the open, made to fail in turn, refuses the archive.
    fileio::ClearFaults();
    ASSERT_TRUE(big.Open(file));
    int reads = fileio::CallCount(fileio::Op::Read);
    ASSERT_GE(reads, 3);
    for (int n = 1; n <= reads; ++n) {
        fileio::ClearFaults();
        // Fails only the n-th read; every position must give the same single line.
        fileio::FailNth(fileio::Op::Read, n);
        ExpectRefused(file, "4:Can't read " + file);
    }
}

TEST_F(OpenTest, FilesOf2GiBOrMoreAreRefused) {
    std::string file = dir.File("huge.big");
    {
        std::ofstream out(file, std::ios::binary);
        out << "BIGF";
    }
    std::error_code ec;
    // Exactly 2 GiB, 2^31 bytes.
    std::filesystem::resize_file(file, uint64_t{1} << 31, ec);  // sparse
    if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
    ExpectRefused(file, "4:" + file + " is 2 GB or larger and can't be a BIG file");
}

// A walk hands out, in directory order, exactly the entries a load holds:
// random directories whose data lie out of directory order, with streams,
// near-streams and entries too short to probe.
TEST_F(OpenTest, AWalkGivesWhatALoadHolds) {
    std::mt19937 rng(38);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<PlacedEntry> placed;
        const int count = pick(60);
        int32_t at = 16 + 27 * count + 260 * count;  // beyond any directory
        for (int i = 0; i < count; ++i) {
            // Up to 13 bytes, each filled with the entry's number.
            std::vector<uint8_t> data(static_cast<size_t>(pick(14)), static_cast<uint8_t>(i));
            // Half of the entries of five or more bytes begin with a header from the helper,
            // sometimes one byte short, to probe near-streams.
            if (data.size() >= 5 && pick(2) == 0) {
                const std::vector<uint8_t> head = ::Header(static_cast<size_t>(pick(1 << 24)));
                std::copy(head.begin(), head.end() - pick(2), data.begin());
            }
            placed.push_back({std::string(static_cast<size_t>(pick(259)), 'a' + pick(26)),
                              at + pick(3) * 20, data});
            at += 64;
        }
        // Shuffling the records leaves the data out of directory order.
        std::shuffle(placed.begin(), placed.end(), rng);
        const std::string file = Write("walk.big", LayoutArchive(placed, size_t(at) + 64));
        ASSERT_TRUE(big.Open(file, CBigFile::Access::Read));
        const std::vector<BigEntry> loaded = big.Entries();
        ASSERT_EQ(loaded.size(), placed.size());
        // A walk open loads no directory and is read-only; WalkEntries then reads the records and
        // hands each one to the callback.
        ASSERT_TRUE(big.Open(file, CBigFile::Access::Walk));
        EXPECT_EQ(big.EntryCount(), 0);
        EXPECT_TRUE(big.IsReadOnly());
        std::vector<BigEntry> walked;
        ASSERT_TRUE(big.WalkEntries([&](const BigEntry& e) { walked.push_back(e); }));
        ASSERT_EQ(walked.size(), loaded.size());
        for (size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(walked[i].name, loaded[i].name);
            EXPECT_EQ(walked[i].offset, loaded[i].offset);
            EXPECT_EQ(walked[i].size, loaded[i].size);
            EXPECT_EQ(walked[i].unpackedSize, loaded[i].unpackedSize);
            EXPECT_EQ(walked[i].recordPos, loaded[i].recordPos);
        }
        EXPECT_TRUE(Lines().empty());
    }
}

// Every read of a walk, made to fail in turn, ends it with the line an open
// gives; a record damaged after the open ends it with that record's line.
TEST_F(OpenTest, AWalkFailsAsAnOpenWould) {
    const std::vector<BuildEntry> entries = {
        {"a", Cat({::Header(40), Bytes("xyz")})}, {"b", Bytes("x")}, {"c", Bytes("12345678")}};
    const std::string file = WriteArchive("w.big", entries);
    ASSERT_TRUE(big.Open(file, CBigFile::Access::Walk));
    // Cleared so that the count covers only the walk's reads.
    fileio::ClearFaults();
    int visits = 0;
    ASSERT_TRUE(big.WalkEntries([&](const BigEntry&) { ++visits; }));
    ASSERT_EQ(visits, 3);
    const int reads = fileio::CallCount(fileio::Op::Read);
    ASSERT_GE(reads, 3);
    for (int n = 1; n <= reads; ++n) {
        SCOPED_TRACE(n);
        fileio::ClearFaults();
        fileio::FailNth(fileio::Op::Read, n);
        recorder.Clear();
        // The same open object is walked again after each failure.
        EXPECT_FALSE(big.WalkEntries([](const BigEntry&) {}));
        EXPECT_EQ(Lines(), std::vector<std::string>{"4:Can't read " + file});
    }
    fileio::ClearFaults();
#ifndef _WIN32  // Windows keeps the open file from being written
    std::vector<uint8_t> bytes = ReadBytes(file);
    // Damaged on disk after the walk open, so only the walk's own checks can see it.
    WriteBE32(&bytes[16 + RecordSize(1)], 0);  // entry 1's offset
    WriteBytes(file, bytes);
    recorder.Clear();
    visits = 0;
    EXPECT_FALSE(big.WalkEntries([&](const BigEntry&) { ++visits; }));
    EXPECT_EQ(visits, 0);  // handed out a few thousand at a time, once read whole
    EXPECT_EQ(Lines(), std::vector<std::string>{"4:Entry 1 has a invalid offset/length "
                                                "description in " +
                                                file});
#endif
}

}  // namespace

// The directory is read in blocks and its entries probed on the engine's
// threads: names that straddle the blocks come whole, and every entry's
// packing is found the same on one thread as on several.
TEST_F(OpenTest, LargeDirectoriesOpenTheSameOnAnyThreadCount) {
    std::mt19937 rng(5);
    std::vector<BuildEntry> entries;
    std::vector<int32_t> unpacked;
    for (int i = 0; i < 3000; ++i) {
        std::string name = std::to_string(i) + "_";
        // Each name starts with its number and an underscore, padded with one letter to a random
        // length below 259, so the directory holds names of many sizes.
        name.resize(std::max<size_t>(name.size(), rng() % 259), static_cast<char>('a' + i % 26));
        std::vector<uint8_t> data(rng() % 200, static_cast<uint8_t>('0' + i % 10));
        unpacked.push_back(0);
        // Every third entry with more than 20 bytes is packed and is expected to report its
        // original size; all others report 0.
        if (i % 3 == 0 && data.size() > 20) {
            unpacked.back() = static_cast<int32_t>(data.size());
            ASSERT_TRUE(Compress10FB(data));
        }
        entries.push_back({name, data});
    }
    const std::string file = WriteArchive("many.big", entries);
    for (const unsigned threads : {1u, 2u, 7u}) {
        // The same file opened on one, two and seven threads must load identical entries.
        big.SetThreads(threads);
        ASSERT_TRUE(big.Open(file));
        ASSERT_EQ(big.EntryCount(), 3000);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(big.EntryAt(i).name, entries[i].name) << threads << " threads";
            ASSERT_EQ(big.EntryAt(i).unpackedSize, unpacked[i]) << i << ", " << threads;
        }
        ASSERT_TRUE(big.Close());
    }
}
