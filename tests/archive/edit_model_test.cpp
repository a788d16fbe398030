/*
 * Runs seeded random sequences of imports, deletes, renames, compressions, reopens and rebuilds on
 * one archive. After every step it compares the open archive and its file on disk against a model
 * of names and stored bytes, and every fifth step it also compares the exports. Generator takes
 * every choice from one mt19937 seeded by the Sequence, so a failing seed replays the same steps.
 * Each edit predicts success, runs the engine call and passes both to Expect, which checks the log
 * and applies the model change only on predicted success. The changed and atOpen state models when
 * a packed archive is written back at close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"
#include "tests/support/open_archive.h"

// Long random sequences of edits on one archive, checked after every step
// against a model: the entries in directory order with their stored bytes.

namespace {

using namespace bigformat;
using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;
using Data = std::vector<uint8_t>;

// One entry as the archive should hold it: the name with its case kept, and the bytes as stored,
// compressed or plain.
struct ModelEntry {
    std::string name;
    Data stored;
};
using Model = std::vector<ModelEntry>;

// Only ASCII A-Z is folded; other bytes, such as 0xE9 from Generator::Name, stay as they are.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Linear search that ignores ASCII case, returning the first match or -1; the four-iterator
// std::equal also needs equal lengths, so "ab" never matches "abc".
int Find(const Model& model, const std::string& name) {
    for (size_t i = 0; i < model.size(); ++i) {
        const std::string& own = model[i].name;
        if (std::equal(own.begin(), own.end(), name.begin(), name.end(),
                       [](char x, char y) { return Fold(x) == Fold(y); }))
            return static_cast<int>(i);
    }
    return -1;
}

// The rebuilt order: bytes as unsigned values after folding A-Z, a prefix first.
bool SortsBefore(const ModelEntry& a, const ModelEntry& b) {
    // The cast to unsigned char matters where char is signed: byte 0xE9 then sorts as 233, after
    // 'z' (122), not as a negative value before everything; "a" sorts before "ab".
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
            return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y));
        });
}

// Checks only the two magic bytes; Convert uses it to refuse compressing and to allow
// decompressing.
bool Starts10FB(const Data& d) {
    return d.size() >= 2 && d[0] == 0x10 && d[1] == 0xFB;
}

// Stored bytes the archive treats as a 10FB stream.
bool CountsCompressed(const Data& d) {
    // Under 8 bytes even the magic counts as plain; export_test's seven-byte entry is exported
    // unchanged.
    return d.size() >= 8 && Starts10FB(d);
}

// Big-endian 24 bits from bytes 2 to 4, e.g. 10 FB 00 00 0B gives 11; plain bytes give 0, as Holds
// expects of unpackedSize.
int32_t DeclaredSize(const Data& d) {
    return CountsCompressed(d) ? (d[2] << 16) | (d[3] << 8) | d[4] : 0;
}

// What exporting an entry must write; nothing when the export must fail.
std::optional<Data> Exported(const Data& stored) {
    Data data = stored;
    // Predicts export by running the same decoder on a copy: a stream that fails to decode means
    // the export must fail.
    if (CountsCompressed(stored) && !Decompress10FB(data)) return std::nullopt;
    return data;
}

// The whole file, in one read.
Data FileBytes(const std::string& path) {
    // The size comes from the filesystem; a short or failed read records a non-fatal test failure
    // and still returns the buffer.
    Data bytes(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const bool read = f != nullptr && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) std::fclose(f);
    EXPECT_TRUE(read) << path;
    return bytes;
}

// A 100-character name shows as its first 30 characters, "..." and "(100 chars)", keeping failure
// messages short.
std::string Shown(const std::string& name) {
    if (name.size() <= 40) return "\"" + name + "\"";
    return "\"" + name.substr(0, 30) + "...\" (" + std::to_string(name.size()) + " chars)";
}

// Every random draw of the test; adding or reordering a draw changes every later step of a seed.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng(seed) {}

    // Uniform in 0 to n-1; callers pass n of at least 1, guarding on an empty model first.
    int Below(size_t n) {
        return std::uniform_int_distribution<int>(0, static_cast<int>(n) - 1)(rng);
    }
    bool Percent(int p) { return Below(100) < p; }

    // 6% empty, 14% noise of 1-15 bytes, 30% text, 22% longer noise, 14% a real compressed stream,
    // 14% a fake stream.
    Data Contents() {
        const int kind = Below(100);
        if (kind < 6) return {};
        if (kind < 20) return Noise(1 + Below(15));
        if (kind < 50) return Text(16 + Below(6000));
        if (kind < 72) return Noise(16 + Below(3000));
        // Compress10FB's result is ignored; a short output still matches the model, which uses the
        // same CountsCompressed test.
        if (kind < 86) {  // a real stream, imported as it is
            Data stream = Text(1 + Below(3000));
            Compress10FB(stream);
            return stream;
        }
        // The magic in front of bytes that rarely decode.
        Data fake = {0x10, 0xFB, 0, static_cast<uint8_t>(Below(4)),
                     static_cast<uint8_t>(Below(256))};
        const Data tail = Noise(3 + Below(60));
        fake.insert(fake.end(), tail.begin(), tail.end());
        return fake;
    }
    std::string Name(size_t length) {
        // Includes '.', a backslash and the byte 0xE9, which Fold leaves alone.
        static const std::string chars =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.\\\xE9";
        std::string name;
        while (name.size() < length) name += chars[static_cast<size_t>(Below(chars.size()))];
        return name;
    }
    std::string FreshName(const Model& model) {
        for (;;) {
            // 4% of names are 100 to 258 characters, the longest allowed; the rest are 1 to 16;
            // the loop retries until no name clashes ignoring case.
            std::string name = Name(Percent(4) ? 100 + Below(159) : 1 + Below(16));
            if (Find(model, name) < 0) return name;
        }
    }
    // Flips about half the letters; non-letters pass through Fold unchanged, so Find still matches
    // the original name.
    std::string Recased(std::string name) {
        for (char& c : name)
            if (Percent(50)) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : Fold(c);
        return name;
    }

private:
    Data Noise(size_t n) {
        Data d(n);
        for (uint8_t& b : d) b = static_cast<uint8_t>(Below(256));
        return d;
    }
    // Repeats words from the list and cuts the last one so the result is exactly n bytes.
    Data Text(size_t n) {
        static const char* words[] = {"unit ", "Terrain\\", "0x1F ", "mesh.w3d ", "  ", "sky\n"};
        Data d;
        while (d.size() < n)
            for (const char* c = words[Below(6)]; *c && d.size() < n; ++c) d.push_back(*c);
        return d;
    }

    std::mt19937 rng;
};

struct Sequence {
    const char* label;
    uint32_t seed;
    // Steps are run after the initial build.
    int steps;
    // Entries written into the archive before it is first opened.
    int initialEntries;
    bool packed;  // the archive file is a packed one
};

// gtest prints this for the parameter in failure output, so a failure names only its seed.
void PrintTo(const Sequence& sequence, std::ostream* os) {
    *os << "seed " << sequence.seed;
}

class EditModelTest : public ::testing::TestWithParam<Sequence>, public ArchiveFixture {
protected:
    // Seeding here lets Start and every step draw from one stream.
    EditModelTest() : gen(GetParam().seed) {}

    // Must run under ASSERT_NO_FATAL_FAILURE, since its ASSERTs only return from Start.
    void Start() {
        std::vector<BuildEntry> build;
        for (int i = 0; i < GetParam().initialEntries; ++i) {
            model.push_back({gen.FreshName(model), gen.Contents()});
            build.push_back({model.back().name, model.back().stored});
        }
        // The model and the build list are filled together, so directory order matches the model.
        Data bytes = BuildArchive(build);
        if (GetParam().packed) {
            // A packed archive is the whole built file run through Compress10FB before writing.
            ASSERT_TRUE(Compress10FB(bytes));
        }
        archive = Write("data.big", bytes);
        ASSERT_TRUE(big.Open(archive));
        atOpen = model;
    }

    // 17% new import, 13% import over an existing entry (a new one if empty), 14% delete, 13%
    // rename, 13% compress, 13% decompress, 7% reopen, 4% rebuild, 4% new import, 2% too-long
    // import.
    AssertionResult Step() {
        const int roll = gen.Below(100);
        if (roll < 17 || (roll < 30 && model.empty())) return Import(-1);
        if (roll < 30) return Import(gen.Below(model.size()));
        if (roll < 44) return Delete();
        if (roll < 57) return Rename();
        if (roll < 70) return Convert(true);
        if (roll < 83) return Convert(false);
        if (roll < 90) return Reopen();
        if (roll < 94) return Rebuild();
        return Import(roll < 98 ? -1 : -2);
    }

    // The open archive and its file agree with the model; so do the exports
    // when `exports` is set.
    AssertionResult Holds(bool exports = true) {
        if (big.Path().empty()) return AssertionFailure() << "the archive is closed";
        if (big.EntryCount() != static_cast<int>(model.size()))
            return AssertionFailure() << big.EntryCount() << " entries, expected " << model.size();
        const Data file = FileBytes(big.Path());
        const int64_t length = static_cast<int64_t>(file.size());
        // The length check comes before reading the big-endian entry count from the header.
        if (length < 16 || ReadBE32(&file[kEntryCountOffset]) != model.size())
            return AssertionFailure() << "the header on disk does not count " << model.size();
        // No entry's data may start before the aligned end of the directory.
        const int64_t dataStart = AlignUp(big.GetHeaderSize());
        // Records follow one another from kHeaderSize: a 4-byte offset, a 4-byte size, then a
        // NUL-ended name at record + 8; record + 9 leaves room for at least the terminator.
        size_t record = kHeaderSize;
        for (size_t i = 0; i < model.size(); ++i) {
            const BigEntry& e = big.Entries()[i];
            const ModelEntry& m = model[i];
            const std::string at = "entry " + std::to_string(i) + " " + Shown(m.name) + ": ";
            if (e.name != m.name) return AssertionFailure() << at << "named " << Shown(e.name);
            if (e.recordPos != static_cast<int32_t>(record) || record + 9 > file.size())
                return AssertionFailure()
                       << at << "record at " << e.recordPos << ", expected " << record;
            // With no terminator the name runs to the end of the file.
            const auto nameEnd = std::find(file.begin() + record + 8, file.end(), 0);
            const std::string onDisk(file.begin() + record + 8, nameEnd);
            const int32_t offset = static_cast<int32_t>(ReadBE32(&file[record]));
            const int32_t size = static_cast<int32_t>(ReadBE32(&file[record + 4]));
            if (onDisk != e.name || offset != e.offset || size != e.size)
                return AssertionFailure()
                       << at << "the record on disk says " << Shown(onDisk) << " at " << offset
                       << " size " << size << ", memory says " << e.offset << " size " << e.size;
            record += RecordSize(onDisk.size());
            if (!IsValidExtent(offset, size, length) || offset < dataStart)
                return AssertionFailure()
                       << at << "data at " << offset << " size " << size << " in a file of "
                       << length << " whose directory ends at " << dataStart;
            const Data stored(file.begin() + offset, file.begin() + offset + size);
            if (AssertionResult same = SameBytes(stored, m.stored); !same)
                return AssertionFailure() << at << "stored bytes: " << same.message();
            // Must equal the 24-bit size declared in the stream header, or 0 for plain bytes.
            if (e.unpackedSize != DeclaredSize(m.stored))
                return AssertionFailure() << at << "unpacked size " << e.unpackedSize;
            if (!exports) continue;
            const std::optional<Data> expected = Exported(m.stored);
            const std::string out = dir.File("exported");
            // The same output file is overwritten for each entry; success must match the
            // prediction.
            if (big.ExportEntry(static_cast<int>(i), out).Ok() != expected.has_value())
                return AssertionFailure()
                       << at << "export should " << (expected ? "" : "not ") << "succeed";
            if (expected)
                if (AssertionResult same = SameBytes(FileBytes(out), *expected); !same)
                    return AssertionFailure() << at << "exported: " << same.message();
        }
        // Clearing drops the export lines so the next step's Expect sees only its own log.
        recorder.Clear();
        return AssertionSuccess();
    }

    // Closing must log nothing at LOG_ERROR or above; afterwards the model is what the reopened
    // file should hold.
    AssertionResult Reopen() {
        what = "close and reopen";
        recorder.Clear();
        big.Close();
        for (const auto& [level, text] : recorder.lines)
            if (level >= LOG_ERROR) return AssertionFailure() << "closing logged " << text;
        // A packed archive is packed back only when it was changed.
        if (GetParam().packed && !changed) model = atOpen;
        if (!big.Open(archive)) return AssertionFailure() << "reopening failed";
        atOpen = model;
        changed = false;
        return AssertionSuccess();
    }

    Generator gen;
    Model model;
    Model atOpen;          // what the packed file holds while it is open
    bool changed = false;  // since the archive was opened
    // The archive's path from Write, used for every reopen.
    std::string archive;
    std::string what;  // the step being checked

private:
    // The engine's answer `result` to the step `what`, which should succeed
    // exactly when `ok`, and fail with the last error line it wrote; then
    // `change` makes the model follow.
    AssertionResult Expect(const Result& result, bool ok, const std::function<void()>& change) {
        const std::string* lastError = nullptr;
        for (const auto& [level, text] : recorder.lines)
            if (level >= LOG_ERROR) lastError = &text;
        if (result.Ok() != ok)
            return AssertionFailure()
                   << what << (result ? " succeeded" : " failed") << "; last line: "
                   << (recorder.lines.empty() ? "none" : recorder.lines.back().second);
        if (!result && lastError == nullptr)
            return AssertionFailure() << what << " failed without a message";
        if (!result && (result.line != *lastError || result.kind == Failure::None))
            return AssertionFailure() << what << " failed with \"" << result.line
                                      << "\" but its last error line is \"" << *lastError << "\"";
        if (result && lastError != nullptr)
            return AssertionFailure() << what << " succeeded with an error line";
        if (ok) {
            change();
            changed = true;
        }
        return AssertionSuccess();
    }

    // A valid index, or now and then (always when empty) an invalid one.
    int PickIndex() {
        if (model.empty() || gen.Percent(4))
            return gen.Percent(50) ? -1 : static_cast<int>(model.size());
        return gen.Below(model.size());
    }
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(model.size()); }

    // `target`: -1 a new name, -2 a name too long to store, else the index to replace.
    AssertionResult Import(int target) {
        const std::string name = target == -1   ? gen.FreshName(model)
                                 : target == -2 ? gen.Name(259 + gen.Below(40))
                                                : gen.Recased(model[target].name);
        const Data data = gen.Contents();
        const bool compress = gen.Percent(30);
        const std::string source = dir.File("source");
        WriteBytes(source, data);
        Data stored = data;
        const bool ok = target != -2 && (!compress || Compress10FB(stored));
        // A stream too short to read back as one is stored plain.
        if (ok && !CountsCompressed(stored)) stored = data;
        what = "import " + Shown(name) + " of " + std::to_string(data.size()) + " bytes" +
               (compress ? " compressed" : "");
        recorder.Clear();
        // The lambda captures by reference; Expect calls it before returning.
        return Expect(big.ImportFile(name, source, compress), ok, [&] {
            if (target == -1) model.push_back({name, stored});
            if (target >= 0) model[target].stored = stored;
        });
    }

    // By name with an invalid index, a fresh name is used so the lookup fails; success is expected
    // only for a valid index.
    AssertionResult Delete() {
        const int index = PickIndex();
        const bool byName = gen.Percent(50);
        const std::string name =
            Valid(index) ? gen.Recased(model[index].name) : gen.FreshName(model);
        what = byName ? "delete " + Shown(name) : "delete at " + std::to_string(index);
        recorder.Clear();
        return Expect(byName ? big.DeleteEntry(name) : big.DeleteEntryAt(index), Valid(index),
                      [&] { model.erase(model.begin() + index); });
    }

    // Kinds 0-5 pick a fresh name, which should succeed for a valid index; 6-7 pick an existing
    // name, even the entry's own; 8 is too long; 9 is empty. All but 0-5 must fail.
    AssertionResult Rename() {
        const int index = PickIndex();
        const int kind = gen.Below(10);
        std::string name = kind < 6   ? gen.FreshName(model)
                           : kind < 8 ? (model.empty() ? "x" : model[gen.Below(model.size())].name)
                           : kind < 9 ? gen.Name(259 + gen.Below(40))
                                      : "";
        name = gen.Recased(name);
        what = "rename " + std::to_string(index) + " to " + Shown(name);
        recorder.Clear();
        return Expect(big.RenameEntry(index, name), Valid(index) && kind < 6,
                      [&] { model[index].name = name; });
    }

    // d becomes the predicted stored bytes. Compressing needs non-empty bytes without the magic
    // and an output of at least 8 bytes. Decompressing needs only the magic and a successful
    // decode. A name is used only with a valid index.
    AssertionResult Convert(bool compress) {
        const int index = PickIndex();
        const bool byName = gen.Percent(50) && Valid(index);
        Data d = Valid(index) ? model[index].stored : Data{};
        const bool ok = Valid(index) && (compress ? !d.empty() && !Starts10FB(d) &&
                                                        Compress10FB(d) && CountsCompressed(d)
                                                  : Starts10FB(d) && Decompress10FB(d));
        const std::string name = byName ? gen.Recased(model[index].name) : "";
        what = std::string(compress ? "compress " : "decompress ") +
               (byName ? Shown(name) : "at " + std::to_string(index));
        recorder.Clear();
        const Result result =
            byName ? (compress ? big.CompressEntry(name) : big.DecompressEntry(name))
                   : (compress ? big.CompressEntryAt(index) : big.DecompressEntryAt(index));
        return Expect(result, ok, [&] { model[index].stored = std::move(d); });
    }

    // Always expected to succeed; the model is sorted into SortsBefore order with the stable sort.
    AssertionResult Rebuild() {
        what = "rebuild";
        recorder.Clear();
        const bool wasChanged = changed;
        const auto sort = [&] { std::stable_sort(model.begin(), model.end(), SortsBefore); };
        AssertionResult result = Expect(big.Rebuild(), true, sort);
        // Restoring the flag keeps Reopen reverting a packed archive that only had a rebuild.
        changed = wasChanged;  // a rebuild alone is not packed back
        return result;
    }
};

TEST_P(EditModelTest, RandomEditsKeepTheArchiveEqualToTheModel) {
    const Sequence& run = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Holds()) << "seed " << run.seed << ", the archive as built";
    for (int step = 1; step <= run.steps; ++step) {
        ASSERT_TRUE(Step()) << "seed " << run.seed << ", step " << step;
        // Each step is committed before the check, so Holds reads the file as written.
        ASSERT_TRUE(big.Commit());
        // Exporting every entry is the slow part: every fifth step.
        ASSERT_TRUE(Holds(step % 5 == 0))
            << "seed " << run.seed << ", step " << step << ", after " << what;
    }
    ASSERT_TRUE(Reopen()) << "seed " << run.seed << ", at the end";
    ASSERT_TRUE(Holds()) << "seed " << run.seed << ", reopened at the end";
}

// Five runs, one starting empty and one whose archive file is packed; each test is named by its
// label.
INSTANTIATE_TEST_SUITE_P(Seeds, EditModelTest,
                         ::testing::Values(Sequence{"FromEmpty", 1, 600, 0, false},
                                           Sequence{"FewEntries", 2, 600, 3, false},
                                           Sequence{"SomeEntries", 3, 600, 8, false},
                                           Sequence{"ManyEntries", 4, 400, 20, false},
                                           Sequence{"Packed", 5, 500, 5, true}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
