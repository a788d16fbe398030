#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "document/prompts.h"

class CLogTarget;

// The document's work on many entries or files at once, shared by the window
// and the command-line tool so that both write the same lines: a progress
// line per item to the document's log at level 1, the engine's own lines for
// what fails, and a final count of what succeeded out of what was attempted.
struct BatchCount {
    int succeeded = 0;
    int attempted = 0;
    int skipped = 0;  // entries kept: import's No, extract's existing files
    bool AllSucceeded() const { return succeeded == attempted; }
};

// One file to import and the entry name it gets, both as UTF-8 text: the
// import turns the name into the archive's Windows-1252 bytes, and refuses it
// with a line when it can't be (see paths/name_text.h).
struct ImportItem {
    std::string path;
    std::string entryName;
};

enum class BatchKind { Delete = 1, Compress = 2, Decompress = 3 };

class DocumentBatches {
public:
    // Called before each item with the items done so far, the total and the
    // item's name. Returning false stops the batch before that item; the
    // final count then covers the items attempted until then.
    using Progress = std::function<bool(size_t done, size_t total, const std::string& name)>;

    DocumentBatches(CBigFile& big, CLogTarget* log) : big(big), log(log) {}

    void SetProgress(Progress callback) { progress = std::move(callback); }
    // Where the document's own lines go.
    void SetLog(CLogTarget* target) { log = target; }

    // Exports each named entry into `folder`, decompressing 10FB entries. A
    // name that would leave the folder is refused and counts as attempted.
    BatchCount Export(const std::vector<std::string>& names, const std::string& folder);

    // The same for the entries at these directory indices.
    BatchCount ExportAt(const std::vector<int>& indices, const std::string& folder);

    // Extracts the entries at these directory indices below `folder`, each
    // entry name's folders becoming subfolders, decompressing 10FB entries.
    // By index, so entries whose names differ only in case each get theirs.
    // With `keepExisting` a file that exists already stays as it is, with a
    // line, and counts as skipped.
    BatchCount Extract(const std::vector<int>& indices, const std::string& folder,
                       bool keepExisting = false);

    // Imports the files; for an entry that exists already `prompts` is asked
    // whether to replace it, and a No skips the file. Yes to All and No to
    // All answer that question for the rest of the batch. An empty file is
    // stored plain even when `compress` is set: no stream can hold nothing.
    BatchCount Import(const std::vector<ImportItem>& items, bool compress, Prompts& prompts);

    // Deletes, compresses or decompresses the named entries.
    BatchCount Run(BatchKind kind, const std::vector<std::string>& names);
    // The same for the entries at these directory indices (as they are
    // before the batch), so that entries whose names differ only in case,
    // or not at all, are each reached.
    BatchCount RunAt(BatchKind kind, const std::vector<int>& indices);

    // Creates an empty archive and opens it.
    bool NewArchive(const std::string& path);

    // The entry name an imported file gets: its name with its extension, as
    // text.
    static std::string EntryNameFor(const std::string& path);

    // Adds the files below `folder` as import items, in a stable order: entry
    // names are `prefix` and the path relative to the folder, joined with
    // backslashes. A folder (or a part of it) that can't be read gets an
    // error line and false; what could be read is still added.
    bool CollectFolder(const std::string& folder, const std::string& prefix,
                       std::vector<ImportItem>& items);

    // Every directory index of the open archive, in directory order.
    std::vector<int> AllEntries() const;

private:
    // The files a batch has written, by DiskPathKey, with the entry name that
    // wrote each.
    using WrittenFiles = std::map<std::string, std::string>;
    // True, with an error line, when `destination` is a file this batch has
    // written already under another name (a case twin, where the file
    // system takes case as the same): the later entry is not written over it.
    bool WouldOverwrite(const std::string& destination, const std::string& text,
                        WrittenFiles& written) const;
    // The names of the entries at these indices; empty for an invalid one.
    std::vector<std::string> NamesAt(const std::vector<int>& indices) const;
    BatchCount ExportItems(const std::vector<std::string>& names, const std::string& folder,
                           const std::function<bool(size_t, const std::string&)>& exportOne);
    using DeleteAll = std::function<CBigFile::BatchResult(const CBigFile::BatchStep&)>;
    BatchCount RunItems(BatchKind kind, const std::vector<std::string>& names,
                        const DeleteAll& deleteAll, const std::function<bool(size_t)>& convert);
    bool Report(size_t done, size_t total, const std::string& name) const {
        return !progress || progress(done, total, name);
    }

    CBigFile& big;
    CLogTarget* log;
    Progress progress;
};
