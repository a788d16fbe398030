#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/prompts.h"
#include "log/log_target.h"

class ExportAhead;
namespace fileio {
class HeldFolder;
}

// The document's work on many entries or files at once, shared by the window
// and the command-line tool so that both write the same lines: a progress
// line per item at level 1, the engine's own lines for what fails, and a
// final count of what succeeded out of what was attempted.

// What became of one item of a batch, with the last line written for it:
// the engine's reason when it failed, the line that kept it when skipped,
// else its progress line (or the engine's last word on it).
struct ItemReport {
    enum class Outcome { Done, Skipped, Failed };
    std::string name;  // as text
    Outcome outcome = Outcome::Failed;
    std::string line;                 // the last line the item wrote
    Failure failure = Failure::None;  // what failed, for a failed item
};

// A batch's counts and its items, in order; items after a stop are absent.
struct BatchReport {
    int succeeded = 0;
    int attempted = 0;
    int skipped = 0;  // entries kept: import's No, extract's existing files
    std::vector<ItemReport> items;
    bool AllSucceeded() const { return succeeded == attempted; }
};

// One file to import and the entry name it gets, both as UTF-8 text: the
// import turns the name into the archive's Windows-1252 bytes, and refuses it
// with a line when it can't be (see paths/name_text.h).
struct ImportItem {
    std::string path;
    std::string entryName;
};

// What a user names for import: a file, which goes in under its own name,
// or a folder whose files go in below it.
struct ImportSource {
    std::string path;
    bool folder = false;
};

// What a walk through a folder does with a link inside it (to a file or a
// folder, dangling or not): by default it stores nothing the link leads to,
// as tar does, so that a folder from elsewhere can't bring in the user's
// other files; each such link gets a warning line, which ends with `hint`
// (how the front end follows links) when there is one. Followed, a link
// counts as what it leads to, and a folder reached through links that is
// being read already (a loop) or was reached so before is not read again.
struct FolderLinks {
    bool follow = false;
    std::string hint;
};

enum class BatchKind { Delete = 1, Compress = 2, Decompress = 3 };
// Whether an import stores its files as 10FB streams.
enum class Packing { Plain, Compressed };
// What an extraction does with a file that is there already.
enum class Existing { Replace, Keep };

class DocumentBatches {
public:
    explicit DocumentBatches(Document& doc);

    // Called before each item (see Progress); false stops the batch before
    // that item, and the counts cover the items attempted until then.
    void SetProgress(Progress callback) { progress = std::move(callback); }

    // Exports each named entry into `folder`, decompressing 10FB entries. A
    // name that would leave the folder is refused and counts as attempted.
    BatchReport Export(const std::vector<std::string>& names, const std::string& folder);

    // The window's Export of the entries at these directory indices: each
    // below `folder` at its name less `shown` (the folder the list shows,
    // ending in '\\', empty for the whole name), making the folders it
    // needs; Export's lines.
    BatchReport ExportAt(const std::vector<int>& indices, const std::string& folder,
                         const std::string& shown = {});

    // Extracts the entries at these directory indices below `folder`, each
    // entry name's folders becoming subfolders, decompressing 10FB entries.
    // By index, so entries whose names differ only in case each get theirs.
    // With Existing::Keep a file that exists already stays as it is, with a
    // line, and counts as skipped.
    BatchReport Extract(const std::vector<int>& indices, const std::string& folder,
                        Existing existing = Existing::Replace);

    // Imports the files; for an entry that exists already `prompts` is asked
    // whether to replace it, and a No skips the file. Yes to All and No to
    // All answer that question for the rest of the batch. An empty file is
    // stored plain even when compressed: no stream can hold nothing.
    BatchReport Import(const std::vector<ImportItem>& items, Packing packing, Prompts& prompts);

    // Deletes, compresses or decompresses the named entries.
    BatchReport Run(BatchKind kind, const std::vector<std::string>& names);
    // The same for the entries at these directory indices (as they are
    // before the batch), so that entries whose names differ only in case,
    // or not at all, are each reached.
    BatchReport RunAt(BatchKind kind, const std::vector<int>& indices);

    // The entry name an imported file gets: its name with its extension, as
    // text.
    static std::string EntryNameFor(const std::string& path);

    // Adds the files below `folder` as import items, in a stable order: entry
    // names are `prefix` and the path relative to the folder, joined with
    // backslashes. Links inside it are treated as `links` says; `folder`
    // itself is read wherever it leads. A folder (or a part of it) that
    // can't be read gets an error line and false; what could be read is
    // still added.
    bool CollectFolder(const std::string& folder, const std::string& prefix,
                       std::vector<ImportItem>& items, const FolderLinks& links = {});
    // The import items of these sources, in their order, each name after
    // `prefix`. A file named as a source is the user's choice: a link there
    // is followed whatever `links` says of those inside folders.
    std::vector<ImportItem> Gather(const std::vector<ImportSource>& sources,
                                   const std::string& prefix = std::string(),
                                   const FolderLinks& links = {});

    // Every directory index of the open archive, in directory order.
    std::vector<int> AllEntries() const;

    // The counts of the last batch that ended (its items left out); all
    // zero after Forget.
    const BatchReport& LastCounts() const { return last; }
    void Forget() { last = {}; }

private:
    // Keeps the report's counts as the last, and gives the report.
    BatchReport Ended(BatchReport report);
    // The files a batch has written, by DiskPathKey, with the entry name that
    // wrote each.
    using WrittenFiles = std::map<std::string, std::string>;
    // True, with an error line, when `destination` is a file this batch has
    // written already under another name (a case twin, where the file
    // system takes case as the same): the later entry is not written over it.
    bool WouldOverwrite(const std::string& destination, const std::string& text,
                        WrittenFiles& written);
    // The entries these names find, without a line; -1 where none.
    std::vector<int> FoundNow(const std::vector<std::string>& names) const;
    // The names of the entries at these indices; empty for an invalid one.
    std::vector<std::string> NamesAt(const std::vector<int>& indices) const;
    // Where an item goes: the file `name` in `folder`, and the path its
    // lines name.
    struct Place {
        const fileio::HeldFolder& folder;
        const std::string& name;
        const std::string& destination;
    };
    // Exports item i to a place: entry names[i], or the entry at indices[i]
    // (-1: none), which the ExportAhead has ready.
    using ExportOne = std::function<Result(size_t i, const Place&, ExportAhead&)>;
    // `places`: each item's path below `folder` (its entry name when empty),
    // whose missing folders are made with Folders::MakeMissing.
    enum class Folders { Existing, MakeMissing };
    BatchReport ExportItems(const std::vector<std::string>& names, const std::vector<int>& indices,
                            const std::string& folder, const ExportOne& exportOne,
                            const std::vector<std::string>& places = {},
                            Folders folders = Folders::Existing);
    using DeleteAll = std::function<void(const Progress&, BatchReport&)>;
    BatchReport RunItems(BatchKind kind, const std::vector<std::string>& names,
                         const DeleteAll& deleteAll, const std::function<Result(size_t)>& convert);
    bool Report(size_t done, size_t total, const std::string& name) const {
        return !progress || progress(done, total, name);
    }

    // Keeps the last line written to the document's log, for the item's
    // report: what the item says, not whether it failed.
    class LastLine : public CLogTarget {
    public:
        void Write(const char* text, int) override { last = text; }
        std::string last;
    };
    // True when the engine or a command failed since the item began.
    bool ItemFailed() const { return doc.FailureCount() > failuresAtItem; }
    // Starts an item: its report is the last one in `report`.
    void BeginItem(BatchReport& report, const std::string& text);
    // Ends the last item of `report` with its outcome and its last line.
    void EndItem(BatchReport& report, ItemReport::Outcome outcome);
    // A failed result fails the item with its kind.
    void EndItem(BatchReport& report, const Result& result);

    Document& doc;
    CLogTarget* log;
    Progress progress;
    BatchReport last;
    LastLine lastLine;
    size_t failuresAtItem = 0;
};
