/*
 * Runs one archive operation over a list of entries or files: export, import, or delete, compress
 * or decompress. Each loop reports progress before every item, logs it, and calls one CBigFile
 * method per item. A failure only leaves that item out of `succeeded`, and the loop goes on. The
 * returned counts end in a log line giving successes out of attempts.
 */
#include "ui/document_batches.h"

#include <filesystem>

#include "archive/big_file.h"
#include "log/log_target.h"
#include "paths/entry_path.h"
#include "paths/file_names.h"

BatchCount DocumentBatches::Export(const std::vector<std::string>& names,
                                   const std::string& folder) {
    BatchCount count;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        Report(i, names.size(), name);
        std::string destination;
        // A name that MakeEntryDiskPath won't turn into a path under `folder` is counted as
        // attempted but is never exported.
        const bool safe = MakeEntryDiskPath(log, folder, name, destination);
        if (safe) {
            LogMessage(log, LOG_INFO, "Exporting %s to %s", name.c_str(), destination.c_str());
            if (big.Export(name, destination)) ++count.succeeded;
        }
        ++count.attempted;
    }
    LogMessage(log, LOG_INFO, "Finished - successfully exported %i of %i files", count.succeeded,
               count.attempted);
    return count;
}

BatchCount DocumentBatches::Import(const std::vector<ImportItem>& items, bool compress,
                                   Prompts& prompts) {
    BatchCount count;
    for (size_t i = 0; i < items.size(); ++i) {
        const ImportItem& item = items[i];
        Report(i, items.size(), item.entryName);
        // Counted before any check, so a skipped item still counts as attempted.
        ++count.attempted;
        // GetEntry is silent for a name it does not find.
        if (!item.entryName.empty() && big.GetEntry(item.entryName) != -1) {
            const std::string question = item.entryName + " is already in " + big.Path() +
                                         ", do you want to replace the file?";
            // Any answer other than Yes skips the file and counts it as skipped, not as failed.
            if (prompts.YesNo(question) != Prompts::Answer::Yes) {
                LogMessage(log, LOG_INFO, "Skipping %s", item.path.c_str());
                ++count.skipped;
                continue;
            }
        }
        LogMessage(log, LOG_INFO, "Importing %s to %s", item.path.c_str(), item.entryName.c_str());
        std::error_code ec;
        // `empty` is true only when the size was read and is 0. If file_size fails, `ec` is set
        // and the file is compressed as asked. An empty file is never compressed.
        const bool empty = std::filesystem::file_size(item.path, ec) == 0 && !ec;
        if (big.ImportFile(item.entryName, item.path, compress && !empty)) ++count.succeeded;
    }
    LogMessage(log, LOG_INFO, "Finished - successfully imported %i of %i files", count.succeeded,
               count.attempted);
    return count;
}

BatchCount DocumentBatches::Run(BatchKind kind, const std::vector<std::string>& names) {
    struct Words {
        const char* present;
        const char* past;
        bool (CBigFile::*operation)(const std::string&);
    };
    static const Words kWords[] = {
        {"Deleting", "deleted", &CBigFile::DeleteEntry},
        {"Compressing", "compressed", &CBigFile::CompressEntry},
        {"Decompressing", "decompressed", &CBigFile::DecompressEntry},
    };
    // Kind 1 deletes, 2 compresses and 3 decompresses. `kind` must be one of these three, because
    // the table is indexed from kind minus 1.
    const Words& words = kWords[static_cast<int>(kind) - 1];
    BatchCount count;
    for (size_t i = 0; i < names.size(); ++i) {
        Report(i, names.size(), names[i]);
        LogMessage(log, LOG_INFO, "%s %s...", words.present, names[i].c_str());
        // Calls the chosen member function on `big`, the one CBigFile the document works on.
        if ((big.*words.operation)(names[i])) ++count.succeeded;
        ++count.attempted;
    }
    LogMessage(log, LOG_INFO, "Finished - successfully %s %i of %i files", words.past,
               count.succeeded, count.attempted);
    return count;
}

bool DocumentBatches::NewArchive(const std::string& path) {
    if (!big.Create(path)) return false;
    LogMessage(log, LOG_INFO, "Successfully created %s", path.c_str());
    return true;
}

std::string DocumentBatches::EntryNameFor(const std::string& path) {
    std::string name;
    // The entry name is whatever ExpandPathTemplate writes for "%F" and this path. Its return
    // value is not looked at.
    ExpandPathTemplate(path, "%F", name);
    return name;
}
