// The scale benchmark: archives of 1,000, 10,000 and 100,000 entries (up to
// about 1 GB), every operation timed in a process of its own with its peak
// memory, beside plain copies of the same bytes (cat, cp -r, tar).
//
//   scale_bench [--sizes 1000,10000,100000] [--dir FOLDER] [--keep] [--batches]
//
// The work goes to a new folder inside FOLDER (the temporary folder by
// default), removed at the end unless --keep is given. --batches measures
// only the batches through arkvue-cli and the window's folder Delete
// (`make bench-scale ARGS=--batches`).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_stats.h"
#include "bench/scale_data.h"
#include "bench/scale_ops.h"
#include "bench/scale_rows.h"

namespace fs = std::filesystem;

namespace {

std::string self;
fs::path peakFile;     // where `--plain` leaves the peak of the command it ran
std::deque<Row> rows;  // a deque: rows keep their places as more come
bool keep = false;     // leave the archives for a closer look

std::string Cpu() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

void Note(const char* format, const std::string& what) {
    std::fprintf(stderr, format, what.c_str());
    std::fflush(stderr);
}

}  // namespace

std::vector<Row*> Measure(const std::string& op, const std::string& archive,
                          const std::string& work, size_t entries) {
    Note("  %s...\n", op);
    const std::vector<std::string> args =
        op == "refresh"         ? std::vector<std::string>{self, "--refresh", archive}
        : op == "window-delete" ? std::vector<std::string>{self, "--window-delete", archive}
        : op == "set-window"    ? std::vector<std::string>{self, "--set-window", archive}
                                : std::vector<std::string>{self, "--op", op, archive, work};
    const ProcessRun run = RunProcess(args);
    std::vector<Row*> added;
    double peak = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string tag;
        Row row;
        std::getline(fields, tag, '\t');
        if (tag == "peak") fields >> peak;
        if (tag != "row") continue;
        std::getline(fields, row.operation, '\t');
        fields >> row.seconds >> row.bytes >> row.errors;
        row.entries = entries;
        rows.push_back(row);
        added.push_back(&rows.back());
    }
    for (Row* row : added) row->peakMiB = peak;
    if (run.status != 0 || added.empty()) {
        std::fprintf(stderr, "scale_bench: %s failed (status %d)\n", op.c_str(), run.status);
        std::exit(1);
    }
    return added;
}

namespace {

// `scale_bench --plain PEAKFILE CMD...`: runs CMD from this small process,
// so that its peak is its own, and writes that peak (MiB) to PEAKFILE.
int RunPlain(int argc, char** argv) {
    std::vector<std::string> command(argv + 3, argv + argc);
    const ProcessRun run = RunProcess(command, "-");
    std::ofstream(argv[2]) << run.peakMiB << "\n";
    return run.status;
}

// One run of `command` in a fresh process, as a row; exits the benchmark
// when it fails.
Row RunOnce(const std::string& operation, const std::vector<std::string>& command, long long bytes,
            size_t entries, const std::string& stdoutFile, int mostStatus) {
    std::vector<std::string> wrapped = {self, "--plain", peakFile.string()};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    const ProcessRun run = RunProcess(wrapped, stdoutFile);
    if (run.status < 0 || run.status > mostStatus) {
        std::fprintf(stderr, "scale_bench: %s failed (status %d)\n", operation.c_str(), run.status);
        std::exit(1);
    }
    Row row;
    row.operation = operation;
    row.entries = entries;
    row.seconds = run.seconds;
    row.bytes = bytes;
    // Standard output may be the copy itself: the figure comes in a file.
    std::ifstream peak(peakFile);
    peak >> row.peakMiB;
    return row;
}

// Keeps the run of median time among `tries`.
Row& KeepMedian(std::vector<Row> tries) {
    std::sort(tries.begin(), tries.end(),
              [](const Row& x, const Row& y) { return x.seconds < y.seconds; });
    rows.push_back(tries[tries.size() / 2]);
    return rows.back();
}

Row& RunRow(const std::string& operation, const std::vector<std::string>& command, long long bytes,
            size_t entries, const std::string& stdoutFile, int mostStatus = 0) {
    Note("  %s...\n", operation);
    return KeepMedian({RunOnce(operation, command, bytes, entries, stdoutFile, mostStatus)});
}

}  // namespace

Row Plain(const std::string& label, const std::vector<std::string>& command, long long bytes,
          size_t entries, const std::string& stdoutFile) {
    return RunRow("plain: " + label, command, bytes, entries, stdoutFile);
}

Row& Cli(const std::string& label, const std::vector<std::string>& args, long long bytes,
         size_t entries, int mostStatus) {
    std::vector<std::string> command = {ARKVUE_CLI};
    command.insert(command.end(), args.begin(), args.end());
    return RunRow("arkvue-cli " + label, command, bytes, entries, "/dev/null", mostStatus);
}

std::vector<Row*> CliInTurns(const std::vector<LabelledArgs>& commands, long long bytes,
                             size_t entries, int mostStatus, int rounds) {
    std::vector<std::vector<Row>> tries(commands.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < commands.size(); ++k) {
            const std::string operation = "arkvue-cli " + commands[k].first;
            if (round == 0) Note("  %s...\n", operation);
            std::vector<std::string> command = {ARKVUE_CLI};
            command.insert(command.end(), commands[k].second.begin(), commands[k].second.end());
            tries[k].push_back(
                RunOnce(operation, command, bytes, entries, "/dev/null", mostStatus));
        }
    }
    std::vector<Row*> kept;
    for (std::vector<Row>& made : tries) kept.push_back(&KeepMedian(std::move(made)));
    return kept;
}

void Compare(std::vector<Row*> ours, const Row& plain) {
    for (Row* row : ours) {
        row->plainLabel = plain.operation.substr(7);
        row->plainSeconds = plain.seconds;
    }
}

namespace {

long long TreeBytes(const fs::path& folder) {
    long long total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) total += static_cast<long long>(e.file_size());
    }
    return total;
}

std::string Cell(double value, const char* format);

// An archive of `count` empty records with empty names: 9 bytes each, the
// most records a file of its length can hold.
void WriteEmptyRecords(const fs::path& path, uint32_t count) {
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
    };
    const uint32_t length = 16 + 9 * count + 3;
    std::string block = "BIGF";
    for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<char>(length >> shift));
    be32(block, count);
    be32(block, length);
    std::ofstream out(path, std::ios::binary);
    for (uint32_t i = 0; i < count; ++i) {
        be32(block, 16);
        be32(block, 0);
        block.push_back('\0');
        if (block.size() >= (1u << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    block.append(3, '\0');
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void MeasureArchive(const ScalePools& pools, const fs::path& top, size_t count,
                    const fs::path& importFolder, long long importBytes) {
    // Nothing is deleted until the end of the run: ext4 makes new files slow
    // while it still remembers many freshly deleted ones, and that would
    // fall on whichever measurement came next.
    const fs::path root = top / std::to_string(count);
    fs::create_directories(root);
    const fs::path base = root / ("scale" + std::to_string(count) + ".big");
    Note("Writing %s\n", base.string());
    const ScaleArchive archive = WriteScaleArchive(pools, base.string(), count, count * 7919);
    std::fprintf(stderr, "  %zu entries, %.1f MB, largest entry %.1f MB, directory %.2f MB\n",
                 archive.entries, archive.fileBytes / 1e6, archive.largestEntry / 1e6,
                 archive.directoryBytes / 1e6);
    const std::string work = root.string();
    fs::create_directory_symlink(importFolder, root / "import");

    Measure("open", base.string(), work, count);
    Measure("refresh", base.string(), work, count);
    const auto exported = Measure("export", base.string(), work, count);
    const fs::path tree = root / "export";
    const long long treeBytes = TreeBytes(tree);

    // Plain copies of the same bytes.
    const fs::path copy = root / "copy.big";
    Plain("cat archive > copy", {"cat", base.string()}, archive.fileBytes, count, copy.string());
    const fs::path tar = root / "tree.tar";
    const Row tarc =
        Plain("tar -cf of the exported files",
              {"tar", "-cf", tar.string(), "-C", tree.string(), "."}, treeBytes, count);
    const fs::path untar = root / "untar";
    fs::create_directories(untar);
    const Row tarx = Plain("tar -xf of those files",
                           {"tar", "-xf", tar.string(), "-C", untar.string()}, treeBytes, count);
    const Row cpTree =
        Plain("cp -r of the exported files",
              {"cp", "-r", tree.string(), (root / "tree-copy").string()}, treeBytes, count);
    Compare(exported, tarx);
    (void)cpTree;
    const fs::path zip = root / "tree.zip";
    const Row zipped =
        Plain("zip -0 -r of the exported files",
              {"sh", "-c", "cd '" + tree.string() + "' && zip -q -0 -r '" + zip.string() + "' ."},
              treeBytes, count);
    // The archive's commits sync; tar's output may still wait in the page
    // cache when it ends. The same tar with its output synced shows that part.
    const fs::path tarSynced = root / "tree-synced.tar";
    const Row tarcSynced = Plain("tar -cf of the exported files, then sync of it",
                                 {"sh", "-c",
                                  "tar -cf '" + tarSynced.string() + "' -C '" + tree.string() +
                                      "' . && sync '" + tarSynced.string() + "'"},
                                 treeBytes, count);
    const auto added = Measure("add-folder", base.string(), work, count);
    Compare(added, tarc);
    for (Row* row : added)
        row->plainLabel += " (zip -0 -r " + Cell(zipped.seconds, "%.3f") + " s, tar synced " +
                           Cell(tarcSynced.seconds, "%.3f") + " s)";

    const Row cpImport = Plain("cp -r of the 1,000 files to import",
                               {"cp", "-r", importFolder.string(), (root / "import-copy").string()},
                               importBytes, count);

    // The edits run one after another on one copy, as a mod build would.
    const fs::path edited = root / "edited.big";
    fs::copy_file(base, edited, fs::copy_options::overwrite_existing);
    Compare(Measure("import", edited.string(), work, count), cpImport);
    Compare(Measure("replace", edited.string(), work, count), cpImport);
    for (const char* op :
         {"import-one", "delete-one", "rename-one", "delete", "rename", "compress", "decompress"}) {
        Measure(op, edited.string(), work, count);
    }
    const Row catEdited =
        Plain("cat edited archive > copy", {"cat", edited.string()},
              static_cast<long long>(fs::file_size(edited)), count, copy.string());
    fs::remove(copy);
    Compare(Measure("rebuild", edited.string(), work, count), catEdited);
    // Batches with one thread and with every core, each on a fresh copy.
    for (const char* op : {"compress@1", "compress@0", "decompress@1", "decompress@0"}) {
        fs::copy_file(base, edited, fs::copy_options::overwrite_existing);
        Measure(op, edited.string(), work, count);
    }
    for (const char* op : {"export@1", "export@0", "export-new@1", "export-new@0"})
        Measure(op, base.string(), work, count);
    if (!keep) {
        fs::remove(edited);
        fs::remove(base);
    }
}

std::string Cell(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void PrintTable() {
    std::printf(
        "\nMachine: %s, %ld logical CPUs. Times are wall time of the operation "
        "(after the open, with the close); peak is the process's maximum resident set.\n\n",
        Cpu().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf(
        "| operation | entries | time s | MB/s | plain equivalent | x plain | peak MiB |\n");
    std::printf("| --- | ---: | ---: | ---: | --- | ---: | ---: |\n");
    for (const Row& r : rows) {
        const bool rate = r.bytes > 0 && r.operation.rfind("refresh", 0) != 0 &&
                          r.operation.rfind("filter", 0) != 0 && r.operation != "open and list";
        std::printf("| %s%s | %zu | %s | %s | %s | %s | %s |\n", r.operation.c_str(),
                    r.errors > 0 ? " (errors!)" : "", r.entries, Cell(r.seconds, "%.3f").c_str(),
                    rate ? Cell(r.bytes / r.seconds / 1e6, "%.0f").c_str() : "",
                    r.plainLabel.empty()
                        ? ""
                        : (r.plainLabel + " " + Cell(r.plainSeconds, "%.3f s")).c_str(),
                    r.plainLabel.empty() ? "" : Cell(r.seconds / r.plainSeconds, "%.2f").c_str(),
                    Cell(r.peakMiB, "%.1f").c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    self = fs::canonical("/proc/self/exe").string();
    if (argc == 5 && std::string(argv[1]) == "--op") return RunOperation(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::string(argv[1]) == "--refresh") return RunRefresh(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--window-delete") return RunWindowDelete(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--set-window") return RunSetWindow(argv[2]);
    if (argc > 3 && std::string(argv[1]) == "--plain") return RunPlain(argc, argv);

    std::vector<size_t> sizes = {1000, 10000, 100000};
    fs::path root;
    bool batchesOnly = false;  // only the batches through arkvue-cli
    bool setsOnly = false;     // only sets, comparisons and searches
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::istringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::stoul(n));
        } else if (arg == "--dir" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--batches") {
            batchesOnly = true;
        } else if (arg == "--sets") {
            setsOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: scale_bench [--sizes 1000,10000,100000] [--dir FOLDER] [--keep] "
                         "[--batches] [--sets]\n");
            return 2;
        }
    }
    // A folder of its own, inside the one named, so that nothing else there
    // is ever removed.
    const fs::path parent = root.empty() ? fs::temp_directory_path() : root;
    fs::create_directories(parent);
    std::string pattern = (parent / "arkvue-scale-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "scale_bench: can't create a folder in %s\n", parent.c_str());
        return 1;
    }
    root = pattern;
    peakFile = root / "plain.peak";
    Note("Working in %s\n", root.string());

    const ScalePools pools;
    const fs::path importFolder = root / "import";
    const long long importBytes = WriteScaleFiles(pools, importFolder.string(), 1000, 42);
    if (setsOnly) {
        MeasureSets(pools, root.string());
        for (size_t count : sizes) MeasureCompareAndSearch(pools, root.string(), count);
        PrintTable();
        if (!keep) fs::remove_all(root);
        return 0;
    }
    for (size_t count : sizes) {
        if (!batchesOnly) MeasureArchive(pools, root, count, importFolder, importBytes);
        if (count >= 10000) MeasureGameFolders(pools, root.string(), count);
        if (!batchesOnly && count == sizes.back())
            MeasureCompareAndSearch(pools, root.string(), count);
    }
    if (!batchesOnly) MeasureSets(pools, root.string());
    MeasureSmallFilesAdd(pools, root.string());
    if (batchesOnly) {
        PrintTable();
        if (!keep) fs::remove_all(root);
        return 0;
    }

    Note("Writing %s\n", (root / "packed.big").string());
    const ScaleArchive packed =
        WritePackedArchive(pools, (root / "packed.big").string(), 14'500'000);
    const fs::path packedCopy = root / "packed-edit.big";
    fs::copy_file(root / "packed.big", packedCopy, fs::copy_options::overwrite_existing);
    const Row catPacked = Plain("cat 15 MB unpacked archive", {"cat", packed.path + ".plain"},
                                packed.fileBytes, packed.entries, (root / "copy.big").string());
    Compare(Measure("packed-close", packedCopy.string(), root.string(), packed.entries), catPacked);

    // A 100 MB directory of empty records, as many as its length allows:
    // what one file can make an open hold.
    constexpr uint32_t kRecords = 11'650'000;
    const fs::path records = root / "records.big";
    Note("Writing %s\n", records.string());
    WriteEmptyRecords(records, kRecords);
    Measure("open", records.string(), root.string(), kRecords);
    fs::remove(records);

    PrintTable();
    if (!keep) fs::remove_all(root);
    return 0;
}
