#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "archive/big_file.h"
#include "document/document_batches.h"
#include "document/prompts.h"

class CBigListView;
class CBigOutputView;
class CBigFrame;
class CLogTarget;
class QMimeData;
class QTemporaryDir;

// The one document: owns the engine for its whole life, remembers the folder
// of the last archive opened, and turns the window's commands into engine
// calls and batches. Every command that gets past its dialogs and its
// selection check ends by refreshing the entry list.
class CBigDocument {
public:
    explicit CBigDocument(Prompts& prompts);
    ~CBigDocument();
    CBigDocument(const CBigDocument&) = delete;
    CBigDocument& operator=(const CBigDocument&) = delete;

    CBigFile& BigFile() { return m_bigFile; }

    // The views and the frame register here once they exist. The output view
    // also becomes the document's log and the engine log's only child.
    void AttachListView(CBigListView* view) { m_pListView = view; }
    void AttachOutputView(CBigOutputView* view);
    void AttachFrame(CBigFrame* frame) { m_pFrame = frame; }

    // Runs the command with that id; ids of the frame itself are ignored.
    void OnCommand(int id);

    void OnFileOpen();
    void OnFileClose();
    void OnEditExport();
    void OnFileNew();
    void OnEditImport();
    void OnEditDelete();
    void OnEditCompress();
    void OnEditDecompress();
    void OnFileRebuild();
    void OnEditRename();
    void OnEditExtractAll();
    void OnEditAddFolder();
    void OnClearOutput();
    void OnRegisterFileType();

    // Files and folders dropped on the list: imported as Import does, folders
    // with their files' paths below them as entry names.
    void DropFiles(const QStringList& paths);
    // Rows dragged out of the list: the selected entries extracted (with
    // their folders, decompressed) to a new temporary folder, offered as the
    // URLs of what lies at its top. Null when nothing is selected, the
    // folder can't be made or the export was cancelled. The folder lives
    // until the next drag or the end of the program, so the target can take
    // its time.
    QMimeData* ExportForDrag();
    // Opens an archive from the recent-file list.
    void OpenRecent(const QString& path);

    // The second half of a rename: the list's edit of entry `index` ended.
    void EndRename(int index, const QString& newName);

    // Shows the entry count and the archive in the frame (after a refresh).
    void ShowState();

    const QString& LastFolder() const { return m_strLastFolder; }
    // The four most recent archives, newest first.
    QStringList RecentFiles() const;

private:
    void Refresh();
    // Long work begins: the frame shows its bar and takes no other command
    // until the Refresh that ends the command.
    void BeginWork(bool cancellable);
    // Keeps `work` for the end of the running batch and returns true; false
    // (and nothing kept) when no batch runs.
    bool DeferWhileBusy(std::function<void()> work);
    // Runs what DeferWhileBusy kept, once no work runs any more.
    void RunDeferred();
    void RunBatch(BatchKind kind);
    std::vector<int> SelectedIndices() const;
    void AddRecent(const QString& path);

    CBigFile m_bigFile;
    CBigListView* m_pListView = nullptr;
    CBigOutputView* m_pOutputView = nullptr;
    CBigFrame* m_pFrame = nullptr;
    CLogTarget* m_pLog = nullptr;
    QString m_strLastFolder;
    Prompts& prompts;
    DocumentBatches batches;
    std::unique_ptr<QTemporaryDir> dragFolder;
    std::vector<std::function<void()>> deferred;  // see DeferWhileBusy
};
