/*
 * Times archive sets, archive comparison and content search through the command-line tool.
 * MeasureSets writes ten archives that share a slice of names, then times the set window and two
 * overlay commands over them. MeasureCompareAndSearch writes one archive, copies it twice and
 * flips a byte in 100 entries of one copy with ChangeEntries, then times diff against cmp. It then
 * writes a second archive with more compressed entries. It times grep on every core, and in
 * alternating one- and two-thread rounds, against extraction followed by ripgrep.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scale_rows.h"
#include "document/document.h"

// A game's set of archives, two archives compared and one searched, through
// arkvue-cli, beside the plain tools that do the nearest thing: cmp reading
// both files whole, extraction followed by ripgrep.

namespace fs = std::filesystem;

void MeasureSets(const ScalePools& pools, const std::string& top) {
    const fs::path folder = fs::path(top) / "set";
    fs::create_directories(folder);
    // Ten archives of 100,000 entries: 90,000 names of each archive's own and
    // 10,000 every archive holds, as a game's INI files that mods override.
    constexpr size_t kArchives = 10, kOwn = 90'000, kShared = 10'000;
    std::fprintf(stderr, "Writing %zu archives in %s\n", kArchives, folder.c_str());
    for (size_t k = 0; k < kArchives; ++k) {
        std::vector<std::string> names;
        names.reserve(kOwn + kShared);
        char name[96];
        for (size_t i = 0; i < kOwn + kShared; ++i) {
            // Every tenth name depends on i alone, so all ten archives hold these 10,000 names;
            // the others contain k. For i = 20 the name is object_00002.ini; for i = 1234 in
            // archive 3 it is pack03\group001\tex_001234.tga.
            if (i % 10 == 0) {
                std::snprintf(name, sizeof name, "Data\\INI\\Object\\object_%05zu.ini", i / 10);
            } else {
                std::snprintf(name, sizeof name,
                              "Art\\Textures\\pack%02zu\\group%03zu\\tex_%06zu.tga", k, i / 1000,
                              i);
            }
            names.push_back(name);
        }
        char file[16];
        // Names the archives 00.big to 09.big.
        std::snprintf(file, sizeof file, "%02zu.big", k);
        // Each entry holds 48 bytes of text, and the archive's number is its seed.
        WriteNamedArchive(pools, (folder / file).string(), names, 48, k);
    }
    // 10 archives of 100,000 entries: 1,000,000 in all.
    const size_t entries = kArchives * (kOwn + kShared);
    Measure("set-window", folder.string(), top, entries);
    Cli("overlay --conflicts of 10 archives", {"overlay", folder.string(), "--conflicts"}, 0,
        entries);
    Cli("overlay of 10 archives, every name", {"overlay", folder.string()}, 0, entries);
}

namespace {

// Changes one byte in the middle of `changes` plain entries spread over the
// archive, in place: the archives then differ in those entries alone.
void ChangeEntries(const fs::path& path, size_t changes) {
    Document doc;
    // Read only for the directory, and closed before the file is opened again to be written in
    // place.
    if (!doc.Open(path.string(), OpenMode::Read)) {
        std::fprintf(stderr, "scale_bench: can't open %s\n", path.c_str());
        std::exit(1);
    }
    const std::vector<EntryInfo> entries = doc.Entries();
    doc.Close();
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // For 100 changes over 100,000 entries the step is 1,000.
    const size_t step = entries.size() / changes;
    size_t changed = 0;
    for (size_t i = 0; i < entries.size() && changed < changes; i += step) {
        size_t k = i;
        while (k < entries.size() && (entries[k].unpackedSize > 0 || entries[k].size == 0)) ++k;
        if (k == entries.size()) break;
        // The middle of the entry's stored bytes.
        const std::streamoff at = entries[k].offset + entries[k].size / 2;
        char byte = 0;
        file.seekg(at);
        file.read(&byte, 1);
        // XOR with a nonzero mask always gives a different byte.
        byte = static_cast<char>(byte ^ 0x5A);
        file.seekp(at);
        file.write(&byte, 1);
        ++changed;
    }
}

}  // namespace

void MeasureCompareAndSearch(const ScalePools& pools, const std::string& top, size_t count) {
    const fs::path root = fs::path(top) / ("compare" + std::to_string(count));
    fs::create_directories(root);
    const fs::path a = root / "a.big", b = root / "b.big", same = root / "same.big";
    std::fprintf(stderr, "Writing %s\n", a.c_str());
    // The seed differs from the search archive's count * 37, so the two archives hold different
    // entries.
    const ScaleArchive archive = WriteScaleArchive(pools, a.string(), count, count * 31);
    fs::copy_file(a, same, fs::copy_options::overwrite_existing);
    fs::copy_file(a, b, fs::copy_options::overwrite_existing);
    ChangeEntries(b, 100);
    // Each comparison reads two archives, so the rows count both files' bytes.
    const long long both = 2 * archive.fileBytes;
    const Row cmpWhole = Plain("cmp of the archive and its copy (reads both whole)",
                               {"cmp", a.string(), same.string()}, both, count);
    // cmp exits 1 when the files differ; test $? = 1 makes that success and any other status a
    // failure.
    Plain("cmp of the two archives (ends at the first difference)",
          {"sh", "-c", "cmp '" + a.string() + "' '" + b.string() + "' >/dev/null; test $? = 1"},
          both, count);
    // Status 1 counts as success for diff; both diff rows are set beside cmp reading both files
    // whole.
    Compare({&Cli("diff of two archives, 100 entries changed", {"diff", a.string(), b.string()},
                  both, count, 1),
             &Cli("diff -j 1 of the same", {"-j", "1", "diff", a.string(), b.string()}, both, count,
                  1)},
            cmpWhole);

    // Half the bytes stored as 10FB streams.
    const fs::path search = root / "search.big";
    std::fprintf(stderr, "Writing %s\n", search.c_str());
    const ScaleArchive searched = WriteScaleArchive(pools, search.string(), count, count * 37, 62);
    // Shows how much of the unpacked size the compressed entries hold.
    std::fprintf(stderr, "  %.1f MB unpacked, %.0f %% of it in %zu 10FB entries\n",
                 searched.unpackedBytes / 1e6,
                 100.0 * searched.compressedUnpackedBytes / searched.unpackedBytes,
                 searched.compressedEntries);
    // The same pattern goes to grep and to rg; it holds no single quote, so it can sit inside the
    // shell's quotes.
    const std::string pattern = "MaxHealth\\s*=\\s*4\\d\\d";
    const fs::path extracted = root / "extracted";
    // The plain row includes writing every extracted file before rg counts the matches, with rg's
    // output thrown away.
    const Row extractAndRg =
        Plain("extract to this folder, then rg over the files",
              {"sh", "-c",
               std::string("'") + ARKVUE_CLI + "' -q extract '" + search.string() + "' -o '" +
                   extracted.string() + "' && rg -c '" + pattern + "' '" + extracted.string() +
                   "' >/dev/null"},
              searched.unpackedBytes, count);
    std::vector<Row*> searches = {&Cli("grep, every core", {"grep", pattern, search.string()},
                                       searched.unpackedBytes, count, 1)};
    // The thread counts are compared with each other: run in turns.
    for (Row* row : CliInTurns(
             {{"grep -j 1 (median of 9, in turns)", {"-j", "1", "grep", pattern, search.string()}},
              {"grep -j 2 (median of 9, in turns)", {"-j", "2", "grep", pattern, search.string()}}},
             searched.unpackedBytes, count, 1, 9))
        searches.push_back(row);
    Compare(searches, extractAndRg);
    // The extracted folder and the four archives are removed once every row is measured.
    fs::remove_all(extracted);
    for (const fs::path& file : {a, b, same, search}) fs::remove(file);
}
