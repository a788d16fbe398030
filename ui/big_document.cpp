#include "ui/big_document.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "log/log_target.h"
#include "paths/name_text.h"
#include "ui/big_frame.h"
#include "ui/big_list_view.h"
#include "ui/big_output_view.h"
#include "ui/commands.h"
#include "ui/engine_text.h"
#include "ui/preview_pane.h"
#include "ui/register_file_type.h"

namespace {

const char kArchiveFilter[] = "Supported Types|*.big;*.abg;*.viv|All files|*.*||";
const char kLastFolderKey[] = "Settings/Last folder";
const char kRecentKey[] = "Recent File List/File%1";
constexpr int kRecentCount = 4;

}  // namespace

CBigDocument::CBigDocument(Prompts& prompts) : prompts(prompts), batches(m_bigFile, nullptr) {
    m_strLastFolder = QSettings().value(kLastFolderKey, QString()).toString();
}

CBigDocument::~CBigDocument() {
    QSettings().setValue(kLastFolderKey, m_strLastFolder);
    // The views may go before the document: the engine's closing lines then
    // have no pane to go to.
    m_bigFile.log.DetachAllChildren();
}

void CBigDocument::AttachOutputView(CBigOutputView* view) {
    m_pOutputView = view;
    m_pLog = &view->Sink();
    m_bigFile.log.DetachAllChildren();
    m_bigFile.log.AttachChild(m_pLog);
    batches.SetLog(m_pLog);
    batches.SetProgress([this](size_t done, size_t total, const std::string& name) {
        return m_pFrame == nullptr || m_pFrame->ShowProgress(done, total, Utf8Text(name));
    });
    // The rebuild can't stop half-way; its bar only advances.
    m_bigFile.SetProgress([this](size_t done, size_t total) {
        if (m_pFrame != nullptr) m_pFrame->ShowProgress(done, total, QStringLiteral("Rebuilding"));
    });
}

void CBigDocument::OnCommand(int id) {
    switch (id) {
        case ID_FILE_NEW:
            OnFileNew();
            break;
        case ID_FILE_OPEN:
            OnFileOpen();
            break;
        case ID_FILE_CLOSE:
            OnFileClose();
            break;
        case ID_FILE_REBUILD:
            OnFileRebuild();
            break;
        case ID_EDIT_EXPORT:
            OnEditExport();
            break;
        case ID_EDIT_IMPORT:
            OnEditImport();
            break;
        case ID_EDIT_DELETE:
            OnEditDelete();
            break;
        case ID_EDIT_RENAME:
            OnEditRename();
            break;
        case ID_EDIT_COMPRESS:
            OnEditCompress();
            break;
        case ID_EDIT_DECOMPRESS:
            OnEditDecompress();
            break;
        case ID_EDIT_EXTRACT_ALL:
            OnEditExtractAll();
            break;
        case ID_EDIT_ADD_FOLDER:
            OnEditAddFolder();
            break;
        case ID_SETTINGS_REGISTER:
            OnRegisterFileType();
            break;
        case ID_VIEW_CLEAR_OUTPUT:
            OnClearOutput();
            break;
        default:
            break;
    }
}

void CBigDocument::BeginWork(bool cancellable) {
    if (m_pFrame != nullptr) m_pFrame->BeginProgress(cancellable);
}

bool CBigDocument::DeferWhileBusy(std::function<void()> work) {
    if (m_pFrame == nullptr || !m_pFrame->Busy()) return false;
    deferred.push_back(std::move(work));
    return true;
}

void CBigDocument::Refresh() {
    // Each command's changes reach the disk whole, or not at all.
    m_bigFile.Commit();
    if (m_pFrame != nullptr) m_pFrame->EndProgress();
    // The entry shown may have new data in the same place and of the same size.
    if (m_pFrame != nullptr) m_pFrame->Preview()->Invalidate();
    if (m_pListView != nullptr) m_pListView->UpdateEntryList();
    RunDeferred();
}

void CBigDocument::RunDeferred() {
    if (m_pFrame != nullptr && m_pFrame->Busy()) return;
    // What arrived during the work runs now, in the order it came.
    std::vector<std::function<void()>> waiting;
    waiting.swap(deferred);
    for (const auto& work : waiting) work();
}

void CBigDocument::ShowState() {
    if (m_pFrame == nullptr) return;
    const bool open = m_bigFile.HasOpenArchive();
    m_pFrame->ShowEntryCount(open ? m_bigFile.EntryCount() : 0);
    const bool filtering = m_pListView != nullptr && !m_pListView->Model().Filter().isEmpty();
    m_pFrame->ShowShownCount(filtering ? m_pListView->Model().rowCount() : -1);
    m_pFrame->ShowArchive(open ? Utf8Text(m_bigFile.Path()) : QString());
}

void CBigDocument::OnFileOpen() {
    std::string chosen;
    const std::string folder = Utf8Bytes(m_strLastFolder);
    if (!prompts.OpenFile(folder, m_bigFile.Path(), kArchiveFilter, chosen)) return;
    const QString path = Utf8Text(chosen);
    // The folder keeps its separator at the end.
    m_strLastFolder = path.left(path.size() - QFileInfo(path).fileName().size());
    if (m_bigFile.Open(chosen)) AddRecent(path);
    Refresh();
}

void CBigDocument::OpenRecent(const QString& path) {
    if (m_bigFile.Open(Utf8Bytes(path))) AddRecent(path);
    Refresh();
}

void CBigDocument::OnFileClose() {
    // The close's own lines (packing back) are the first of the new output.
    if (m_pOutputView != nullptr) m_pOutputView->Sink().Clear();
    m_bigFile.Close();
    Refresh();
}

std::vector<int> CBigDocument::SelectedIndices() const {
    return m_pListView != nullptr ? m_pListView->SelectedIndices() : std::vector<int>();
}

void CBigDocument::OnEditExport() {
    const std::vector<int> indices = SelectedIndices();
    if (indices.empty()) return;
    std::string folder;
    if (!prompts.ChooseFolder("Select output folder", folder)) return;
    BeginWork(true);
    batches.ExportAt(indices, folder);
    Refresh();
}

void CBigDocument::OnFileNew() {
    std::string chosen;
    if (!prompts.SaveFile("Select filename for new BIG file", "big", kArchiveFilter, chosen)) {
        return;
    }
    if (batches.NewArchive(chosen)) AddRecent(Utf8Text(chosen));
    Refresh();
}

void CBigDocument::OnEditImport() {
    std::vector<std::string> files;
    if (!prompts.OpenFiles("All files|*.*||", files)) return;
    std::vector<ImportItem> items;
    for (const std::string& file : files) {
        items.push_back({file, DocumentBatches::EntryNameFor(file)});
    }
    BeginWork(true);
    batches.Import(items, false, prompts);
    Refresh();
}

void CBigDocument::OnEditDelete() {
    const int count = m_pListView != nullptr ? m_pListView->SelectedCount() : 0;
    if (count <= 0) return;
    const std::string question =
        "Are you sure you want to delete " + std::to_string(count) + " entries?";
    if (prompts.YesNoCancel(question) != Prompts::Answer::Yes) return;
    RunBatch(BatchKind::Delete);
}

void CBigDocument::OnEditCompress() {
    RunBatch(BatchKind::Compress);
}

void CBigDocument::OnEditDecompress() {
    RunBatch(BatchKind::Decompress);
}

void CBigDocument::RunBatch(BatchKind kind) {
    const std::vector<int> indices = SelectedIndices();
    if (indices.empty()) return;
    BeginWork(true);
    batches.RunAt(kind, indices);
    Refresh();
}

void CBigDocument::OnFileRebuild() {
    BeginWork(false);
    m_bigFile.Rebuild();
    Refresh();
}

void CBigDocument::OnEditRename() {
    if (m_pListView != nullptr) m_pListView->StartRename();
}

void CBigDocument::EndRename(int index, const QString& newName) {
    // A name editor that loses the focus to a starting batch commits during
    // it. The rename waits for the batch; by then the entry may sit at
    // another index, so it is found again by its name.
    if (m_bigFile.HasOpenArchive() && index >= 0 && index < m_bigFile.EntryCount()) {
        const std::string oldName = m_bigFile.Entries()[static_cast<size_t>(index)].name;
        const bool waits = DeferWhileBusy([this, oldName, newName] {
            const std::vector<BigEntry>& entries = m_bigFile.Entries();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].name == oldName) return EndRename(static_cast<int>(i), newName);
            }
            LogMessage(&m_bigFile.log, LOG_ERROR, "Can't rename %s: it is no longer in %s",
                       NameToUtf8(oldName).c_str(), m_bigFile.Path().c_str());
        });
        if (waits) return;
    }
    std::string name;
    if (EntryNameFromText(&m_bigFile.log, Utf8Bytes(newName), name))
        m_bigFile.RenameEntry(index, name);
    Refresh();
}

void CBigDocument::OnEditExtractAll() {
    if (!m_bigFile.IsOpen()) return;
    std::string folder;
    if (!prompts.ChooseFolder("Select output folder", folder)) return;
    BeginWork(true);
    batches.Extract(batches.AllEntries(), folder);
    Refresh();
}

void CBigDocument::OnEditAddFolder() {
    if (!m_bigFile.IsOpen()) return;
    std::string folder;
    if (!prompts.ChooseFolder("Select folder to add", folder)) return;
    std::vector<ImportItem> items;
    batches.CollectFolder(folder, "", items);
    BeginWork(true);
    batches.Import(items, false, prompts);
    Refresh();
}

void CBigDocument::DropFiles(const QStringList& paths) {
    if (DeferWhileBusy([this, paths] { DropFiles(paths); })) return;
    if (!m_bigFile.IsOpen()) return;
    std::vector<ImportItem> items;
    for (const QString& path : paths) {
        const std::string local = Utf8Bytes(path);
        if (QFileInfo(path).isDir()) {
            batches.CollectFolder(local, "", items);
        } else {
            items.push_back({local, DocumentBatches::EntryNameFor(local)});
        }
    }
    BeginWork(true);
    batches.Import(items, false, prompts);
    Refresh();
}

QMimeData* CBigDocument::ExportForDrag() {
    if (m_pListView == nullptr) return nullptr;
    const std::vector<int> indices = m_pListView->SelectedIndices();
    if (indices.empty()) return nullptr;
    dragFolder = std::make_unique<QTemporaryDir>();
    if (!dragFolder->isValid()) {
        LogMessage(m_pLog, LOG_ERROR, "Can't create a temporary folder for the dragged entries");
        return nullptr;
    }
    BeginWork(true);
    const BatchCount count = batches.Extract(indices, Utf8Bytes(dragFolder->path()));
    if (m_pFrame != nullptr) m_pFrame->EndProgress();
    RunDeferred();
    if (count.attempted < static_cast<int>(indices.size())) return nullptr;
    QList<QUrl> urls;
    const QDir top(dragFolder->path());
    for (const QString& name :
         top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        urls << QUrl::fromLocalFile(top.filePath(name));
    }
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void CBigDocument::OnClearOutput() {
    if (m_pOutputView != nullptr) m_pOutputView->Sink().Clear();
}

void CBigDocument::OnRegisterFileType() {
    RegisterFileType();
}

QStringList CBigDocument::RecentFiles() const {
    QSettings settings;
    QStringList files;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString file = settings.value(QString::fromLatin1(kRecentKey).arg(i)).toString();
        if (!file.isEmpty()) files << file;
    }
    return files;
}

void CBigDocument::AddRecent(const QString& path) {
    QStringList files = RecentFiles();
    const QString full = QFileInfo(path).absoluteFilePath();
    files.removeAll(full);
    files.prepend(full);
    QSettings settings;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString key = QString::fromLatin1(kRecentKey).arg(i);
        if (i <= files.size()) {
            settings.setValue(key, files[i - 1]);
        } else {
            settings.remove(key);
        }
    }
    if (m_pFrame != nullptr) m_pFrame->UpdateRecentFiles(RecentFiles());
}
