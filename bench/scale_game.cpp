/*
 * Times batch edits that go through the command-line tool in fresh processes, on an archive of
 * textures grouped 1,000 to a folder, and times adding a folder of 20,000 small files beside tar.
 * MeasureGameFolders writes the base archive once. Before each command that changes an archive,
 * `fresh` copies the base over the work archive, so every delete and compress starts from the same
 * bytes. Each command yields a row through Cli, Plain or Measure. The two-thread compress row also
 * carries the one-thread time, and it gets an error when the two results differ by a single byte.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scale_rows.h"

// Batches as a modder's scripts and the window's folder commands run them:
// through arkvue-cli itself, by wildcard and by name list, on archives whose
// entries lie 1,000 to a folder.

namespace fs = std::filesystem;

namespace {

// Puts one size_t into a printf-style pattern that holds a single %zu; snprintf cuts anything past
// 159 characters.
std::string WithCount(const char* format, size_t n) {
    char text[160];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Streams both files to their ends; the four-iterator std::equal also gives false when one file is
// shorter, so a length difference counts as a difference.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

}  // namespace

void MeasureGameFolders(const ScalePools& pools, const std::string& top, size_t count) {
    // Each count gets a folder of its own, so archives of different sizes never write over each
    // other.
    const fs::path root = fs::path(top) / ("game" + std::to_string(count));
    fs::create_directories(root);
    const fs::path base = root / "game.big";
    std::fprintf(stderr, "Writing %s\n", base.c_str());
    const ScaleArchive archive = WriteGameFolders(pools, base.string(), count);
    const fs::path work = root / "work.big";
    // Copies the untouched base over the work archive, dropping whatever the previous command
    // changed.
    auto fresh = [&] { fs::copy_file(base, work, fs::copy_options::overwrite_existing); };

    Cli("list --json", {"list", "--json", base.string()}, 0, count);

    // A tenth of the entries by one wildcard: the first ten folders of 100,
    // the first folder of 10.
    const size_t folders = count / 1000;
    const std::string pattern =
        folders >= 100 ? "Data\\Art\\Textures\\group00*" : "Data\\Art\\Textures\\group000\\*";
    fresh();
    Cli(WithCount("delete of %zu entries by wildcard", count / 10),
        {"delete", "-q", work.string(), pattern}, 0, count);

    // 3,000 names spread over the whole directory, as a list.
    const fs::path list = root / "names.txt";
    {
        std::ofstream names(list);
        for (size_t i = 0; i < 3000; ++i) {
            // n steps evenly over the entry numbers: for count 100,000, i = 1 gives n = 33 and i =
            // 2,999 gives n = 99,966, in folder group099, as n / 1000 picks the folder.
            const size_t n = i * count / 3000;
            names << WithCount("Data\\Art\\Textures\\group%03zu\\", n / 1000)
                  << WithCount("tex_%06zu.tga\n", n);
        }
    }
    fresh();
    Cli("delete of 3,000 names by -T", {"delete", "-q", work.string(), "-T", list.string()}, 0,
        count);

    // Every entry compressed on one thread and on two: the same bytes.
    const fs::path one = root / "one.big";
    // A separate copy keeps the one-thread result past the fresh() before the two-thread run, so
    // SameFile can compare the two.
    fs::copy_file(base, one, fs::copy_options::overwrite_existing);
    const Row& single = Cli("compress '*' -j 1", {"-j", "1", "compress", "-q", one.string(), "*"},
                            archive.fileBytes, count);
    fresh();
    Row& both = Cli("compress '*' -j 2", {"-j", "2", "compress", "-q", work.string(), "*"},
                    archive.fileBytes, count);
    both.plainLabel = "compress '*' -j 1";
    both.plainSeconds = single.seconds;
    if (!SameFile(one, work)) both.errors = 1;

    fresh();
    // The window's Delete runs in a process of its own on a fresh copy; both copies are removed
    // afterwards.
    Measure("window-delete", work.string(), root.string(), count);
    fs::remove(one);
    fs::remove(work);
}

void MeasureSmallFilesAdd(const ScalePools& pools, const std::string& top) {
    const fs::path root = fs::path(top) / "small-files";
    const fs::path folder = root / "mod";
    std::fprintf(stderr, "Writing 20,000 small files to %s\n", folder.c_str());
    const long long bytes = WriteSmallFiles(pools, folder.string(), 20000);
    const fs::path tar = root / "mod.tar";
    // The plain row writes a tar of the same folder and syncs it, so it includes getting the bytes
    // to disk; the add is compared with it and the whole folder is removed.
    const Row synced = Plain("tar -cf of the folder, then sync of it",
                             {"sh", "-c",
                              "tar -cf '" + tar.string() + "' -C '" + folder.string() +
                                  "' . && sync '" + tar.string() + "'"},
                             bytes, 20000);
    Row& added = Cli("add of a folder of 20,000 small files",
                     {"add", "-q", (root / "mod.big").string(), folder.string()}, bytes, 20000);
    Compare({&added}, synced);
    fs::remove_all(root);
}
