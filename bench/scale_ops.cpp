/*
 * Runs one named operation of the scale benchmark inside this process, through the document layer
 * and its archive engine, and prints timed rows and the peak memory. RunOperation reads an
 * optional "@N" thread count and hangs an error counter on the document's log. It opens the
 * archive, except for add-folder, which makes a new one. It picks its target entries with Spread
 * before the clock starts, then times the operation together with the Close that commits it. The
 * helpers pick evenly spread entries, gather the import files in a stable order and sum byte
 * counts for the rows.
 */
#include "bench/scale_ops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "archive/big_file.h"
#include "bench/process_stats.h"
#include "document/commands.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "log/log_target.h"

namespace fs = std::filesystem;

namespace {

// Counts the error lines an operation writes; the lines themselves would
// only cost time.
class ErrorCounter : public CLogTarget {
public:
    // A level counts when it has the error bit or the critical bit set; the text is never looked
    // at.
    void Write(const char*, int level) override {
        if (level & (LOG_ERROR | LOG_CRITICAL)) ++errors;
    }
    int errors = 0;
};

// Replaces every existing entry without asking.
class ReplaceAll : public NoFileDialogs {
public:
    // Yes to every yes/no and yes/no/cancel question and YesToAll to a to-all question, so a batch
    // never waits for input while it is timed.
    Answer YesNo(const std::string&) override { return Answer::Yes; }
    Answer YesNoCancel(const std::string&) override { return Answer::Yes; }
    Answer YesNoToAll(const std::string&) override { return Answer::YesToAll; }
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Up to `count` entry indices spread evenly over the directory, starting at
// `phase`, among those `wanted` takes.
std::vector<int> Spread(CBigFile& big, size_t count, size_t phase,
                        const std::function<bool(const BigEntry&)>& wanted) {
    std::vector<int> candidates;
    for (int i = 0; i < big.EntryCount(); ++i) {
        if (wanted(big.Entries()[static_cast<size_t>(i)])) candidates.push_back(i);
    }
    std::vector<int> picked;
    if (candidates.empty()) return picked;
    // The stride is the candidate count divided by the count wanted, at least 1. For 100,000
    // candidates, 1,000 wanted and phase 3, the step is 100 and the picks are 3, 103, ..., 99,903.
    // With fewer candidates than wanted the step is 1, the phase falls away and every candidate is
    // taken.
    const size_t step = std::max<size_t>(1, candidates.size() / count);
    for (size_t i = phase % step; i < candidates.size() && picked.size() < count; i += step) {
        picked.push_back(candidates[i]);
    }
    return picked;
}

std::vector<std::string> NamesOf(CBigFile& big, const std::vector<int>& indices) {
    std::vector<std::string> names;
    for (int i : indices) names.push_back(big.Entries()[static_cast<size_t>(i)].name);
    return names;
}

// The files the import measurements take, in a stable order.
std::vector<std::string> ImportFiles(const std::string& work) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(work) / "import")) {
        if (e.is_regular_file()) files.push_back(e.path().string());
    }
    // A recursive directory iteration comes in no set order; sorting keeps the list, and the
    // replace pairing of files with entries, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

long long FileBytes(const std::vector<std::string>& files) {
    long long total = 0;
    for (const std::string& f : files) total += static_cast<long long>(fs::file_size(f));
    return total;
}

long long StoredBytes(CBigFile& big, const std::vector<int>& indices) {
    long long total = 0;
    // Stored sizes, so compress and decompress count the bytes read from the archive.
    for (int i : indices) total += big.Entries()[static_cast<size_t>(i)].size;
    return total;
}

}  // namespace

void PrintRow(const std::string& label, double seconds, long long bytes, int errors) {
    std::printf("row\t%s\t%.6f\t%lld\t%d\n", label.c_str(), seconds, bytes, errors);
}

void PrintPeak() {
    std::printf("peak\t%.3f\n", PeakMiBOfThisProcess());
}

int RunOperation(const std::string& given, const std::string& archive, const std::string& work) {
    ErrorCounter counter;
    Document doc;
    doc.Log().AttachChild(&counter);
    // "op@N": the operation with N threads (0: every core); one without.
    const size_t at = given.find('@');
    const std::string op = given.substr(0, at);
    std::string threads;
    if (at != std::string::npos) {
        const unsigned setting = static_cast<unsigned>(std::stoul(given.substr(at + 1)));
        doc.SetThreads(setting);
        threads = setting == 0 ? " (every core)" : " (-j " + std::to_string(setting) + ")";
    }
    // The engine itself for the single edits the batches don't cover.
    CBigFile& big = EngineOf(doc);
    DocumentBatches batches(doc);
    ReplaceAll prompts;

    // For "open" the clock runs from here and so includes Open; every other operation restarts it
    // after its setup.
    auto start = std::chrono::steady_clock::now();
    if (op == "add-folder") {
        // The exported tree into a new archive, as a mod is first packed.
        const std::string folder = (fs::path(work) / "export").string();
        std::vector<ImportItem> items;
        // Restarted so that making the archive, collecting the folder, the import and the close
        // are timed, and nothing before them.
        start = std::chrono::steady_clock::now();
        if (!NewArchive(doc, (fs::path(work) / "new.big").string())) return 1;
        batches.CollectFolder(folder, "", items);
        batches.Import(items, Packing::Plain, prompts);
        big.Close();
        const double seconds = Since(start);
        long long bytes = 0;
        // Summed after the clock stops, so the file_size calls are not timed.
        for (const ImportItem& item : items)
            bytes += static_cast<long long>(fs::file_size(item.path));
        PrintRow("add the exported folder to a new archive", seconds, bytes, counter.errors);
        PrintPeak();
        fs::remove(fs::path(work) / "new.big");
        return 0;
    }
    if (!big.Open(archive)) {
        std::fprintf(stderr, "scale_bench: can't open %s\n", archive.c_str());
        return 1;
    }
    if (op == "open") {
        long long bytes = 0;
        // For open, the bytes figure is the total length of the entry names.
        for (const BigEntry& e : big.Entries()) bytes += static_cast<long long>(e.name.size());
        big.Close();
        PrintRow("open and list", Since(start), bytes, counter.errors);
        PrintPeak();
        return 0;
    }

    long long bytes = 0;
    std::string label;
    start = std::chrono::steady_clock::now();
    if (op == "export" || op == "export-new") {
        // "export-new": into a folder of its own that is not there yet,
        // rather than over the files of the first export.
        std::string folder = op == "export" ? op : given;
        std::replace(folder.begin(), folder.end(), '@', '-');
        batches.Extract(batches.AllEntries(), (fs::path(work) / folder).string());
        for (const BigEntry& e : big.Entries())
            bytes += e.unpackedSize > 0 ? e.unpackedSize : e.size;
        label = op == "export" ? "export all" : "export all to a new folder";
    } else if (op == "import" || op == "replace") {
        const std::vector<std::string> files = ImportFiles(work);
        std::vector<ImportItem> items;
        if (op == "import") {
            for (const std::string& f : files) {
                items.push_back({f, "mods\\new\\" + fs::path(f).filename().string()});
            }
        } else {
            // As many entries as there are files, spread over the whole directory from phase 0;
            // file i replaces entry i, and the prompts answer YesToAll.
            const std::vector<std::string> names =
                NamesOf(big, Spread(big, files.size(), 0, [](const BigEntry&) { return true; }));
            for (size_t i = 0; i < names.size(); ++i) items.push_back({files[i], names[i]});
        }
        start = std::chrono::steady_clock::now();
        batches.Import(items, Packing::Plain, prompts);
        bytes = FileBytes(files);
        label = op == "import" ? "import 1,000 new" : "replace 1,000";
    } else if (op == "delete") {
        const auto names = NamesOf(big, Spread(big, 1000, 1, [](const BigEntry& e) {
                                       // Leaves out names that begin with "mods\", where an import
                                       // run puts its entries, and uses phase 1.
                                       return e.name.View().find("mods\\") != 0;
                                   }));
        start = std::chrono::steady_clock::now();
        batches.Run(BatchKind::Delete, names);
        label = "delete 1,000";
    } else if (op == "import-one") {
        // A single edit as a command makes it: the change and its commit.
        const std::vector<std::string> files = ImportFiles(work);
        start = std::chrono::steady_clock::now();
        big.ImportFile("mods\\one\\" + fs::path(files[0]).filename().string(), files[0], false);
        big.Close();
        bytes = FileBytes({files[0]});
        label = "import 1 new, committed";
    } else if (op == "delete-one") {
        // With one entry wanted, the step is the whole directory and the pick is the entry at the
        // phase: index 4 here, 5 for rename-one.
        const auto names = NamesOf(big, Spread(big, 1, 4, [](const BigEntry&) { return true; }));
        start = std::chrono::steady_clock::now();
        big.DeleteEntry(names[0]);
        big.Close();
        label = "delete 1, committed";
    } else if (op == "rename-one") {
        const auto names = NamesOf(big, Spread(big, 1, 5, [](const BigEntry&) { return true; }));
        start = std::chrono::steady_clock::now();
        big.RenameEntry(big.GetEntry(names[0]), names[0] + ".old");
        big.Close();
        label = "rename 1, committed";
    } else if (op == "rename") {
        // The renames are not committed one by one; the Close after the chain commits them all
        // within the timing.
        const std::vector<int> picked = Spread(big, 100, 2, [](const BigEntry&) { return true; });
        const auto names = NamesOf(big, picked);
        start = std::chrono::steady_clock::now();
        for (const std::string& name : names) {
            big.RenameEntry(big.GetEntry(name), name + ".old");
        }
        label = "rename 100";
    } else if (op == "compress" || op == "decompress") {
        const bool packing = op == "compress";
        // Compress takes stored-plain entries of at least 64 bytes; decompress takes entries that
        // have an unpacked size.
        const std::vector<int> picked = Spread(big, 1000, 3, [&](const BigEntry& e) {
            return packing ? e.unpackedSize == 0 && e.size >= 64 : e.unpackedSize > 0;
        });
        bytes = StoredBytes(big, picked);
        const auto names = NamesOf(big, picked);
        start = std::chrono::steady_clock::now();
        batches.Run(packing ? BatchKind::Compress : BatchKind::Decompress, names);
        label = packing ? "compress 1,000" : "decompress 1,000";
    } else if (op == "rebuild") {
        // FileSize is read after the rebuild, so the row gives the rebuilt size.
        big.Rebuild();
        bytes = big.FileSize();
        label = "rebuild";
    } else if (op == "packed-close") {
        // A change, so the close packs the archive back.
        big.RenameEntry(0, big.Entries()[0].name + ".old");
        bytes = big.FileSize();
        start = std::chrono::steady_clock::now();
        label = "close modified packed";
    } else {
        std::fprintf(stderr, "scale_bench: unknown operation %s\n", op.c_str());
        return 2;
    }
    // The close that commits each branch's changes falls inside the timing.
    big.Close();
    PrintRow(label + threads, Since(start), bytes, counter.errors);
    PrintPeak();
    return 0;
}
