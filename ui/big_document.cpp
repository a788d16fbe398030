/*
 * Carries out the main window's commands on one archive document. Each command asks its questions
 * first, then hands the archive to one piece of background work through RunWork; that work's end
 * step reports failures and replays the calls that DeferWhileBusy queued while it ran. The
 * encoder, thread count, last folder and recent files are kept in QSettings. Entries opened in
 * other programs are tracked in openEntries: before the archive is closed or replaced, the user
 * chooses what happens to their changes, and the work puts changed ones back before the archive
 * goes.
 */
#include "ui/big_document.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "document/commands.h"
#include "log/log_target.h"
#include "log/output_sink.h"
#include "paths/name_text.h"
#include "ui/commands.h"
#include "ui/engine_text.h"
#include "ui/register_file_type.h"

namespace {

// The filter given to every archive open and save dialog in this document.
const char kArchiveFilter[] = "Supported Types|*.big;*.abg;*.viv|All files|*.*||";
const char kLastFolderKey[] = "Settings/Last folder";
const char kSmallestKey[] = "Settings/Smallest compression";
const char kThreadsKey[] = "Settings/Threads";
// %1 runs from 1 to kRecentCount; slot 1 holds the most recent file.
const char kRecentKey[] = "Recent File List/File%1";
constexpr int kRecentCount = 4;

}  // namespace

const char* ArchiveFilter() {
    return kArchiveFilter;
}

CBigDocument::CBigDocument(Prompts& asker, fileio::Env& env)
    : m_doc(env), prompts(asker), batches(m_doc) {
    // Settings are read once here. The encoder and thread count are written as soon as they
    // change; the last folder is written only by the destructor.
    m_strLastFolder = QSettings().value(kLastFolderKey, QString()).toString();
    if (QSettings().value(kSmallestKey, false).toBool()) encoder = Encoder::Smallest;
    threads = QSettings().value(kThreadsKey, 0u).toUInt();
    // The engine's log lines pass through this relay, which reaches the output pane once
    // AttachOutput gives it a target.
    m_doc.Log().AttachChild(&log);
    batches.SetProgress([this](size_t done, size_t total, const std::string& name) {
        return work.Report(done, total, name);
    });
    // An empty program opens the file with the system's handler for its type; otherwise the
    // program is started detached, without waiting for it, with the file as its only argument.
    launcher = [](const QString& program, const QString& file) {
        if (program.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        return QProcess::startDetached(program, {file});
    };
    // Asked once the watcher's own call has returned.
    connect(&openEntries, &OpenEntries::ChangedOutside, this, &CBigDocument::OfferUpdate,
            Qt::QueuedConnection);
}

CBigDocument::~CBigDocument() {
    // The work stops first, so that no job still holds the archive when the settings below are
    // applied to it.
    work.Stop();
    // An archive still open is packed back as the engine goes, after the
    // last work: with the choice as it is now.
    m_doc.SetEncoder(encoder);
    m_doc.SetThreads(threads);
    QSettings().setValue(kLastFolderKey, m_strLastFolder);
    // The views may go before the document: the engine's closing lines then
    // have no pane to go to.
    log.SetTarget(nullptr);
}

void CBigDocument::AttachOutput(COutputSink* sink) {
    output = sink;
    log.SetTarget(sink);
}

void CBigDocument::OnCommand(int id) {
    // The window disables every command during work; a call that still
    // arrives (a key, a test) is refused the same way.
    if (Busy()) return;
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
        case ID_FILE_TEST:
            OnFileTest();
            break;
        // Both copy commands share one handler and differ only in the form passed.
        case ID_FILE_SAVE_PACKED:
        case ID_FILE_SAVE_UNPACKED:
            OnFileSaveCopy(id == ID_FILE_SAVE_PACKED ? CopyForm::Packed : CopyForm::Unpacked);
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

void CBigDocument::RunWork(Cancel cancel, std::function<void()> job, std::function<void()> after,
                           Changes changes) {
    // The encoder and thread count are captured when the command is given, so a settings change
    // made while this work waits or runs can't alter it.
    auto body = [this, job = std::move(job), changes, how = encoder, count = threads] {
        // Set here: from now to the work's end the archive is the worker's.
        m_doc.SetEncoder(how);
        m_doc.SetThreads(count);
        job();
        // Each command's changes reach the disk whole, or not at all.
        if (changes == Changes::Commit) m_doc.Commit();
    };
    auto end = [this, after = std::move(after), changes] {
        if (after) after();
        // Refreshed is emitted only for work that commits, so views reload only after a command
        // that may have changed the archive.
        if (changes == Changes::Commit) emit Refreshed();
        ReportFailures();
        // What arrived during the work runs now, in the order it came.
        std::vector<std::function<void()>> waiting;
        // Swapped out first: once a replayed call starts new work, each call after it finds the
        // document busy and is queued again, in the same order, in the now empty list.
        waiting.swap(deferred);
        for (const auto& later : waiting) {
            if (!DeferWhileBusy(later)) later();
        }
    };
    // Failures left from earlier calls are dropped, so the end step reports only those of this
    // work.
    log.TakeFailures();
    batches.Forget();
    // When Start refuses, the only effect is the logged refusal.
    if (!work.Start(cancel == Cancel::Offered, std::move(body), std::move(end))) {
        LogFailure(&log, Failure::Locked, LOG_ERROR, "Can't start this while other work runs");
    }
}

// Turns the failures logged during the work into one message box: a count of failed items when a
// batch ran, else a general line, then the first failure lines kept. With 10 attempted, 6
// succeeded and 1 skipped, failedItems is 3 and the summary reads as 3 of 10 items failed.
void CBigDocument::ReportFailures() {
    const RelayedLog::Failures failed = log.TakeFailures();
    if (failed.count == 0) return;
    const BatchReport& counts = batches.LastCounts();
    const int failedItems = counts.attempted - counts.succeeded - counts.skipped;
    const std::string summary =
        counts.attempted > 0 && failedItems > 0
            ? CountText(failedItems) + " of " + CountText(counts.attempted) + " items failed"
            : "The command failed";
    std::string text = summary + ":\n";
    for (const std::string& line : failed.first) text += "\n" + line;
    // failed.first may hold fewer lines than failed.count: 12 failures with 5 lines kept add a
    // note of 7 more.
    if (failed.count > static_cast<int>(failed.first.size()))
        text += "\n(" + CountText(failed.count - static_cast<long long>(failed.first.size())) +
                " more)";
    text += "\n\nEvery line is in the output pane.";
    emit Said(QString::fromStdString(summary));
    prompts.Tell("Arkvue", text);
}

void CBigDocument::CancelWork() {
    work.Cancel();
    // Queued calls are dropped too, so nothing that waited for this work runs after a cancel.
    deferred.clear();
}

bool CBigDocument::DeferWhileBusy(std::function<void()> later) {
    // When busy, queues `later` to run after the current work and returns true; when idle, returns
    // false and the caller goes on at once. Callers pass a lambda that calls their own method
    // again, so every check is repeated when it replays.
    if (!Busy()) return false;
    deferred.push_back(std::move(later));
    return true;
}

void CBigDocument::OnFileOpen() {
    std::string chosen;
    const std::string folder = Utf8Bytes(m_strLastFolder);
    if (!prompts.OpenFile(folder, m_doc.Path(), kArchiveFilter, chosen)) return;
    const QString path = Utf8Text(chosen);
    // The folder keeps its separator at the end.
    m_strLastFolder = path.left(path.size() - QFileInfo(path).fileName().size());
    Open(path);
}

void CBigDocument::OpenRecent(const QString& path) {
    if (!DeferWhileBusy([this, path] { OpenRecent(path); })) Open(path);
}

void CBigDocument::OpenAtStart(const QString& path) {
    // Opened by a file manager or a command line: as recent as any other.
    if (!path.isEmpty()) Open(path);
}

QString CBigDocument::ExtractHereFolder(const QString& path) {
    // For /d/maps.big this gives /d/maps, then /d/maps (2), /d/maps (3) while each is taken. For
    // /d/data and /d/.big the base name is the whole name or empty, so the folder is named data
    // files or .big files.
    const QFileInfo archive(path);
    QString name = archive.completeBaseName();
    // An archive without an extension (or only one) can't lend its name.
    if (name.isEmpty() || name == archive.fileName()) name = archive.fileName() + " files";
    // Never into what is there already: a folder of earlier, perhaps edited,
    // files would have them replaced without a question.
    QString chosen = archive.dir().filePath(name);
    // A dangling link counts as taken as well: exists follows the link and reports false, but
    // isSymLink still sees it.
    for (int n = 2; QFileInfo::exists(chosen) || QFileInfo(chosen).isSymLink(); ++n)
        chosen = archive.dir().filePath(QStringLiteral("%1 (%2)").arg(name).arg(n));
    return chosen;
}

void CBigDocument::ExtractHere(const QString& path) {
    // Open starts its own work; the extraction below is then queued behind it and runs once that
    // work ends.
    OpenAtStart(path);
    auto extract = [this, folder = Utf8Bytes(ExtractHereFolder(path))] {
        // An archive that failed to open reports failure at once, without any work.
        if (!m_doc.IsOpen()) return emit ExtractedHere(true);
        auto failed = std::make_shared<bool>(false);
        RunWork(
            Cancel::Offered,
            [this, folder, failed] {
                const BatchReport report = batches.Extract(batches.AllEntries(), folder);
                *failed = report.succeeded + report.skipped < report.attempted;
            },
            [this, failed] { emit ExtractedHere(*failed); }, Changes::None);
    };
    // After the open, which is work of its own.
    if (!DeferWhileBusy(extract)) extract();
}

void CBigDocument::Open(const QString& path) {
    std::vector<EntryCheckout*> back;
    // Open entries are settled before any work starts: a Cancel answer leaves the current archive
    // open and untouched.
    if (!ReleaseOpenEntries(back)) return;
    // Opening a packed archive unpacks it: work like any other.
    auto opened = std::make_shared<bool>(false);
    RunWork(
        Cancel::NotOffered,
        [this, path, opened, back] {
            // Changed entries go back into the old archive inside the work, before Open replaces
            // it.
            PutBackBeforeClose(back);
            *opened = m_doc.Open(Utf8Bytes(path)).Ok();
        },
        [this, path, opened] {
            // The checkouts belong to the old archive, so they are cleared whether or not the open
            // succeeded; only a successful open joins the recent list.
            openEntries.Clear();
            if (*opened) AddRecent(path);
        });
}

// False when the user cancelled over open entries; true once the close has been handed to RunWork.
bool CBigDocument::OnFileClose() {
    std::vector<EntryCheckout*> back;
    if (!ReleaseOpenEntries(back)) return false;
    // The close's own lines (packing back) are the first of the new output.
    if (output != nullptr) output->Clear();
    RunWork(
        Cancel::NotOffered,
        [this, back] {
            PutBackBeforeClose(back);
            m_doc.Close();
        },
        [this] { openEntries.Clear(); });
    return true;
}

// Decides the fate of entries open in other programs. With none changed it asks one Yes or No
// about closing. With changes, Yes fills `back` with the changed entries, No leaves `back` empty
// so the changes are discarded, and Cancel or any other answer returns false so the caller stops.
bool CBigDocument::ReleaseOpenEntries(std::vector<EntryCheckout*>& back) {
    if (openEntries.Empty()) return true;
    const std::vector<EntryCheckout*> changed = openEntries.Changed();
    if (changed.empty()) {
        const std::string question =
            CountText(openEntries.Count()) +
            " entries are open in other programs. Their temporary files are removed when the "
            "archive closes. Close it anyway?";
        return prompts.YesNo(question) == Prompts::Answer::Yes;
    }
    std::string question =
        "These entries were changed in other programs and not put back into the archive:\n";
    for (const EntryCheckout* entry : changed) question += "\n" + entry->Name();
    question += "\n\nUpdate them in the archive before it closes? No discards the changes.";
    switch (prompts.YesNoCancel(question)) {
        case Prompts::Answer::Yes:
            back = changed;
            return true;
        case Prompts::Answer::No:
            return true;
        default:
            return false;
    }
}

void CBigDocument::PutBackBeforeClose(const std::vector<EntryCheckout*>& back) {
    for (EntryCheckout* entry : back) {
        // A failed put-back calls Keep on the checkout and logs the path its changed file stays
        // in, instead of losing the edits silently.
        if (entry->PutBack(m_doc)) continue;
        const std::string file = entry->File();
        entry->Keep();
        LogFailure(&log, Failure::Io, LOG_ERROR, "The changed %s stays in %s",
                   entry->Name().c_str(), file.c_str());
    }
}

void CBigDocument::OpenEntry(int index, const QString& program) {
    if (DeferWhileBusy([this, index, program] { OpenEntry(index, program); })) return;
    // Checked again on replay, since the archive may have closed or lost entries while the call
    // waited.
    if (!m_doc.IsOpen() || index < 0 || index >= m_doc.EntryCount()) return;
    // An entry open already opens its own file again: one file, one question.
    if (EntryCheckout* open = openEntries.Of(m_doc.Entry(index).name)) {
        Launch(program, Utf8Text(open->File()));
        return;
    }
    // Held through a shared pointer because the job and the end step are copyable functions: both
    // see one checkout, which the end step can move out.
    auto entry =
        std::make_shared<std::unique_ptr<EntryCheckout>>(std::make_unique<EntryCheckout>());
    auto taken = std::make_shared<bool>(false);
    RunWork(
        Cancel::NotOffered, [this, index, entry, taken] { *taken = (*entry)->Take(m_doc, index); },
        [this, entry, taken, program] {
            if (!*taken) return;
            if (!Launch(program, Utf8Text((*entry)->File()))) return;
            LogMessage(&log, LOG_INFO, "Opened %s as %s", (*entry)->Name().c_str(),
                       (*entry)->File().c_str());
            // Only a checkout whose program started is tracked; one whose launch failed is not
            // added.
            openEntries.Add(std::move(*entry));
        },
        Changes::None);
}

bool CBigDocument::Launch(const QString& program, const QString& file) {
    if (launcher(program, file)) return true;
    LogFailure(
        &log, Failure::Io, LOG_ERROR, "Can't start %s",
        program.isEmpty() ? "the application for this type of file" : Utf8Bytes(program).c_str());
    return false;
}

void CBigDocument::OpenEntryWith(int index) {
    if (Busy() || !m_doc.IsOpen() || index < 0 || index >= m_doc.EntryCount()) return;
#ifdef _WIN32
    // On Windows the chooser offers executables first; elsewhere any file may be picked.
    const char kPrograms[] = "Programs|*.exe|All files|*.*||";
#else
    const char kPrograms[] = "All files|*||";
#endif
    std::string program;
    if (!prompts.OpenFile(std::string(), std::string(), kPrograms, program)) return;
    OpenEntry(index, Utf8Text(program));
}

void CBigDocument::OfferUpdate(EntryCheckout* entry) {
    // One question at a time, and none during work: this one waits.
    if (offering) {
        // While another update question is showing, this one tries again every 200 ms instead of
        // opening a second box.
        QTimer::singleShot(200, this, [this, entry] { OfferUpdate(entry); });
        return;
    }
    if (DeferWhileBusy([this, entry] { OfferUpdate(entry); })) return;
    // The archive may have closed meanwhile, and the entry's file gone with it.
    const std::vector<EntryCheckout*> changed = openEntries.Changed();
    if (std::find(changed.begin(), changed.end(), entry) == changed.end()) return;
    // Set around the question so a change noticed meanwhile waits for this answer.
    offering = true;
    const std::string& packed = m_doc.PackedPath();
    const std::string question = entry->Name() +
                                 " was changed in another program. Update the entry in " +
                                 (packed.empty() ? m_doc.Path() : packed) + "?";
    const bool yes = prompts.YesNo(question) == Prompts::Answer::Yes;
    offering = false;
    if (yes) RunWork(Cancel::NotOffered, [this, entry] { entry->PutBack(m_doc); });
}

std::vector<int> CBigDocument::SelectedIndices() const {
    // Empty when no view has set the selection callback, so commands on the selection then do
    // nothing.
    return selection ? selection() : std::vector<int>();
}

void CBigDocument::OnEditExport() {
    const std::vector<int> indices = SelectedIndices();
    if (indices.empty()) return;
    std::string folder;
    if (!prompts.ChooseFolder("Select output folder", folder)) return;
    const std::string shown = shownFolder ? shownFolder() : std::string();
    RunWork(Cancel::Offered,
            [this, indices, folder, shown] { batches.ExportAt(indices, folder, shown); });
}

void CBigDocument::OnFileNew() {
    std::string chosen;
    // The dialog's default extension is big.
    if (!prompts.SaveFile("Select filename for new BIG file", "big", kArchiveFilter, chosen)) {
        return;
    }
    auto made = std::make_shared<bool>(false);
    RunWork(
        Cancel::NotOffered, [this, chosen, made] { *made = NewArchive(m_doc, chosen).Ok(); },
        [this, chosen, made] {
            if (*made) AddRecent(Utf8Text(chosen));
        });
}

void CBigDocument::OnEditImport() {
    std::vector<std::string> files;
    if (!prompts.OpenFiles("All files|*.*||", files)) return;
    std::vector<ImportSource> sources;
    // The flag is false here: DropFiles sets it from isDir, and picked files are plain files.
    for (std::string& file : files) sources.push_back({std::move(file), false});
    Import(std::move(sources));
}

void CBigDocument::Import(std::vector<ImportSource> sources, const std::string& below) {
    // Reading a large folder takes time of its own: it is part of the work.
    RunWork(Cancel::Offered, [this, sources = std::move(sources), below] {
        batches.Import(batches.Gather(sources, below), Packing::Plain, askedDuringWork);
    });
}

void CBigDocument::OnEditDelete() {
    const std::vector<int> indices = SelectedIndices();
    if (indices.empty()) return;
    const std::string question =
        "Are you sure you want to delete " + std::to_string(indices.size()) + " entries?";
    // Only Yes deletes; No and Cancel both leave the entries.
    if (prompts.YesNoCancel(question) != Prompts::Answer::Yes) return;
    RunWork(Cancel::Offered, [this, indices] { batches.RunAt(BatchKind::Delete, indices); });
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
    RunWork(Cancel::Offered, [this, kind, indices] { batches.RunAt(kind, indices); });
}

void CBigDocument::OnFileRebuild() {
    if (!m_doc.CheckOpen()) return;
    // The length before is taken now, the length after only when the rebuild succeeds; -1 in
    // second means it failed and no message follows.
    auto lengths = std::make_shared<std::pair<int64_t, int64_t>>(m_doc.Describe().fileLength, -1);
    // The rebuild can't stop half-way; its bar only advances.
    RunWork(
        Cancel::NotOffered,
        [this, lengths] {
            if (Rebuild(m_doc, [this](size_t done, size_t total, const std::string&) {
                    return work.Report(done, total, "Rebuilding");
                })) {
                lengths->second = m_doc.Describe().fileLength;
            }
        },
        [this, lengths] {
            if (lengths->second < 0) return;
            // 1000 bytes before and 800 after report 200 freed; a file that grew reports 0.
            emit Said(QStringLiteral("Rebuilt; %1 bytes freed")
                          .arg(QLocale().toString(static_cast<qlonglong>(
                              std::max<int64_t>(0, lengths->first - lengths->second)))));
        });
}

void CBigDocument::OnFileTest() {
    if (!m_doc.CheckOpen()) return;
    const std::string shown = m_doc.OpenedPath();
    auto report = std::make_shared<VerifyReport>();
    RunWork(
        Cancel::NotOffered, [this, report, shown] { *report = Verify(m_doc, shown); },
        [this, report, shown] {
            log.TakeFailures();  // this box says it all
            // With 120 entries and one problem, the box names the path, 120 entries and 1 problem,
            // and points to the output pane.
            prompts.Tell("Test Archive", shown + ": " +
                                             CountText(static_cast<long long>(report->entries)) +
                                             " entries, " + CountText(report->problems) +
                                             (report->problems == 1 ? " problem" : " problems") +
                                             (report->Ok() ? "" : "; each is in the output pane."));
        },
        Changes::None);
}

void CBigDocument::OnFileSaveCopy(CopyForm form) {
    if (!m_doc.CheckOpen()) return;
    std::string out;
    const bool packed = form == CopyForm::Packed;
    if (!prompts.SaveFile(packed ? "Save a packed copy as" : "Save an unpacked copy as", "big",
                          kArchiveFilter, out)) {
        return;
    }
    // The archive's edits are on disk after every command: the copy has them.
    RunWork(
        Cancel::NotOffered, [this, out, form] { SaveCopy(m_doc, out, form); }, {}, Changes::None);
}

void CBigDocument::OnEditRename() {
    emit RenameRequested();
}

void CBigDocument::EndRename(int index, const std::string& oldName, const QString& newName) {
    // A name editor that loses the focus to starting work commits during it.
    // The rename waits for the work; by then the entry may sit at another
    // index, so it is found again by its name.
    if (DeferWhileBusy([this, oldName, newName] {
            for (int i = 0; i < m_doc.EntryCount(); ++i) {
                // On replay the document is idle, so calling with the index found runs the rename
                // at once.
                if (m_doc.Entry(i).name == oldName) return EndRename(i, oldName, newName);
            }
            // Logged when no entry has the old name any more.
            LogFailure(&log, Failure::NotFound, LOG_ERROR, "Can't rename %s: it is no longer in %s",
                       NameToUtf8(oldName).c_str(), m_doc.Path().c_str());
        })) {
        return;
    }
    RunRename([this, index, text = Utf8Bytes(newName)] { return RenameAt(m_doc, index, text); },
              oldName, Renaming::Entry, newName);
}

void CBigDocument::RunRename(std::function<Result()> rename, const std::string& old, Renaming what,
                             const QString& typed) {
    const bool folder = what == Renaming::Folder;
    auto done = std::make_shared<bool>(false);
    RunWork(
        Cancel::NotOffered, [rename = std::move(rename), done] { *done = rename().Ok(); },
        [this, done, old, folder, typed] {
            // RenameRefused carries the old name, whether it was a folder, and the text typed, so
            // its receiver knows what the rename tried.
            if (!*done) emit RenameRefused(QByteArray::fromStdString(old), folder, typed);
        });
}

void CBigDocument::EndFolderRename(const std::string& path, const QString& newPath) {
    // By path, so a rename that waited for work finds what is below it then.
    if (DeferWhileBusy([this, path, newPath] { EndFolderRename(path, newPath); })) return;
    RunRename([this, path, text = Utf8Bytes(newPath)] { return RenameFolder(m_doc, path, text); },
              path, Renaming::Folder, newPath);
}

void CBigDocument::OnEditExtractAll() {
    if (!m_doc.CheckOpen()) return;
    std::string folder;
    if (!prompts.ChooseFolder("Select output folder", folder)) return;
    RunWork(Cancel::Offered, [this, folder] { batches.Extract(batches.AllEntries(), folder); });
}

void CBigDocument::OnEditAddFolder() {
    if (!m_doc.CheckOpen()) return;
    std::string folder;
    if (!prompts.ChooseFolder("Select folder to add", folder)) return;
    // The flag true marks the source as a folder to add with what it holds.
    Import({{folder, true}});
}

void CBigDocument::DropFiles(const QStringList& paths, const QString& below) {
    if (DeferWhileBusy([this, paths, below] { DropFiles(paths, below); })) return;
    if (!m_doc.CheckOpen()) return;
    std::vector<ImportSource> sources;
    // Each dropped path is marked by isDir as a folder or a file; `below` names where in the
    // archive they go.
    for (const QString& path : paths) sources.push_back({Utf8Bytes(path), QFileInfo(path).isDir()});
    Import(std::move(sources), Utf8Bytes(below));
}

void CBigDocument::ExportForDrag(std::function<void(QMimeData*)> ready, int folderDepth) {
    const std::vector<int> indices = SelectedIndices();
    // ready is called with null when busy or nothing is selected, so the view still hears back.
    if (Busy() || indices.empty()) return ready(nullptr);
    // Replacing dragFolder destroys the previous QTemporaryDir, which removes that drag's files.
    dragFolder = std::make_unique<QTemporaryDir>();
    if (!dragFolder->isValid()) {
        LogFailure(&log, Failure::Io, LOG_ERROR,
                   "Can't create a temporary folder for the dragged entries");
        return ready(nullptr);
    }
    const std::string folder = Utf8Bytes(dragFolder->path());
    auto count = std::make_shared<BatchReport>();
    RunWork(
        Cancel::Offered,
        [this, indices, folder, count] { *count = batches.Extract(indices, folder); },
        [this, indices, count, ready, folderDepth] {
            // Fewer items attempted than selected means the extraction stopped early, and nothing
            // is offered to drag.
            if (count->attempted < static_cast<int>(indices.size())) return ready(nullptr);
            // What lies `folderDepth` folders down: the folders above it held
            // only what was selected there.
            QStringList level = {dragFolder->path()};
            // With folderDepth 0 this yields the top-level items; with 1, plain files at the top
            // are dropped and the items inside each top folder are yielded.
            for (int depth = 0; depth <= folderDepth; ++depth) {
                QStringList below;
                for (const QString& path : level) {
                    const QDir dir(path);
                    if (depth > 0 && !QFileInfo(path).isDir()) continue;
                    for (const QString& name : dir.entryList(
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
                        below << dir.filePath(name);
                }
                level = below;
            }
            QList<QUrl> urls;
            for (const QString& path : level) urls << QUrl::fromLocalFile(path);
            if (urls.isEmpty()) return ready(nullptr);
            auto* data = new QMimeData;
            data->setUrls(urls);
            ready(data);
        },
        Changes::None);
}

void CBigDocument::ReadForPreview(int index, PreviewRead done) {
    // While busy, or for an index out of range, `done` is not called at all.
    if (Busy() || !m_doc.IsOpen() || index < 0 || index >= m_doc.EntryCount()) return;
    const EntryInfo e = m_doc.Entry(index);
    auto data = std::make_shared<std::vector<uint8_t>>();
    // When both sizes are at most kPreviewReadAtOnce the read happens at once, without work;
    // larger entries are read in work the user can cancel.
    if (std::max(e.size, e.unpackedSize) <= kPreviewReadAtOnce) {
        const bool ok = m_doc.ReadEntryContents(index, *data).Ok();
        return done(ok, *data);
    }
    auto ok = std::make_shared<bool>(false);
    RunWork(
        Cancel::Offered,
        [this, index, data, ok] {
            work.Report(0, 1, NameToUtf8(m_doc.Entry(index).name));
            *ok = m_doc.ReadEntryContents(index, *data).Ok();
        },
        [this, data, ok, done] { done(*ok && !work.Cancelled(), *data); }, Changes::None);
}

void CBigDocument::OnClearOutput() {
    if (output != nullptr) output->Clear();
}

void CBigDocument::OnRegisterFileType() {
    RegisterFileType();
}

void CBigDocument::SetThreadSetting(unsigned setting) {
    // Written at once; the next RunWork captures the new value, while work already running keeps
    // its own.
    threads = setting;
    QSettings().setValue(kThreadsKey, setting);
}

void CBigDocument::SetSmallestCompression(bool on) {
    // Written at once; the next RunWork captures the new encoder.
    encoder = on ? Encoder::Smallest : Encoder::Standard;
    QSettings().setValue(kSmallestKey, on);
}

QStringList CBigDocument::RecentFiles() const {
    QSettings settings;
    QStringList files;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString file = settings.value(QString::fromLatin1(kRecentKey).arg(i)).toString();
        // Empty slots are skipped, so the list may be shorter than kRecentCount.
        if (!file.isEmpty()) files << file;
    }
    return files;
}

void CBigDocument::ClearRecentFiles() {
    QSettings settings;
    for (int i = 1; i <= kRecentCount; ++i) settings.remove(QString::fromLatin1(kRecentKey).arg(i));
    emit RecentFilesChanged(RecentFiles());
}

void CBigDocument::AddRecent(const QString& path) {
    QStringList files = RecentFiles();
    // As the system writes paths: backslashes on Windows.
    const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // A path already listed moves to the front instead of appearing twice; with 4 listed, a new
    // fifth path pushes the oldest out.
    files.removeAll(full);
    files.prepend(full);
    QSettings settings;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString key = QString::fromLatin1(kRecentKey).arg(i);
        if (i <= files.size()) {
            settings.setValue(key, files[i - 1]);
        } else {
            // Slots past the list's end are removed, so no stale path stays after a shorter list.
            settings.remove(key);
        }
    }
    emit RecentFilesChanged(RecentFiles());
}
