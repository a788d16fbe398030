/*
 * The archive program's main window: it builds the folder tree, the entry list with its path and
 * filter bars, the preview and the output pane, then the menus, toolbar and extra keys from the
 * command table, and hands most commands to CBigDocument by id. It follows the document through
 * Refreshed, Said and RecentFilesChanged, and the WorkRunner through Started, Progressed and
 * Finished: while work runs it disables every action and the central widget, then puts back each
 * action's earlier state. Closing is staged: busy work is cancelled first, then the archive is
 * closed, and only then does the window go. The window and pane layout is kept in the "Settings"
 * group of QSettings.
 */
#include "ui/big_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "disk/file_io.h"
#include "paths/name_text.h"
#include "threads/parallel.h"
#include "ui/app_icon.h"
#include "ui/big_document.h"
#include "ui/big_list_view.h"
#include "ui/big_output_view.h"
#include "ui/command_states.h"
#include "ui/commands.h"
#include "ui/compare_window.h"
#include "ui/elided_label.h"
#include "ui/engine_text.h"
#include "ui/find_window.h"
#include "ui/folder_view.h"
#include "ui/preview_pane.h"
#include "ui/properties_dialog.h"
#include "ui/set_window.h"
#include "ui/version.h"

namespace {

// The program's own icons, the same on every desktop.
QIcon IconFor(int id) {
    // Maps command ids to icon names shipped with the program; only ids listed here get an icon,
    // looked up by a linear scan of this small table.
    static const std::pair<int, const char*> kPicks[] = {
        {ID_FILE_NEW, "document-new"},
        {ID_FILE_OPEN, "document-open"},
        {ID_FILE_CLOSE, "document-close"},
        {ID_FILE_REBUILD, "run-build"},
        {ID_EDIT_IMPORT, "document-import"},
        {ID_EDIT_EXPORT, "document-export"},
        {ID_EDIT_DELETE, "edit-delete"},
        {ID_EDIT_COMPRESS, "view-restore"},
        {ID_EDIT_DECOMPRESS, "view-fullscreen"},
        {ID_VIEW_FOLDERS, "view-sidetree"},
        {ID_APP_ABOUT, "help-about"},
    };
    for (const auto& [command, name] : kPicks)
        if (command == id) return ShippedIcon(name);
    // An id not in the table gets an empty icon, so its toolbar button shows only its text.
    return {};
}

}  // namespace

// The order of construction matters: the list view must exist before the folder view, which is
// built on the list's model, and BuildCommands must run before anything that looks an action up in
// `actions`.
CBigFrame::CBigFrame(CBigDocument& owner, const QString& caption)
    : document(owner), title(caption) {
    // A vertical splitter: the row of panes above, the output pane below it.
    auto* splitter = outerSplitter = new QSplitter(Qt::Vertical, this);
    auto* top = topSplitter = new QSplitter(Qt::Horizontal, splitter);
    auto* listPanel = new QWidget(top);
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    filterBar = new QWidget(listPanel);
    auto* filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(2, 2, 2, 0);
    filterLayout->addWidget(new QLabel(QStringLiteral("Filter:"), filterBar));
    filterField = new QLineEdit(filterBar);
    filterField->setPlaceholderText(QStringLiteral("Part of a name, any case"));
    filterField->setClearButtonEnabled(true);
    filterLayout->addWidget(filterField);
    // Hidden until View > Filter calls ShowFilter; Escape hides it again through eventFilter.
    filterBar->hide();
    listView = new CBigListView(document, listPanel);
    pathBar = new QWidget(listPanel);
    auto* pathLayout = new QHBoxLayout(pathBar);
    pathLayout->setContentsMargins(2, 2, 2, 0);
    auto* up = new QToolButton(pathBar);
    pathField = new QLineEdit(pathBar);
    pathField->setPlaceholderText(QStringLiteral("The archive's top folder"));
    pathLayout->addWidget(up);
    pathLayout->addWidget(pathField);
    // Top to bottom: the path bar, the filter bar, then the list itself.
    listLayout->addWidget(pathBar);
    listLayout->addWidget(filterBar);
    listLayout->addWidget(listView);
    // The tree shares the list's model, so both show the same archive and folder tree.
    folderView = new CFolderView(document, listView->Model(), top);
    preview = new CPreviewPane(document.Archive(), top);
    top->addWidget(folderView);
    top->addWidget(listPanel);
    top->addWidget(preview);
    // Index 1 is the list panel, added second; the tree and preview keep their widths when the
    // window grows.
    top->setStretchFactor(1, 1);  // the list takes what the window gains
    outputView = new CBigOutputView(splitter);
    splitter->addWidget(top);
    splitter->addWidget(outputView);
    setCentralWidget(splitter);

    connect(filterField, &QLineEdit::textChanged, this,
            [this](const QString& text) { listView->SetFilter(text); });
    // Lets eventFilter catch Escape in the field before the line edit handles it.
    filterField->installEventFilter(this);
    connect(listView, &CBigListView::PreviewChanged, this, &CBigFrame::UpdatePreview);

    entryCount = new QLabel(this);
    shownCount = new QLabel(this);
    shownCount->hide();
    selectedCount = new QLabel(this);
    selectedCount->hide();
    progress = new QProgressBar(this);
    progress->setMaximumWidth(200);
    progress->hide();
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->hide();
    // Cancel only asks the work to stop; the button and progress bar are hidden again when
    // Finished reaches EndProgress.
    connect(cancelButton, &QPushButton::clicked, this, [this] { this->document.Work().Cancel(); });
    statusBar()->addPermanentWidget(progress);
    statusBar()->addPermanentWidget(cancelButton);
    statusBar()->addPermanentWidget(selectedCount);
    statusBar()->addPermanentWidget(shownCount);
    readOnlyMark = new QLabel(QStringLiteral("Read-only"), this);
    readOnlyMark->hide();
    statusBar()->addPermanentWidget(readOnlyMark);
    statusBar()->addPermanentWidget(entryCount);
    // Under every passing message (tips, progress), so that it is there
    // again whenever nothing else is shown.
    readyLabel = new QLabel(QStringLiteral("Ready"), this);
    // addWidget with stretch 1 puts the label at the left and lets it take the free width; the
    // permanent widgets sit at the right.
    statusBar()->addWidget(readyLabel, 1);

    // Observe attaches the output pane to the document before any command can write lines to it.
    Observe();

    // BuildCommands fills `actions`; the toolbar, the keys, the Up button and UpdateCommands all
    // index it, so it runs first.
    BuildCommands();
    BuildToolBar();
    BuildKeys();
    // The Up button shares the View > Up action, so FollowFolder enabling or disabling that action
    // covers both.
    actions[ID_VIEW_UP]->setIcon(ShippedIcon("go-up"));
    up->setDefaultAction(actions[ID_VIEW_UP]);
    up->setAutoRaise(true);
    // The menu starts from the document's list; later changes arrive through RecentFilesChanged.
    UpdateRecentFiles(document.RecentFiles());
    // Each selection change recomputes which commands are enabled and the Selected count.
    connect(listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CBigFrame::UpdateCommands);
    // Right-clicks: a row not yet selected becomes the selection first.
    listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(listView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex row = listView->indexAt(at);
        // A right-click on a row that is already selected keeps the whole selection, so the menu
        // acts on all of it.
        if (row.isValid() && !listView->selectionModel()->isRowSelected(row.row(), {}))
            listView->selectionModel()->setCurrentIndex(
                row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // exec blocks until the menu closes or one of its commands is chosen.
        ListMenu()->exec(listView->viewport()->mapToGlobal(at));
    });
    folderView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(folderView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // TreeMenu may return nothing, and then no menu appears.
        const int folder = FolderModel::FolderOf(folderView->indexAt(at));
        if (const auto menu = TreeMenu(folder)) menu->exec(folderView->viewport()->mapToGlobal(at));
    });
    // The enabled states and the zero entry count for a window with no archive open.
    UpdateCommands();
    ShowEntryCount(0);
    setWindowTitle(title);
    // Last, because the default sizes follow the screen and the saved state also sets checkable
    // actions.
    RestoreLayout();
}

CBigFrame::~CBigFrame() {
    // Saved here while the child widgets still exist; Qt deletes them only after the destructor
    // body has run.
    SaveLayout();
    // The output pane goes with the window; the document may outlive it.
    document.AttachOutput(nullptr);
}

void CBigFrame::Observe() {
    // The output pane's sink receives the engine's and the document's lines until the destructor
    // detaches it.
    document.AttachOutput(&outputView->Sink());
    // After any command: the preview drops its cached data, the tree's title follows the archive's
    // file name, and the list reloads its entries.
    connect(&document, &CBigDocument::Refreshed, this, [this] {
        // The entry shown may have new data in the same place and size.
        preview->Invalidate();
        folderView->Model().SetTitle(
            QFileInfo(Utf8Text(document.Archive().OpenedPath())).fileName());
        listView->UpdateEntryList();
    });
    connect(listView, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });
    connect(listView, &CBigListView::FolderShown, this, &CBigFrame::FollowFolder);
    connect(folderView, &CFolderView::FolderChosen, listView, &CBigListView::ShowFolder);
    // After the view has laid out the rows it now shows.
    auto fitTree = [this] { QTimer::singleShot(0, this, &CBigFrame::FitTree); };
    // The single-shot timer with delay 0 runs FitTree on the next pass of the event loop, once the
    // rows have been laid out.
    connect(folderView, &QTreeView::expanded, this, fitTree);
    connect(&folderView->Model(), &QAbstractItemModel::modelReset, this, fitTree);
    connect(pathField, &QLineEdit::returnPressed, this, &CBigFrame::GoToTypedPath);
    connect(&document, &CBigDocument::RecentFilesChanged, this, &CBigFrame::UpdateRecentFiles);
    connect(&document, &CBigDocument::Said, this,
            [this](const QString& summary) { statusBar()->showMessage(summary); });
    // Each change of the list's contents refreshes the counts, the title, the read-only mark and
    // the commands.
    connect(listView, &CBigListView::ListChanged, this, &CBigFrame::ShowState);
    WorkRunner& work = document.Work();
    // The bool passed to BeginProgress says whether this work offers Cancel.
    connect(&work, &WorkRunner::Started, this, &CBigFrame::BeginProgress);
    connect(&work, &WorkRunner::Progressed, this,
            [this](qint64 done, qint64 total, const QString& name) {
                ShowProgress(static_cast<size_t>(done), static_cast<size_t>(total), name);
            });
    connect(&work, &WorkRunner::Finished, this, [this] {
        // EndProgress runs first; the queued close then reaches closeEvent after this slot
        // returns, when Busy is already false.
        EndProgress();
        // Closing waited for the work; it goes on once the command has ended.
        if (closeWhenIdle) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    // The preview reads entries through the document, so a large entry is read as work with
    // progress, never on this thread while other work runs.
    preview->SetReader([this](int index, CPreviewPane::Shown shown) {
        document.ReadForPreview(index, std::move(shown));
    });
}

// Recomputes the status bar and title from the archive; with no archive open, the counts drop to 0
// and the title to the caption alone.
void CBigFrame::ShowState() {
    const Document& big = document.Archive();
    const bool open = big.IsOpen();
    ShowEntryCount(open ? big.EntryCount() : 0);
    // -1 hides the Shown count whenever no filter text is set.
    ShowShownCount(listView->Model().Filter().isEmpty() ? -1 : listView->Model().rowCount());
    ShowArchive(open ? Utf8Text(big.Path()) : QString());
    readOnlyMark->setVisible(open && big.IsReadOnly());
    // A non-empty name is a journal this program did not write; the tooltip then says which file
    // to remove before the archive can be edited.
    const std::string& journal = big.JournalLeftAlone();
    readOnlyMark->setToolTip(
        journal.empty()
            ? QStringLiteral("The archive can't be changed now")
            : QStringLiteral("This program did not write %1. Remove it to edit the archive")
                  .arg(Utf8Text(journal)));
    UpdateCommands();
}

void CBigFrame::UpdateCommands() {
    // While locked, the states saved by BeginProgress are what EndProgress restores, so nothing is
    // changed here.
    if (locked) return;  // the work's end puts them back, then comes here
    const Document& big = document.Archive();
    CommandContext context;
    context.open = big.IsOpen();
    context.readOnly = context.open && big.IsReadOnly();
    // By its ranges: a selection of 100,000 rows is a few of them.
    for (const QItemSelectionRange& range : listView->selectionModel()->selection())
        context.selected += range.height();
    // The label counts the selected entries from SelectedIndices and sums their stored bytes with
    // the model's TotalsOf; it shows only while an archive is open.
    if (context.selected > 0 && context.open) {
        const std::vector<int> indices = listView->SelectedIndices();
        const QLocale locale;
        selectedCount->setText(QStringLiteral("Selected: %1 (%2 bytes)")
                                   .arg(locale.toString(static_cast<qlonglong>(indices.size())),
                                        locale.toString(static_cast<qlonglong>(
                                            listView->Model().TotalsOf(indices).stored))));
    }
    selectedCount->setVisible(context.selected > 0 && context.open);
    // Recomputes every command's enabled state and tooltip from the same context.
    for (const CommandInfo& c : CommandTable()) {
        QAction* action = Action(c.id);
        // The Recent Files placeholder stays disabled, and View > Up is left to FollowFolder,
        // which knows the folder shown.
        if (action == nullptr || c.id == ID_FILE_MRU_FILE1 || c.id == ID_VIEW_UP) continue;
        action->setEnabled(CanRun(c.id, context));
        // A non-empty reason from WhyOff replaces the tooltip, so a disabled button says why it is
        // off.
        const QString why = WhyOff(c.id, context);
        action->setToolTip(why.isEmpty() ? QString::fromLatin1(c.tooltip) : why);
    }
}

QString CBigFrame::ReadOnlyText() const {
    return readOnlyMark->isHidden() ? QString() : readOnlyMark->text();
}

namespace {

// The QSettings group shared by RestoreLayout and SaveLayout.
const char kLayoutGroup[] = "Settings";

// The preview's words for a folder or the archive.
QString SummaryText(const EntryModel::Totals& totals, int64_t rebuildFrees) {
    // Builds the preview's summary text; the share is the percentage of entries compressed, for
    // example 3 of 12 entries gives 25, shown with no decimals.
    const QLocale locale;
    auto number = [&](int64_t n) { return locale.toString(static_cast<qlonglong>(n)); };
    // With no entries the share is 0 rather than a division by zero.
    const double share = totals.entries > 0 ? 100.0 * totals.compressed / totals.entries : 0.0;
    return QStringLiteral(
               "Entries: %1\nStored: %2 bytes\nUnpacked: %3 bytes\nCompressed: %4 entries "
               "(%5%)\nA rebuild of the archive frees %6 bytes")
        .arg(number(totals.entries), number(totals.stored), number(totals.unpacked),
             number(totals.compressed), locale.toString(share, 'f', 0), number(rebuildFrees));
}

}  // namespace

void CBigFrame::RestoreLayout() {
    // The first time: most of a laptop's screen, three quarters of a larger
    // one, leaving room for the window's frame.
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen it falls back to 1280 by 900, which is below 1600, so it gives a
    // window of 1152 by 810.
    const QRect screen = primary != nullptr ? primary->availableGeometry() : QRect(0, 0, 1280, 900);
    // For example, a 1920-pixel-wide screen takes 75%, a 1440-pixel window.
    const int share = screen.width() < 1600 ? 90 : 75;
    resize(screen.width() * share / 100, screen.height() * share / 100);
    // The tree as wide as a few folder names (it grows for longer ones); the
    // preview wide enough for a hex dump.
    const int tree = qBound(200, width() / 6, 320);
    topSplitter->setSizes({tree, (width() - tree) * 55 / 100, (width() - tree) * 45 / 100});
    // Three quarters of the height for the panes above, a quarter for the output.
    outerSplitter->setSizes({height() * 3 / 4, height() / 4});
    QSettings settings;
    settings.beginGroup(kLayoutGroup);
    // A saved window geometry marks a saved layout; without it the defaults above stand, and the
    // preview stays checked as BuildCommands left it.
    if (settings.contains(QStringLiteral("Window"))) {
        restoreGeometry(settings.value(QStringLiteral("Window")).toByteArray());
        outerSplitter->restoreState(settings.value(QStringLiteral("Panes")).toByteArray());
        topSplitter->restoreState(settings.value(QStringLiteral("Panes beside")).toByteArray());
        actions[ID_VIEW_PREVIEW]->setChecked(
            settings.value(QStringLiteral("Preview"), true).toBool());
        listView->RestoreLayout(settings);
    }
    // The Folders setting is read even without a saved layout, defaulting to shown.
    actions[ID_VIEW_FOLDERS]->setChecked(settings.value(QStringLiteral("Folders"), true).toBool());
    // Applies the setting to the tree, the path bar and the folder the list shows.
    ShowFolders(actions[ID_VIEW_FOLDERS]->isChecked());
}

void CBigFrame::SaveLayout() {
    QSettings settings;
    settings.beginGroup(kLayoutGroup);
    settings.setValue(QStringLiteral("Window"), saveGeometry());
    settings.setValue(QStringLiteral("Panes"), outerSplitter->saveState());
    settings.setValue(QStringLiteral("Panes beside"), topSplitter->saveState());
    settings.setValue(QStringLiteral("Folders"), actions[ID_VIEW_FOLDERS]->isChecked());
    settings.setValue(QStringLiteral("Preview"), actions[ID_VIEW_PREVIEW]->isChecked());
    listView->SaveLayout(settings);
}

// Returns null for an id with no action, where actions[id] would insert a null entry.
QAction* CBigFrame::Action(int id) const {
    auto it = actions.find(id);
    return it == actions.end() ? nullptr : it->second;
}

void CBigFrame::BuildCommands() {
    std::map<QString, QMenu*> menus;
    // Menus are made on first use and keyed by path: "Help" becomes a top-level menu, while
    // "File/Recent" becomes a submenu "Recent" of the menu "File", after a separator.
    auto menuFor = [&](const QString& path) {
        QMenu*& menu = menus[path];
        if (menu != nullptr) return menu;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            // A top-level menu gets a mnemonic on its first letter; Help alone goes through tr.
            menu = menuBar()->addMenu(path == QLatin1String("Help") ? tr("&Help") : "&" + path);
        } else {
            QMenu* parent = menus[path.left(slash)];
            parent->addSeparator();
            menu = parent->addMenu(path.mid(slash + 1));
        }
        return menu;
    };
    for (const CommandInfo& c : CommandTable()) {
        QMenu* menu = menuFor(QString::fromLatin1(c.menu));
        // Separators as in the classic layout.
        if (c.id == ID_FILE_REBUILD || c.id == ID_FILE_MRU_FILE1 || c.id == ID_APP_EXIT ||
            c.id == ID_EDIT_RENAME || c.id == ID_EDIT_COMPRESS || c.id == ID_EDIT_EXTRACT_ALL ||
            c.id == ID_VIEW_FILTER || c.id == ID_VIEW_CLEAR_OUTPUT || c.id == ID_EDIT_EXPORT ||
            c.id == ID_VIEW_FOLDERS || c.id == ID_EDIT_SELECT_ALL || c.id == ID_FILE_OPEN_SET ||
            c.id == ID_EDIT_FIND) {
            // A separator goes before each of the commands listed above.
            menu->addSeparator();
        }
        // Only the text before a tab is kept; the key shown after the tab comes from the shortcut,
        // or from BuildKeys.
        const QString text = QString::fromLatin1(c.text).section(QLatin1Char('\t'), 0, 0);
        // The table's first recent-file command becomes a disabled placeholder; UpdateRecentFiles
        // inserts the real entries before it.
        if (c.id == ID_FILE_MRU_FILE1) {
            recentMenu = menu;
            recentPlaceholder = menu->addAction(text);
            recentPlaceholder->setEnabled(false);
            actions[c.id] = recentPlaceholder;
            continue;
        }
        QAction* action = menu->addAction(text);
        action->setStatusTip(QString::fromLatin1(c.prompt));
        action->setToolTip(QString::fromLatin1(c.tooltip));
        // An empty shortcut string leaves the action with no key.
        if (*c.shortcut != '\0') action->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
        // Only commands with a toolbar button get an icon.
        if (c.button != 0) action->setIcon(IconFor(c.id));
        actions[c.id] = action;
        // Commands the window handles itself are wired here; every other id goes to the document's
        // OnCommand.
        switch (c.id) {
            case ID_APP_EXIT:
                connect(action, &QAction::triggered, this, &QWidget::close);
                break;
            case ID_APP_ABOUT:
                connect(action, &QAction::triggered, this, &CBigFrame::ShowAbout);
                break;
            case ID_FILE_PROPERTIES:
                connect(action, &QAction::triggered, this, &CBigFrame::ShowProperties);
                break;
            case ID_FILE_OPEN_SET:
                connect(action, &QAction::triggered, this, &CBigFrame::OpenSet);
                break;
            case ID_FILE_COMPARE:
                connect(action, &QAction::triggered, this, &CBigFrame::CompareWith);
                break;
            case ID_EDIT_FIND:
                connect(action, &QAction::triggered, this, &CBigFrame::FindInEntries);
                break;
            case ID_VIEW_FILTER:
                connect(action, &QAction::triggered, this, &CBigFrame::ShowFilter);
                break;
            case ID_SETTINGS_THREADS:
                connect(action, &QAction::triggered, this, &CBigFrame::AskThreads);
                break;
            case ID_VIEW_FOLDERS:
                action->setCheckable(true);
                connect(action, &QAction::triggered, this, &CBigFrame::ShowFolders);
                break;
            case ID_VIEW_UP:
                connect(action, &QAction::triggered, listView, &CBigListView::GoUp);
                break;
            case ID_EDIT_SELECT_ALL:
                connect(action, &QAction::triggered, listView, &QAbstractItemView::selectAll);
                break;
            case ID_EDIT_INVERT_SELECTION:
                // Toggles every row of the list in one selection, so selected rows become
                // unselected and the rest become selected.
                connect(action, &QAction::triggered, this, [this] {
                    const QAbstractItemModel& model = listView->Model();
                    // With no rows, index(-1, 0) would be invalid, so nothing is toggled.
                    if (model.rowCount() == 0) return;
                    const QItemSelection all(model.index(0, 0),
                                             model.index(model.rowCount() - 1, 0));
                    listView->selectionModel()->select(
                        all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
                });
                break;
            case ID_HELP_KEYS:
                connect(action, &QAction::triggered, this, &CBigFrame::ShowKeys);
                break;
            case ID_EDIT_OPEN:
                connect(action, &QAction::triggered, this, [this] { OpenRow(ChosenRow()); });
                break;
            case ID_EDIT_OPEN_WITH:
                connect(action, &QAction::triggered, this, [this] {
                    const int row = ChosenRow();
                    if (row >= 0) this->document.OpenEntryWith(listView->Model().EntryIndex(row));
                });
                break;
            case ID_SETTINGS_SMALLEST:
                action->setCheckable(true);
                // Checked before the connection is made, so the initial state does not write the
                // profile back.
                action->setChecked(document.SmallestCompression());
                connect(action, &QAction::toggled, this,
                        [this](bool on) { this->document.SetSmallestCompression(on); });
                break;
            // Only made checkable and checked here; their toggled signals are connected below and
            // in BuildToolBar, and RestoreLayout may uncheck the preview.
            case ID_VIEW_TOOLBAR:
            case ID_VIEW_STATUS_BAR:
            case ID_VIEW_PREVIEW:
                action->setCheckable(true);
                action->setChecked(true);
                break;
            default: {
                // The id is copied, since `c` refers to the table row and only this loop uses it.
                const int id = c.id;
                connect(action, &QAction::triggered, this,
                        [this, id] { this->document.OnCommand(id); });
                break;
            }
        }
    }
    // Hiding the status bar also hides the counts and the progress bar on it.
    connect(actions[ID_VIEW_STATUS_BAR], &QAction::toggled, statusBar(), &QWidget::setVisible);
    connect(actions[ID_VIEW_PREVIEW], &QAction::toggled, this, &CBigFrame::UpdatePreview);
}

void CBigFrame::BuildKeys() {
    // Keys beyond the menus' own, which keep their texts: each goes through
    // its command's action, so it does nothing while the action is disabled.
    // Del belongs to the list; an editor or the filter field takes it first.
    const struct {
        // The key text, read by QKeySequence as portable text.
        const char* keys;
        int id;
        // Where the shortcut works: null makes no shortcut at all, only the menu's key text.
        QWidget* scope;
    } kKeys[] = {
        {"Del", ID_EDIT_DELETE, listView},
        {"Ctrl+W", ID_FILE_CLOSE, this},
        {"Ctrl+Q", ID_APP_EXIT, this},
        {"Enter", ID_EDIT_OPEN, nullptr},
    };
    // Each key also adds its text after a tab to its action's menu text; BuildCommands cut the
    // table's text at the tab, so it is not doubled.
    for (const auto& k : kKeys) {
        const QKeySequence keys(QString::fromLatin1(k.keys));
        QAction* action = actions[k.id];
        // The list activates its row on Enter itself, and an editor in it
        // takes Enter first.
        if (k.scope != nullptr) {
            // The shortcut triggers the action, so it stays inert whenever the action is disabled.
            auto* shortcut = new QShortcut(keys, k.scope);
            // Ctrl+W and Ctrl+Q work anywhere in the window; Del works only when the list or a
            // widget inside it has focus.
            shortcut->setContext(k.scope == this ? Qt::WindowShortcut
                                                 : Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
        }
        // The menu shows the key in its column of keys, after a tab.
        action->setText(action->text() + QLatin1Char('\t') +
                        keys.toString(QKeySequence::NativeText));
    }
}

QString CBigFrame::StatusText() const {
    // A passing message wins; otherwise the Ready label shows under it.
    const QString message = statusBar()->currentMessage();
    return message.isEmpty() ? readyLabel->text() : message;
}

// A 0 in ToolBarLayout stands for a separator, and any other value is a command id whose action is
// reused, sharing its enabled state and icon.
void CBigFrame::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(true);
    for (int id : ToolBarLayout()) {
        if (id == 0) {
            bar->addSeparator();
        } else {
            bar->addAction(actions[id]);
        }
    }
    // View > Toolbar shows or hides the bar.
    connect(actions[ID_VIEW_TOOLBAR], &QAction::toggled, bar, &QWidget::setVisible);
}

void CBigFrame::ShowEntryCount(int count) {
    entryCount->setText(QStringLiteral("Entries: %1").arg(count));
}

// A negative count hides the label; ShowState passes -1 when no filter is set.
void CBigFrame::ShowShownCount(int shown) {
    shownCount->setText(QStringLiteral("Shown: %1").arg(shown));
    shownCount->setVisible(shown >= 0);
}

QString CBigFrame::EntryCountText() const {
    return entryCount->text();
}

QString CBigFrame::SelectedCountText() const {
    return selectedCount->isHidden() ? QString() : selectedCount->text();
}

QString CBigFrame::ShownCountText() const {
    return shownCount->isHidden() ? QString() : shownCount->text();
}

void CBigFrame::ShowArchive(const QString& path) {
    // With an archive open the title reads "caption - path"; with none, just the caption.
    setWindowTitle(path.isEmpty() ? title : QStringLiteral("%1 - %2").arg(title, path));
}

void CBigFrame::UpdateRecentFiles(const QStringList& files) {
    // The placeholder stands alone while the list is empty.
    for (QAction* a : recentMenu->actions()) {
        // Entries made below carry a "recent" property, and so does Clear, whose empty string is
        // still a valid value, so every one of them is removed and only the placeholder and the
        // table's own actions remain.
        if (a->property("recent").isValid()) {
            recentMenu->removeAction(a);
            // deleteLater, because this can run inside the triggered signal of an action being
            // removed, as when Clear Recent Files empties the list.
            a->deleteLater();
        }
    }
    // The placeholder shows only while the list is empty.
    recentPlaceholder->setVisible(files.isEmpty());
    for (int i = 0; i < files.size(); ++i) {
        QString shown = files[i];
        // Doubling & shows it literally, so a path such as "a&b" keeps its ampersand.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a literal &, no mnemonic
        // A numbered entry whose digit is the mnemonic: the second file reads "&2 " followed by
        // its path.
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), recentMenu);
        a->setProperty("recent", files[i]);
        // Inserted before the placeholder, so the entries keep the order of `files`, newest first.
        recentMenu->insertAction(recentPlaceholder, a);
        const QString file = files[i];
        connect(a, &QAction::triggered, this, [this, file] { this->document.OpenRecent(file); });
    }
    // Clear is offered only when there is something to clear.
    if (files.isEmpty()) return;
    QAction* clear = new QAction(QStringLiteral("C&lear Recent Files"), recentMenu);
    // The empty string still marks Clear for removal on the next update.
    clear->setProperty("recent", QString());
    recentMenu->insertAction(recentPlaceholder, clear);
    connect(clear, &QAction::triggered, this, [this] { this->document.ClearRecentFiles(); });
}

void CBigFrame::BeginProgress(bool cancellable) {
    // Nothing but Cancel may start while the work runs: the engine is the
    // worker's until it ends.
    if (locked) return;
    // The guard above keeps a second Started from overwriting the states saved by the first.
    locked = true;
    // Every action under the window, the menu and toolbar ones included, remembers its state
    // before being disabled.
    for (QAction* a : findChildren<QAction*>()) {
        enabledBefore.emplace_back(a, a->isEnabled());
        a->setEnabled(false);
    }
    centralWidget()->setEnabled(false);
    // A range of 0 to 0 shows a busy bar until the first Progressed gives a total.
    progress->setRange(0, 0);
    progress->setValue(0);
    progress->show();
    cancelButton->setVisible(cancellable);
}

void CBigFrame::ShowProgress(size_t done, size_t total, const QString& name) {
    progress->setRange(0, static_cast<int>(total));
    progress->setValue(static_cast<int>(done));
    progress->show();
    statusBar()->showMessage(name);
    // Passes the same counts on to whoever watches the window's progress.
    emit Progressed(static_cast<int>(done), static_cast<int>(total));
}

void CBigFrame::EndProgress() {
    progress->hide();
    cancelButton->hide();
    statusBar()->clearMessage();
    // Actions that are null by now are skipped; the others get their state from before the work.
    for (const auto& [action, enabled] : enabledBefore) {
        if (action) action->setEnabled(enabled);
    }
    enabledBefore.clear();
    // Cleared before UpdateCommands, which returns early while locked; commands whose state
    // depends on the archive are then recomputed.
    locked = false;
    centralWidget()->setEnabled(true);
    UpdateCommands();
}

bool CBigFrame::Busy() const {
    return document.Busy();
}

void CBigFrame::closeEvent(QCloseEvent* event) {
    // The window goes once the work has stopped and the archive is closed
    // (packing back may take a while): cancel the one, then start the other.
    if (document.Busy()) {
        // The Finished handler calls close again once the cancelled work has ended.
        closeWhenIdle = true;
        document.CancelWork();
        event->ignore();
        return;
    }
    if (document.Archive().IsOpen() && !closingArchive) {
        // The close is ignored either way; when the user goes on, closingArchive lets the next
        // close pass even if the archive still reports itself open.
        event->ignore();
        // The user may keep the archive open, asked about its open entries.
        if (document.OnFileClose()) closeWhenIdle = closingArchive = true;
        return;
    }
    // Both flags are cleared, so a later close starts the stages over.
    closeWhenIdle = closingArchive = false;
    QMainWindow::closeEvent(event);
}

bool CBigFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filterField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape clears the filter text, which shows every row again, hides the bar and returns
        // focus to the list; true stops the field seeing the key.
        HideFilter();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CBigFrame::ShowFilter() {
    filterBar->show();
    filterField->setFocus();
    filterField->selectAll();
}

void CBigFrame::HideFilter() {
    filterField->clear();
    filterBar->hide();
    listView->setFocus();
}

void CBigFrame::UpdatePreview() {
    // The pane keeps its place while browsing: with no entry chosen it
    // sums up the folder shown.
    const bool wanted = actions[ID_VIEW_PREVIEW]->isChecked();
    // The pane's visibility follows View > Preview even while work runs.
    preview->setVisible(wanted);
    // While work runs the archive is the worker's, so the pane is left unchanged until the next
    // call.
    if (!wanted || document.Busy()) return;
    const int index = listView->PreviewIndex();
    // The summary is only for an open archive with no entry chosen; otherwise the pane is given
    // the entry index.
    if (index >= 0 || !listView->Model().ArchiveOpen()) return preview->ShowEntry(index);
    const EntryModel& model = listView->Model();
    const QString folder = EntryText(model.ShownPath());
    const Document& big = document.Archive();
    // The folder's path, or the archive's file name in its top folder or the flat list.
    const QString caption =
        !folder.isEmpty() ? folder : QFileInfo(Utf8Text(big.OpenedPath())).fileName();
    // The offset is where the last folder name starts: for "data\maps\" the search from the
    // second-to-last character finds the backslash at 4, giving 5; with no folder it is -1 + 1, so
    // 0.
    preview->ShowSummary(caption, static_cast<int>(folder.lastIndexOf(QLatin1Char('\\'), -2) + 1),
                         SummaryText(model.ShownTotals(), big.RebuildFrees()));
}

void CBigFrame::AskThreads() {
    bool ok = false;
    // From 0 to 1024 in steps of 1, starting at the current setting; the text gives this machine's
    // core count for 0.
    const int chosen = QInputDialog::getInt(
        this, QStringLiteral("Threads"),
        QStringLiteral("Threads for compression and extraction (0: every core, %1 here).\n"
                       "The archive's bytes are the same for any number.")
            .arg(UsableCores()),
        static_cast<int>(document.ThreadSetting()), 0, 1024, 1, &ok);
    // Cancelling the dialog leaves the setting unchanged.
    if (ok) document.SetThreadSetting(static_cast<unsigned>(chosen));
}

void CBigFrame::ShowFolders(bool on) {
    actions[ID_VIEW_FOLDERS]->setChecked(on);
    folderView->setVisible(on);
    pathBar->setVisible(on);
    // With the tree hidden the list goes flat (-1); shown, it returns to the remembered
    // folderPath, or to the top folder 0 when Find no longer finds it.
    const int folder = on ? qMax(0, listView->Model().Tree().Find(folderPath)) : -1;
    // The list reloads only when the folder actually changes.
    if (folder != listView->Model().Folder()) listView->ShowFolder(folder);
}

void CBigFrame::FitTree() {
    QList<int> sizes = topSplitter->sizes();
    // A hidden tree, or one the user collapsed to zero width, is left alone.
    if (folderView->isHidden() || sizes.size() < 2 || sizes[0] == 0) return;
    // Widened for the names it shows, never narrowed: the user's width holds.
    const int wanted = std::min(folderView->WidthWanted(), width() / 3);
    if (sizes[0] >= wanted) return;
    // The width gained comes out of the list: sizes of 180, 700 and 500 with 240 wanted become
    // 240, 640 and 500.
    sizes[1] -= wanted - sizes[0];
    sizes[0] = wanted;
    topSplitter->setSizes(sizes);
}

void CBigFrame::FollowFolder(int folder) {
    const FolderTree& tree = listView->Model().Tree();
    // The flat list (-1) keeps the last folder's path, so turning the tree back on returns there.
    if (folder >= 0) folderPath = tree.PathOf(folder);
    // The top folder 0 shows an empty path field and disables Up.
    pathField->setText(folder > 0 ? EntryText(folderPath) : QString());
    actions[ID_VIEW_UP]->setEnabled(folder > 0);
    // The tree selects the folder the list now shows.
    if (folder >= 0) folderView->ShowFolder(folder);
}

void CBigFrame::GoToTypedPath() {
    // Typed as shown: each character is a byte of the archive's names.
    const QString typed = pathField->text();
    // An empty field means the top folder; toLatin1 turns each character into one byte of the
    // archive's names.
    const int folder =
        typed.isEmpty() ? 0 : listView->Model().Tree().Find(typed.toLatin1().toStdString());
    if (folder < 0) {
        // The message disappears after 5000 ms and the list is left where it was.
        statusBar()->showMessage(QStringLiteral("There is no folder %1 in this archive").arg(typed),
                                 5000);
        return;
    }
    listView->ShowFolder(folder);
    listView->setFocus();
}

int CBigFrame::ChosenRow() const {
    // The current row counts only while it is also selected; otherwise -1, which OpenRow and Open
    // With ignore.
    const QModelIndex current = listView->currentIndex();
    if (!current.isValid() || !listView->selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

void CBigFrame::OpenRow(int row) {
    // Rows out of range, and any row while work runs, are ignored.
    if (row < 0 || row >= listView->Model().rowCount() || document.Busy()) return;
    // A folder row opens that folder in the list; an entry row opens the entry in another program
    // through the document.
    const int folder = listView->Model().FolderAt(row);
    if (folder >= 0) {
        listView->ShowFolder(folder);
        return;
    }
    document.OpenEntry(listView->Model().EntryIndex(row));
}

void CBigFrame::ShowProperties() {
    if (!document.Archive().CheckOpen()) return;
    // CheckOpen has returned true for an open archive; Describe provides the text the dialog
    // shows.
    QDialog* dialog = MakePropertiesDialog(document.Archive().Describe(), this);
    // With WA_DeleteOnClose the dialog deletes itself once exec has returned and it has closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

void CBigFrame::ShowAbout() {
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("About Arkvue"));
    // The layouts and labels created below are owned by `box` and go with it when this method
    // returns.
    KeepTitleWhole(&box);
    auto* layout = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(&box);
    icon->setPixmap(windowIcon().pixmap(32, 32));
    row->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("Morvanholt Arkvue"), &box));
    const VersionInfo v = ProgramVersion();
    // Major 1, minor 4 and revision 12 read "1.4r12 " in a release build, with "(Debug)" after the
    // space in a debug one.
    auto* version = new QLabel(
        QString::asprintf("%i.%ir%i %s", v.major, v.minor, v.revision, v.debug ? "(Debug)" : ""),
        &box);
    // The object name lets the version label be found by name with findChild.
    version->setObjectName(QStringLiteral("IDC_VERSION"));
    text->addWidget(version);
    row->addLayout(text);
    layout->addLayout(row);
    auto* ok = new QPushButton(QStringLiteral("Go! Go! Go!"), &box);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    box.exec();
}

void CBigFrame::OpenSet() {
    std::string folder;
    // Nothing opens when the folder dialog is cancelled.
    if (!document.Questions().ChooseFolder("Open a folder of archives as a set", folder)) return;
    // A child of the frame, with the Qt::Window flag set, so it is a separate window that closes
    // with the frame and that FindInEntries can find among its children.
    auto* window = new CSetWindow(document, this);
    window->setWindowFlag(Qt::Window);
    window->show();
    window->Load({folder});
}

void CBigFrame::CompareWith() {
    // An empty path means no archive has been opened, and there is nothing to compare.
    const std::string& first = document.Archive().OpenedPath();
    if (first.empty()) return;
    std::string other;
    // The dialog starts in the folder of the open archive; cancelling it ends the command.
    if (!document.Questions().OpenFile(fileio::ParentOf(first), std::string(), ArchiveFilter(),
                                       other))
        return;
    // Like the set window, a child of the frame shown as its own window.
    auto* window = new CCompareWindow(this);
    window->setWindowFlag(Qt::Window);
    window->show();
    window->Compare(first, other);
}

void CBigFrame::FindInEntries() {
    const std::string& archive = document.Archive().OpenedPath();
    if (archive.empty()) return;
    auto* window = new CFindWindow(this);
    window->setWindowFlag(Qt::Window);
    // The scopes offered: the whole archive, then the folder shown when there is one, then each
    // open set that has archives.
    std::vector<CFindWindow::Scope> scopes = {{tr("The archive"), {archive}, {}}};
    const std::string& shown = listView->Model().ShownPath();
    if (!shown.empty()) {
        // The folder is named for display in UTF-8 and passed as its raw path in the archive's
        // bytes.
        scopes.push_back(
            {tr("The folder %1").arg(QString::fromStdString(NameToUtf8(shown))), {archive}, shown});
    }
    // The open sets' archives too.
    for (CSetWindow* set : findChildren<CSetWindow*>()) {
        // Sets with no archives are left out.
        if (!set->Set().Archives().empty())
            scopes.push_back({tr("The set (%1 archives)").arg(set->Set().Archives().size()),
                              set->Set().Archives(),
                              {}});
    }
    // The scopes are moved in, so the vector is empty afterwards.
    window->SetScopes(std::move(scopes));
    window->show();
}
