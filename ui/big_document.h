#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/commands.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "document/prompts.h"
#include "ui/open_entries.h"
#include "ui/work_runner.h"

class COutputSink;
class QMimeData;
class QTemporaryDir;

// The file dialogs' filter for archives.
const char* ArchiveFilter();

// The window's document: owns the archive's Document for its whole life,
// remembers the folder of the last archive opened, and turns the window's
// commands into the document's commands and batches. A command asks its questions here, then does
// its work on the worker thread (`Work`), and ends by committing and sending Refreshed. The views
// observe it through its signals; it knows none of them.
class CBigDocument : public QObject {
    Q_OBJECT

public:
    // Every file and name the window reaches goes through `env`.
    CBigDocument(Prompts& prompts, fileio::Env& env);
    ~CBigDocument() override;
    CBigDocument(const CBigDocument&) = delete;
    CBigDocument& operator=(const CBigDocument&) = delete;

    // The archive: for the window's thread only while no work runs.
    Document& Archive() { return m_doc; }
    // The questions the window asks (file dialogs, yes or no).
    Prompts& Questions() { return prompts; }
    WorkRunner& Work() { return work; }
    bool Busy() const { return work.Busy(); }
    // Cancels the work and drops what waits for its end (a rename, a drop):
    // the window is closing.
    void CancelWork();

    // Where the lines of the engine and the document go; null drops them.
    void AttachOutput(COutputSink* sink);
    // The directory indices of the selected rows.
    std::vector<int> SelectedIndices() const;
    // Where the commands find the directory indices of the selected rows.
    void SetSelection(std::function<std::vector<int>()> source) { selection = std::move(source); }
    // The folder the list shows (its path ending in '\\', empty in the flat
    // list): Export writes below it.
    void SetShownFolder(std::function<std::string()> source) { shownFolder = std::move(source); }

    // Runs the command with that id; ids of the frame itself are ignored, and
    // so is every command while work runs.
    void OnCommand(int id);

    void OnFileOpen();
    // Closes the archive; false when the user kept it open, asked about the
    // entries other programs have open.
    bool OnFileClose();
    void OnEditExport();
    void OnFileNew();
    void OnEditImport();
    void OnEditDelete();
    // File > Test Archive: what `arkvue-cli verify` checks, its lines in the
    // pane and a summary in a box.
    void OnFileTest();
    // Save Packed Copy and Save Unpacked Copy.
    void OnFileSaveCopy(CopyForm form);
    void OnEditCompress();
    void OnEditDecompress();
    void OnFileRebuild();
    void OnEditRename();
    void OnEditExtractAll();
    void OnEditAddFolder();
    void OnClearOutput();
    void OnRegisterFileType();

    // Files and folders dropped on the list: imported as Import does, folders
    // with their files' paths below them as entry names, all below the
    // folder `below` (a path ending in a backslash, or empty).
    void DropFiles(const QStringList& paths, const QString& below = QString());
    // Rows dragged out of the list: the selected entries extracted (with
    // their folders, decompressed) to a new temporary folder; `ready` then
    // gets the URLs of what lies at its top, to own, or null when nothing is
    // selected, the folder can't be made or the export was cancelled. The
    // folder lives until the next drag or the end of the program, so the
    // target can take its time. `folderDepth` is the number of folders the
    // list stands in: the URLs name what lies that deep, so a folder dragged
    // out goes with what is below it and not with the folders above it.
    void ExportForDrag(std::function<void(QMimeData*)> ready, int folderDepth = 0);
    // Opens an archive from the recent-file list, or the one named on the
    // command line (which does not join the list).
    void OpenRecent(const QString& path);
    void OpenAtStart(const QString& path);
    // Opens the archive and extracts every entry into a new folder beside
    // it named after it, as work with progress and Cancel; ExtractedHere
    // tells how it ended.
    void ExtractHere(const QString& path);
    // Where ExtractHere puts the archive's entries: a name nothing has yet,
    // "NAME (2)" and on when NAME is taken.
    static QString ExtractHereFolder(const QString& path);

    // The second half of a rename: the list's edit of the entry at `index`,
    // named `oldName` when the edit began, ended. During work the rename
    // waits for its end, and finds the entry again by its name.
    void EndRename(int index, const std::string& oldName, const QString& newName);
    // The same for a folder: every entry below `path` (the archive's bytes)
    // moves to `newPath`, in one change.
    void EndFolderRename(const std::string& path, const QString& newPath);

    // Opens the entry in the system's application for its type, or in
    // `program`: its unpacked data in a private temporary file, watched
    // until the archive closes. Each save there asks whether to update the
    // entry, stored as it was.
    void OpenEntry(int index, const QString& program = QString());
    // Asks for the program first.
    void OpenEntryWith(int index);
    // How a file is handed to another program: the system's application when
    // `program` is empty. Tests put a fake application here.
    using Launcher = std::function<bool(const QString& program, const QString& file)>;
    void SetLauncher(Launcher how) { launcher = std::move(how); }
    OpenEntries& EntriesOpen() { return openEntries; }

    // The entry's unpacked data for the preview: read at once when it is
    // small, else as work that shows progress. `done` gets false when the
    // read failed (its line is in the output) or was cancelled, and is never
    // called while other work runs.
    using PreviewRead = std::function<void(bool ok, std::vector<uint8_t>& data)>;
    void ReadForPreview(int index, PreviewRead done);
    static constexpr int32_t kPreviewReadAtOnce = 4 * 1024 * 1024;

    // Edit > Settings > Smallest compression, kept in the profile at once.
    // The engine takes it as each command's work starts, since it belongs to
    // the worker while work runs.
    bool SmallestCompression() const { return encoder == Encoder::Smallest; }
    void SetSmallestCompression(bool on);
    // Edit > Settings > Threads...: how many threads work may use, 0 for
    // every core; kept in the profile and taken as each command's work starts.
    unsigned ThreadSetting() const { return threads; }
    void SetThreadSetting(unsigned setting);

    const QString& LastFolder() const { return m_strLastFolder; }
    // The four most recent archives, newest first.
    // File > Recent Files > Clear Recent Files.
    void ClearRecentFiles();
    QStringList RecentFiles() const;

signals:
    // A command has ended: the directory, the entries' data and the archive
    // open may all have changed.
    void Refreshed();
    void RecentFilesChanged(const QStringList& files);
    // Rename asks the list to edit the current row's name.
    void RenameRequested();
    // The rename of the entry of that name, or of the folder of that path,
    // to `typed` (the whole name) was refused: the list offers it again.
    void RenameRefused(const QByteArray& old, bool folder, const QString& typed);
    // ExtractHere has ended, stopped or done; `failed` when the archive did
    // not open or an entry could not be written.
    void ExtractedHere(bool failed);
    // A command ended with a line for the status bar: how many items
    // failed, or what it did.
    void Said(const QString& summary);

private:
    // Whether the work offers Cancel; whether it ends in a commit and Refreshed.
    enum class Cancel { Offered, NotOffered };
    enum class Changes { Commit, None };
    // Runs `job` as work, then (on this thread) `after` and the end of the
    // command: a commit and Refreshed with Changes::Commit. Work that arrives
    // meanwhile waits (DeferWhileBusy).
    void RunWork(Cancel cancel, std::function<void()> job, std::function<void()> after = {},
                 Changes changes = Changes::Commit);
    // Keeps `later` for the end of the running work and returns true; false
    // (and nothing kept) when no work runs.
    bool DeferWhileBusy(std::function<void()> later);
    // Says in a box how a command that wrote error lines failed: how many of
    // how many items, the first lines, and where the rest are.
    void ReportFailures();
    void RunBatch(BatchKind kind);
    // Runs a rename as work; refused, the list offers the typed name again.
    enum class Renaming { Entry, Folder };
    void RunRename(std::function<Result()> rename, const std::string& old, Renaming what,
                   const QString& typed);
    void Import(std::vector<ImportSource> sources, const std::string& below = std::string());
    void Open(const QString& path);
    // Before the archive closes: asks about the entries open in other
    // programs. False when the user keeps it open; `back` gets the changed
    // ones the user wants put back.
    bool ReleaseOpenEntries(std::vector<EntryCheckout*>& back);
    // On the worker, before the close: puts those back, and keeps the file of
    // one that can't go back where the line says.
    void PutBackBeforeClose(const std::vector<EntryCheckout*>& back);
    void OfferUpdate(EntryCheckout* entry);
    // Hands the file to the program (or the system's application), with a
    // line when it can't.
    bool Launch(const QString& program, const QString& file);
    void AddRecent(const QString& path);

    // First: it stops the work before anything the work uses goes.
    WorkRunner work;
    Document m_doc;
    COutputSink* output = nullptr;
    RelayedLog log{work};
    Prompts& prompts;
    RelayedPrompts askedDuringWork{prompts, work};
    DocumentBatches batches;
    std::function<std::vector<int>()> selection;
    std::function<std::string()> shownFolder;
    QString m_strLastFolder;
    Encoder encoder = Encoder::Standard;
    unsigned threads = 0;
    std::unique_ptr<QTemporaryDir> dragFolder;
    std::vector<std::function<void()>> deferred;  // see DeferWhileBusy
    OpenEntries openEntries;
    Launcher launcher;
    bool offering = false;  // a question of OfferUpdate is open
};
