/*
 * A window that runs a pattern search over archive entries on a WorkRunner thread and lists the
 * matches as they arrive. Find builds an EntrySearch from the pattern and options, and shows a bad
 * pattern's errors in a message box. Otherwise it starts work that either searches whole archives
 * or opens one archive and searches only the entries below the scope's folder. Matches are
 * gathered in batches of 64 and posted back to the window's thread, where Add turns each one into
 * tree rows that carry the archive, entry index and line number as item data. ShowResult reads one
 * entry's bytes on the worker and shows them with the matched line selected; both Add and
 * ShowResult index into searched.
 */
#include "ui/find_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "disk/file_io.h"
#include "document/folder_tree.h"
#include "paths/name_text.h"
#include "ui/failure_lines.h"

namespace {

// Item data roles on column 0 of each result row: Add stores them and ShowResult reads them back,
// so a row can be reopened without parsing its text.
enum Role { ArchiveRole = Qt::UserRole, IndexRole, LineRole };

}  // namespace

CFindWindow::CFindWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("Find in Entries"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* line = new QHBoxLayout;
    pattern = new QLineEdit;
    pattern->setPlaceholderText(tr("A regular expression, as grep -P takes it"));
    scope = new QComboBox;
    findButton = new QPushButton(tr("Find"));
    stopButton = new QPushButton(tr("Stop"));
    stopButton->setEnabled(false);
    line->addWidget(pattern, 1);
    line->addWidget(scope);
    line->addWidget(findButton);
    line->addWidget(stopButton);
    auto* options = new QHBoxLayout;
    ignoreCase = new QCheckBox(tr("Ignore case"));
    fixed = new QCheckBox(tr("Plain text"));
    words = new QCheckBox(tr("Whole words"));
    progress = new QProgressBar;
    options->addWidget(ignoreCase);
    options->addWidget(fixed);
    options->addWidget(words);
    options->addStretch(1);
    options->addWidget(progress);
    results = new QTreeWidget;
    results->setHeaderLabels({tr("Archive"), tr("Entry"), tr("Line"), tr("Text")});
    results->setRootIsDecorated(false);
    results->setUniformRowHeights(true);
    preview = new QPlainTextEdit;
    preview->setReadOnly(true);
    preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(results);
    split->addWidget(preview);
    layout->addLayout(line);
    layout->addLayout(options);
    layout->addWidget(split, 1);
    setCentralWidget(central);
    status = new QLabel;
    statusBar()->addWidget(status, 1);
    resize(1000, 700);

    // Both the button and Return in the pattern field start a search; Find drops the request while
    // work is busy.
    connect(findButton, &QPushButton::clicked, this, &CFindWindow::Start);
    connect(pattern, &QLineEdit::returnPressed, this, &CFindWindow::Start);
    connect(stopButton, &QPushButton::clicked, this, &CFindWindow::Stop);
    connect(results, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { ShowResult(results->indexOfTopLevelItem(item)); });
    connect(&work, &WorkRunner::Progressed, this,
            [this](qint64 done, qint64 total, const QString&) {
                // The runner's counts are 64-bit but QProgressBar takes int, so both are clamped
                // to INT32_MAX; the name argument is not used here.
                progress->setMaximum(static_cast<int>(std::min<qint64>(total, INT32_MAX)));
                progress->setValue(static_cast<int>(std::min<qint64>(done, INT32_MAX)));
            });
}

CFindWindow::~CFindWindow() {
    // The work lambdas capture this, so the worker is stopped here while the window's members
    // still exist.
    work.Stop();
}

// Combo rows and scopes stay aligned by index, because Find uses the combo's current index
// directly into scopes.
void CFindWindow::SetScopes(std::vector<Scope> offered) {
    scopes = std::move(offered);
    scope->clear();
    for (const Scope& s : scopes) scope->addItem(s.title);
}

void CFindWindow::Start() {
    FindOptions options;
    options.ignoreCase = ignoreCase->isChecked();
    options.fixed = fixed->isChecked();
    options.words = words->isChecked();
    Find(pattern->text(), options);
}

void CFindWindow::Find(const QString& text, const FindOptions& options) {
    // A second search while one runs, or a window with no scopes (current index -1), does nothing.
    if (work.Busy() || scope->currentIndex() < 0) return;
    // Written back so that a call from outside Start also shows the pattern that was searched.
    pattern->setText(text);
    // Copied by value because the worker lambda captures it and SetScopes may replace scopes
    // meanwhile.
    const Scope chosen = scopes[static_cast<size_t>(scope->currentIndex())];
    results->clear();
    preview->clear();
    FailureLines bad;
    std::unique_ptr<EntrySearch> search;
    // A pattern that fails leaves its error lines in bad, which become the warning's text; the old
    // results are already cleared.
    if (!EntrySearch::Make(text.toStdString(), options, bad, search)) {
        QMessageBox::warning(this, tr("Find in Entries"), bad.lines);
        return;
    }
    // Set before the work starts, since Add indexes entry.archive into it as batches arrive.
    searched = chosen.archives;
    findButton->setEnabled(false);
    stopButton->setEnabled(true);
    status->setText(tr("Searching..."));
    // Shared by the worker and the done callback; found sums each entry's count, so the status
    // reports matching lines rather than entries.
    auto failed = std::make_shared<QString>();
    auto found = std::make_shared<size_t>(0);
    // Turned into a shared_ptr so that the lambda holding it can be copied.
    std::shared_ptr<EntrySearch> shared(std::move(search));
    // self becomes null if the window is deleted, so batches still queued after that are dropped.
    QPointer<CFindWindow> self(this);
    work.Start(
        true,
        [this, chosen, shared, failed, found, self] {
            FailureLines lines;
            // Results cross to the window's thread in batches, as they come.
            std::vector<EntryFound> batch;
            // Moving batch into the queued lambda leaves it valid but unspecified, so clear()
            // empties it for the next entries.
            auto flush = [&] {
                if (batch.empty()) return;
                QMetaObject::invokeMethod(
                    this,
                    [this, self, sent = std::move(batch)] {
                        if (self) Add(sent);
                    },
                    Qt::QueuedConnection);
                batch.clear();
            };
            // Each found entry is added to the batch, which is posted once it reaches 64;
            // returning false asks the search to stop after a cancel.
            auto visit = [&](const EntryFound& entry) {
                *found += entry.count;
                batch.push_back(entry);
                if (batch.size() >= 64) flush();
                return !work.Cancelled();
            };
            auto report = [this](size_t done, size_t total, const std::string& name) {
                return work.Report(done, total, name);
            };
            Result result;
            // An empty folder means whole archives are searched; otherwise the scope is one
            // archive, and only entries whose names lie below the folder are searched.
            if (chosen.folder.empty()) {
                result = shared->SearchArchives(fileio::SystemEnv(), chosen.archives, 0, lines,
                                                visit, report);
            } else {
                Document doc(fileio::SystemEnv());
                // The document's log feeds its errors into lines, so a failed open is reported;
                // lines is detached only after Close.
                doc.Log().AttachChild(&lines);
                result = doc.Open(chosen.archives[0], OpenMode::Read);
                if (result) {
                    std::vector<int> indices;
                    for (int i = 0; i < doc.EntryCount(); ++i) {
                        if (FolderTree::IsBelow(std::string(doc.NameAt(i)), chosen.folder))
                            indices.push_back(i);
                    }
                    result = shared->Search(doc, indices, 0, 0, visit, report);
                }
                doc.Close();
                doc.Log().DetachChild(&lines);
            }
            // Posts the last partial batch of fewer than 64 entries before the done callback runs.
            flush();
            // A cancelled search is not treated as a failure; only other failures show the
            // collected error lines.
            if (!result && result.kind != Failure::Cancelled) *failed = lines.lines;
        },
        [this, failed, found] {
            findButton->setEnabled(true);
            stopButton->setEnabled(false);
            // The bar is filled even after a cancel, so it never stays part-way.
            progress->setValue(progress->maximum());
            status->setText(tr("%1 lines found").arg(*found));
            if (!failed->isEmpty()) QMessageBox::warning(this, tr("Find in Entries"), *failed);
            emit Finished();
        });
}

void CFindWindow::Add(const std::vector<EntryFound>& found) {
    QList<QTreeWidgetItem*> items;
    for (const EntryFound& entry : found) {
        // The row shows only the archive's file name; the full path stays in searched.
        const QString archive = QString::fromStdString(fileio::NameOf(searched[entry.archive]));
        const QString name = QString::fromStdString(NameToUtf8(entry.name));
        auto add = [&](int64_t number, const QString& text) {
            auto* item = new QTreeWidgetItem(
                {archive, name, number > 0 ? QString::number(number) : QString(), text});
            item->setData(0, ArchiveRole, static_cast<qulonglong>(entry.archive));
            item->setData(0, IndexRole, entry.index);
            item->setData(0, LineRole, static_cast<qlonglong>(number));
            items << item;
        };
        // A binary entry gets one row with no line; each matched text line gets a row of its own.
        if (entry.binary) add(0, tr("Binary entry matches"));
        for (const EntryFound::Line& line : entry.lines)
            add(line.number,
                QString::fromUtf8(line.text.data(), static_cast<int>(line.text.size())));
    }
    // The whole batch is added in one call rather than item by item.
    results->addTopLevelItems(items);
}

void CFindWindow::ShowResult(int row) {
    QTreeWidgetItem* item = results->topLevelItem(row);
    // A double-click during a search does nothing; the row can be opened once the search ends.
    if (item == nullptr || work.Busy()) return;
    const auto archive = static_cast<size_t>(item->data(0, ArchiveRole).toULongLong());
    const int index = item->data(0, IndexRole).toInt();
    const auto number = item->data(0, LineRole).toLongLong();
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    // Copied so that the worker does not read searched, which a new search replaces.
    const std::string path = searched[archive];
    work.Start(
        false,
        [path, index, bytes] {
            Document doc(fileio::SystemEnv());
            // If the open fails, bytes stays empty and the preview shows empty text.
            if (doc.Open(path, OpenMode::Read)) doc.ReadEntryContents(index, *bytes);
        },
        [this, bytes, number] {
            // Any zero byte makes the entry count as binary, and then only its size is shown.
            const bool binary = std::find(bytes->begin(), bytes->end(), 0) != bytes->end();
            preview->setPlainText(
                binary ? tr("Binary data, %1 bytes").arg(bytes->size())
                       : QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()),
                                           static_cast<int>(bytes->size())));
            if (!binary && number > 0) {
                const QTextBlock block =
                    preview->document()->findBlockByNumber(static_cast<int>(number - 1));
                QTextCursor cursor(block);
                // Selects the whole matched line and centres it in the view.
                cursor.select(QTextCursor::LineUnderCursor);
                preview->setTextCursor(cursor);
                preview->centerCursor();
            }
            emit Shown();
        });
}
