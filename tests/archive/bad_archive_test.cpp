#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "paths/entry_path.h"
#include "tests/support/byte_compare.h"
#include "tests/support/open_archive.h"
#include "tests/support/stream_bytes.h"

// A catalogue of damaged and hostile archives, each made from code in a
// temporary folder. Every case checks the exact lines, the engine's state
// afterwards and that nothing on disk changed beyond what the case allows.

using bigformat::AlignUp;
using bigformat::EncodeHeader;
using bigformat::EncodeRecord;
using bigformat::kDirectoryEndSize;
using bigformat::kHeaderSize;
using bigformat::ReadBE32;
using bigformat::RecordSize;
using bigformat::WriteBE32;

namespace {

namespace fs = std::filesystem;
using Bytes8 = std::vector<uint8_t>;
using Text = std::vector<std::string>;

// What a file below the temporary folder holds (folders: a name ending in
// '/'). Files larger than kHead, the sparse ones, count by length and head.
struct FileState {
    static constexpr uintmax_t kHead = 1 << 20;
    uintmax_t size = 0;
    Bytes8 head;
    bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

FileState StateOf(const Bytes8& bytes) {
    return {bytes.size(), bytes};
}

Snapshot Take(const fs::path& root) {
    Snapshot all;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).generic_string();
        if (e.is_directory()) {
            all[name + "/"] = {};
            continue;
        }
        FileState& s = all[name];
        s.size = e.file_size();
        s.head.resize(static_cast<size_t>(std::min(s.size, FileState::kHead)));
        std::ifstream in(e.path(), std::ios::binary);
        in.read(reinterpret_cast<char*>(s.head.data()),
                static_cast<std::streamsize>(s.head.size()));
    }
    return all;
}

// A header declaring `count` records, then `rest`; the archive-size field
// holds the file's length and the header-size field 16.
Bytes8 Raw(uint32_t count, const Bytes8& rest) {
    Bytes8 b(kHeaderSize, 0);
    b.insert(b.end(), rest.begin(), rest.end());
    EncodeHeader(b.data(), static_cast<int32_t>(b.size()), static_cast<int32_t>(count),
                 static_cast<int32_t>(kHeaderSize));
    return b;
}

Bytes8 Record(uint32_t offset, uint32_t size, const std::string& name) {
    const std::string r =
        EncodeRecord(static_cast<int32_t>(offset), static_cast<int32_t>(size), name);
    return {r.begin(), r.end()};
}

// Two entries, "first" (3 bytes) and "second" (5 bytes), with record 1's
// fixed part changed by `change`.
Bytes8 SecondRecord(const std::function<void(Bytes8&, size_t at)>& change) {
    Bytes8 b = BuildArchive({{"first", Bytes("abc")}, {"second", Bytes("defgh")}});
    change(b, kHeaderSize + RecordSize(5));
    return b;
}

void Put32(Bytes8& b, size_t at, uint32_t v) {
    WriteBE32(&b[at], v);
}

Bytes8 Packed(Bytes8 bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

struct BadArchiveTest : ::testing::Test, ArchiveFixture {
    // A failed open leaves nothing behind in the engine.
    void ExpectClosed() {
        EXPECT_FALSE(big.HasOpenArchive());
        EXPECT_EQ(big.Path(), "");
        EXPECT_EQ(big.PackedPath(), "");
        EXPECT_EQ(big.EntryCount(), 0);
        EXPECT_TRUE(big.Entries().empty());
        EXPECT_TRUE(big.IsReadOnly());
    }
    // Opening `file` must fail with exactly `lines` ("%F": the file, "%W":
    // a packed file's working copy) and leave the folder as `expectedAfter`.
    void ExpectRefused(const std::string& file, Text lines, const Snapshot& expectedAfter) {
        for (std::string& line : lines) {
            for (const auto& [code, name] : {std::pair{"%F", file}, {"%W", dir.File("~data.big")}})
                if (const size_t at = line.find(code); at != std::string::npos)
                    line.replace(at, 2, name);
        }
        // Opened to walk, the directory is checked just the same.
        for (const auto access : {CBigFile::Access::EditOrRead, CBigFile::Access::Walk}) {
            const Snapshot before = Take(dir.Path());
            recorder.Clear();
            EXPECT_FALSE(big.Open(file, access));
            EXPECT_EQ(Lines(), lines);
            ExpectClosed();
            EXPECT_EQ(Take(dir.Path()), expectedAfter);
            for (const auto& [name, state] : Take(dir.Path()))  // what it kept, for the next
                if (!before.count(name)) fs::remove(dir.File(name));
        }
    }
    void ExpectRefused(const std::string& file, const std::string& line) {
        ExpectRefused(file, Text{line}, Take(dir.Path()));
    }
};

// Plain archives that must not open: the bytes and the one line they get.
TEST_F(BadArchiveTest, RefusedArchivesGetTheirLineAndStayUntouched) {
    auto extent = [](int i) {
        return "4:Entry " + std::to_string(i) + " has a invalid offset/length description in %F";
    };
    auto tooLong = [](int i) {
        return "4:Entry " + std::to_string(i) + " has a too long filename - can't process file %F";
    };
    // Header and 1000 well-formed empty records, then the end of the file.
    Bytes8 thousand;
    for (int i = 0; i < 1000; ++i) {
        const Bytes8 r = Record(1, 0, "");
        thousand.insert(thousand.end(), r.begin(), r.end());
    }
    const struct {
        const char* name;
        Bytes8 bytes;
        std::string line;
    } kCases[] = {
        {"empty file", {}, "4:%F is an invalid BIG file"},
        {"one byte", {'B'}, "4:%F is an invalid BIG file"},
        {"15 bytes of header", Slice(Raw(0, {}), 0, 15), "4:%F is an invalid BIG file"},
        {"record cut in its fixed part", Raw(2, Cat({Record(1, 0, "a"), {0, 0, 0, 1}})), extent(1)},
        {"name cut by the end of the file",
         Raw(1, Cat({Slice(Record(1, 0, ""), 0, 8), Bytes("na")})), tooLong(0)},
        {"end of the file where the name begins", Raw(1, Slice(Record(1, 0, ""), 0, 8)),
         tooLong(0)},
        {"259-byte name", Raw(1, Record(1, 0, std::string(259, 'n'))), tooLong(0)},
        {"262 bytes without a NUL", Raw(1, Cat({Slice(Record(1, 0, ""), 0, 8), Bytes8(262, 'n')})),
         tooLong(0)},
        {"entry data past the end", SecondRecord([](Bytes8& b, size_t at) { Put32(b, at + 4, 6); }),
         extent(1)},
        {"offset 0", SecondRecord([](Bytes8& b, size_t at) { Put32(b, at, 0); }), extent(1)},
        {"offset past the end",
         SecondRecord([](Bytes8& b, size_t at) { Put32(b, at, uint32_t(b.size() + 1)); }),
         extent(1)},
        {"offset plus size past the end",
         SecondRecord([](Bytes8& b, size_t at) { Put32(b, at, uint32_t(b.size() - 4)); }),
         extent(1)},
        {"negative size", SecondRecord([](Bytes8& b, size_t at) { Put32(b, at + 4, 0xFFFFFFFF); }),
         extent(1)},
        {"negative offset", SecondRecord([](Bytes8& b, size_t at) { Put32(b, at, 0x80000000); }),
         extent(1)},
        // The sum would wrap in 32 bits.
        {"size near 2^31", SecondRecord([](Bytes8& b, size_t at) { Put32(b, at + 4, 0x7FFFFFFF); }),
         extent(1)},
        // Must stop at the end of the file at once: no huge reservation, no
        // two billion rounds.
        {"count 0x7FFFFFFF", Raw(0x7FFFFFFF, thousand), extent(1000)},
        {"count 0x7FFFFFFF, no records", Raw(0x7FFFFFFF, Bytes8(16, 0)), extent(0)},
        {"lower-case magic", Cat({Bytes("bigf"), Slice(Raw(0, {}), 4, 12)}),
         "4:%F has a invalid header"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(Write("bad.big", c.bytes), c.line);
        fs::remove(dir.File("bad.big"));
    }
}

// Damage the reader accepts: it checks each record alone, not how records
// lie against each other or against the directory.
TEST_F(BadArchiveTest, OddButReadableArchivesOpenAndExportTheirBytes) {
    const int32_t dataAt = BuiltOffsets({{"first", {}}, {"second", {}}})[0];
    const struct {
        const char* name;
        Bytes8 bytes;
        int entries;
    } kCases[] = {
        {"count 0 with records behind", Raw(0, Record(17, 0, "x")), 0},
        {"count -1", SecondRecord([](Bytes8& b, size_t) { Put32(b, 8, 0xFFFFFFFF); }), 0},
        {"count INT32_MIN", SecondRecord([](Bytes8& b, size_t) { Put32(b, 8, 0x80000000); }), 0},
        {"count 1 of 2", SecondRecord([](Bytes8& b, size_t) { Put32(b, 8, 1); }), 1},
        {"entries overlap each other",
         SecondRecord([&](Bytes8& b, size_t at) { Put32(b, at, uint32_t(dataAt + 1)); }), 2},
        {"entry covers header and directory",
         SecondRecord([&](Bytes8& b, size_t at) { Put32(b, at, 1), Put32(b, at + 4, 40); }), 2},
        {"same offset twice", SecondRecord([&](Bytes8& b, size_t at) { Put32(b, at, dataAt); }), 2},
        {"empty entry at the very end", SecondRecord([](Bytes8& b, size_t at) {
             Put32(b, at, uint32_t(b.size())), Put32(b, at + 4, 0);
         }),
         2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("odd.big", c.bytes);
        Snapshot expected = Take(dir.Path());
        recorder.Clear();
        ASSERT_TRUE(big.Open(file));
        ASSERT_EQ(big.EntryCount(), c.entries);
        Text lines;
        for (int i = 0; i < c.entries; ++i) {
            const BigEntry e = big.EntryAt(i);
            const std::string out = "out" + std::to_string(i);
            EXPECT_TRUE(big.ExportEntry(i, dir.File(out)));
            const Bytes8 stored = Slice(c.bytes, size_t(e.offset), size_t(e.size));
            EXPECT_TRUE(SameBytes(ReadBytes(dir.File(out)), stored)) << e.name;
            if (e.size == 0) lines.push_back("2:" + e.name + " is an empty file");
            expected[out] = StateOf(stored);
        }
        EXPECT_EQ(Lines(), lines);
        big.Close();
        EXPECT_EQ(Take(dir.Path()), expected);
        for (int i = 0; i < c.entries; ++i) fs::remove(dir.File("out" + std::to_string(i)));
    }
}

// 10FB entries the decoder must refuse: the archive opens, export fails with
// its line and leaves the destination empty.
TEST_F(BadArchiveTest, DamagedEntryStreamsFailExportOnly) {
    const Bytes8 kLong = Cat({Header(300), {0xFB}, Bytes8(112, 'l'), {0x1D, 200}, Bytes8(150, 0)});
    const struct {
        const char* name;
        Bytes8 stream;
    } kCases[] = {
        {"output too short", Cat({Header(12), {0x1D, 0x00, 'a', 0xFC}})},
        {"output too long", Cat({Header(10), {0x1D, 0x00, 'a', 0xFC}})},
        {"copy before the start", Cat({Header(11), {0x1D, 0x01, 'a', 0xFC}})},
        {"copy before the start, long stream", kLong},
        {"literals past the input end", Cat({Header(4), {0xE0, 'a', 'b'}})},
        {"end literals past the input end", Cat({Header(3), {0xFF, 'a', 'b'}})},
        {"long command cut off", Cat({Header(9), {0xE0, 'a', 'b', 'c', 'd', 0xC0, 0x00}})},
        {"medium command cut off", Cat({Header(9), {0xE0, 'a', 'b', 'c', 'd', 0x80}})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes8 refused = c.stream;
        ASSERT_FALSE(Decompress10FB(refused));
        const std::string file =
            WriteArchive("e.big", {{"good.txt", Bytes("ok")}, {"bad", c.stream}});
        Snapshot expected = Take(dir.Path());
        ASSERT_TRUE(big.Open(file));
        ASSERT_EQ(big.EntryAt(1).unpackedSize, Get10FBSize(c.stream.data(), c.stream.size()));
        recorder.Clear();
        EXPECT_FALSE(big.Export("bad", dir.File("bad.out")));
        EXPECT_EQ(Lines(), (Text{"1:bad was compressed and will be written uncompressed",
                                 "4:Error while decompressing bad"}));
        EXPECT_TRUE(big.HasOpenArchive());
        big.Close();
        expected["bad.out"] = StateOf({});  // created empty, closed, never half written
        EXPECT_EQ(Take(dir.Path()), expected);
        fs::remove(dir.File("bad.out"));
    }

    // A declared size of 0 makes no compressed entry: its bytes go out as
    // they are stored, although the decoder refuses them.
    const Bytes8 zero = Cat({Header(0), {0xFC, 0, 0}});
    Bytes8 copy = zero;
    ASSERT_FALSE(Decompress10FB(copy));
    ASSERT_TRUE(big.Open(WriteArchive("z.big", {{"zero", zero}})));
    EXPECT_EQ(big.EntryAt(0).unpackedSize, 0);
    recorder.Clear();
    EXPECT_TRUE(big.Export("zero", dir.File("zero.out")));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ReadBytes(dir.File("zero.out")), zero);
}

// A packed archive that can't be unpacked (or unpacks to no archive) is
// refused naming the working copy; the packed file stays as it was and the
// working copy stays beside it, empty when nothing could be unpacked.
TEST_F(BadArchiveTest, DamagedPackedArchives) {
    const Bytes8 inner = BuildArchive({{"a.txt", Bytes("first entry")}});
    const Bytes8 good = Packed(inner);
    Bytes8 bigger = good, smaller = good;
    bigger[4] = static_cast<uint8_t>(bigger[4] + 1);
    smaller[4] = static_cast<uint8_t>(smaller[4] - 1);
    Bytes8 badHeader = inner;
    badHeader[0] = 'b';
    const Bytes8 badRecord = SecondRecord([](Bytes8& b, size_t at) { Put32(b, at, 0); });
    const std::string kUnpack = "4:Error while decompressing %W";
    const struct {
        const char* name;
        Bytes8 packed;
        std::string line;
        Bytes8 copy;  // what the working copy holds afterwards
    } kCases[] = {
        {"declared size too large", bigger, kUnpack, {}},
        {"declared size too small", smaller, kUnpack, {}},
        {"declared size 0", Cat({Header(0), Bytes8(11, 0xFC)}), kUnpack, {}},
        {"bad copy", Cat({Header(20), {0x1D, 5, 'a', 0xFC}, Bytes8(8, 0)}), kUnpack, {}},
        {"stream cut off", Slice(good, 0, good.size() - 4), kUnpack, {}},
        {"unpacks to 15 bytes", Packed(Bytes("fifteen chars!!")), kUnpack, {}},
        {"unpacks to a bad header", Packed(badHeader), "4:%W has a invalid header", badHeader},
        {"unpacks to a bad record", Packed(badRecord),
         "4:Entry 1 has a invalid offset/length description in %W", badRecord},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("data.big", c.packed);
        Snapshot expected = Take(dir.Path());
        // A copy that unpacked is kept for what can be saved from it; an
        // empty one goes.
        if (!c.copy.empty()) expected["~data.big"] = StateOf(c.copy);
        Text lines{c.line};
        // What unpacks is announced before it is read.
        if (!c.copy.empty())
            lines.insert(lines.begin(), "1:%F is packed and will be unpacked to %W");
        ExpectRefused(file, lines, expected);
        fs::remove(dir.File("~data.big"));
    }
}

// A folder is no file: neither an archive to open nor a file to import.
TEST_F(BadArchiveTest, AFolderIsNoArchive) {
    const std::string folder = dir.File("folder.big");
    fs::create_directory(folder);
    ExpectRefused(folder, "4:Can't open %F for reading");

    const std::string file = WriteArchive("a.big", {{"a", Bytes("12345")}});
    const Snapshot before = Take(dir.Path());
    ASSERT_TRUE(big.Open(file));
    recorder.Clear();
    EXPECT_FALSE(big.ImportFile("folder", folder, false));
    EXPECT_EQ(Lines(), Text{"4:Can't open " + folder + " for reading"});
    EXPECT_EQ(big.EntryCount(), 1);
    big.Close();
    EXPECT_EQ(Take(dir.Path()), before);
}

TEST_F(BadArchiveTest, FilesOf2GiBOrMoreAreRefusedUnread) {
    for (const uintmax_t size :
         {uintmax_t{1} << 31, (uintmax_t{1} << 31) + 17, uintmax_t{3} << 30}) {
        SCOPED_TRACE(size);
        const std::string file = WriteArchive("huge.big", {{"a", Bytes("12345")}});
        std::error_code ec;
        fs::resize_file(file, size, ec);  // sparse
        if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
        ExpectRefused(file, "4:%F is 2 GB or larger and can't be a BIG file");
        fs::remove(file);
    }
}

// Names that would leave the export folder are refused where an entry name
// becomes a path; the rest land inside it. Driven as the command line's
// extract drives it: the name checked, its subfolders made, the entry exported.
TEST_F(BadArchiveTest, EntryNamesNeverLeaveTheExportFolder) {
    const std::string absolute = dir.Path().generic_string() + "/abs";
    const struct {
        std::string name;
        std::string lands;  // the file below out/, "" when refused, "-" when it can't be made
    } kCases[] = {
        {"..", ""},        {"..\\x", ""},    {"a\\..\\..\\x", ""}, {"a/../x", ""}, {"x\\..", ""},
        {"\\x", ""},       {"/x", ""},       {absolute, ""},       {"C:\\x", ""},  {"C:x", ""},
        {"c:", ""},        {"", ""},         {"a\\\\b", "a/b"},    {"...", "..."}, {"a..b", "a..b"},
        {".\\dot", "dot"}, {"\x01", "\x01"}, {"t\tab", "t\tab"},   {"dir\\", "-"},
    };
    std::vector<BuildEntry> entries;
    for (const auto& c : kCases) entries.push_back({c.name, Bytes("data of " + c.name)});
    const std::string file = WriteArchive("names.big", entries);
    const std::string out = dir.File("out");
    fs::create_directory(out);
    Snapshot expected = Take(dir.Path());
    ASSERT_TRUE(big.Open(file));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.name);
        recorder.Clear();
        std::string destination = "unchanged";
        const bool safe = MakeEntryDiskPath(&big.log, out, c.name, destination);
#ifdef _WIN32
        // A name Windows can't hold is refused there for that reason.
        if (const std::string problem = WindowsNameProblem(c.name);
            !c.lands.empty() && !problem.empty()) {
            EXPECT_FALSE(safe);
            EXPECT_EQ(Lines(), Text{"4:Can't write " + c.name +
                                    " - a file name on Windows can't hold " + problem});
            continue;
        }
#endif
        if (c.lands.empty()) {
            EXPECT_FALSE(safe);
            EXPECT_EQ(destination, "unchanged");
            EXPECT_EQ(Lines(), Text{"4:Can't write " + c.name +
                                    " - the name leads outside the folder " + out});
            continue;
        }
        ASSERT_TRUE(safe);
        std::error_code ec;
        fs::create_directories(fs::path(destination).parent_path(), ec);
        const bool done = big.ExportEntry(static_cast<int>(i), destination).Ok();
        if (c.lands == "-") {
            EXPECT_FALSE(done);
            EXPECT_EQ(Lines(), Text{"4:Can't open " + destination + " for writing"});
        } else {
            EXPECT_TRUE(done);
            EXPECT_TRUE(Lines().empty());
            expected["out/" + c.lands] = StateOf(entries[i].data);
        }
        for (fs::path p = fs::path(c.lands).parent_path(); !p.empty(); p = p.parent_path())
            expected["out/" + p.generic_string() + "/"] = {};
    }
    expected["out/dir/"] = {};
    big.Close();
    EXPECT_EQ(Take(dir.Path()), expected);
}

// `count` entries of 0 or 1 byte, all lying in front of the end of the padded
// directory (inside the header and the directory itself): any growth of the
// directory has to move every one of them.
Bytes8 CrowdedFront(int count) {
    const int64_t headerSize = kHeaderSize + int64_t{count} * RecordSize(6) + kDirectoryEndSize;
    const int64_t padded = AlignUp(headerSize);
    Bytes8 b(static_cast<size_t>(padded), 0);
    EncodeHeader(b.data(), static_cast<int32_t>(padded), count, static_cast<int32_t>(headerSize));
    size_t at = kHeaderSize;
    char name[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "e%05d", i);
        const Bytes8 r = Record(uint32_t(1 + (int64_t{i} * 7919) % (padded - 1)), i % 2, name);
        std::copy(r.begin(), r.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        at += r.size();
    }
    return b;
}

// Edits that make the directory grow move every one of those entries; they
// must finish (in linear time) and keep each entry's bytes.
TEST_F(BadArchiveTest, EditsBehindACrowdedFrontFinish) {
    constexpr int kCount = 20000;
    const Bytes8 before = CrowdedFront(kCount);
    const std::string source = Write("new.txt", Bytes("new entry"));
    const std::pair<const char*, std::function<Result()>> kEdits[] = {
        {"import", [&] { return big.ImportFile("new.txt", source, false); }},
        {"rename", [&] { return big.RenameEntry(1, std::string(250, 'r')); }},
    };
    for (const auto& [name, edit] : kEdits) {
        SCOPED_TRACE(name);
        const std::string file = Write("crowd.big", before);
        ASSERT_TRUE(big.Open(file));
        recorder.Clear();
        EXPECT_TRUE(edit());
        big.Close();
        EXPECT_TRUE(Lines().empty());
        EXPECT_EQ(Take(dir.Path()).size(), 2u);  // no file besides the archive and new.txt

        // The directory as a fresh reader sees it, over the bytes on disk.
        CBigFile reread;
        ASSERT_TRUE(reread.Open(file));
        const bool imported = name == std::string("import");
        ASSERT_EQ(reread.EntryCount(), kCount + (imported ? 1 : 0));
        const Bytes8 after = ReadBytes(file);
        auto now = [&](int i) {
            const BigEntry& e = reread.Entries()[size_t(i)];
            return Slice(after, size_t(e.offset), size_t(e.size));
        };
        for (int i = 0; i < kCount; ++i) {
            const size_t at = kHeaderSize + static_cast<size_t>(i) * RecordSize(6);
            ASSERT_EQ(now(i), Slice(before, ReadBE32(&before[at]), ReadBE32(&before[at + 4])))
                << "entry " << i;
        }
        if (imported) {
            EXPECT_EQ(now(kCount), Bytes("new entry"));
        }
    }
}

}  // namespace
