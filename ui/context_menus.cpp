/*
 * Builds the right-click menus of the entry list and the folder tree, and runs the commands only
 * those menus offer. The tree's menu first shows the clicked folder's parent in the list and
 * selects the folder's row there, then reuses the list's menu, so both menus act on the list's
 * selection. Properties reads the facts of the one selected entry from the archive, and Copy Name
 * puts the selected names on the clipboard. The keys text joins the table's commands that carry a
 * shortcut with fixed lines for keys and clicks that have no command.
 */
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>

#include "document/archive_facts.h"
#include "ui/big_document.h"
#include "ui/big_frame.h"
#include "ui/big_list_view.h"
#include "ui/commands.h"
#include "ui/engine_text.h"
#include "ui/entry_model.h"
#include "ui/folder_view.h"

// The right-click menus of the list and the tree, and the two commands only
// they offer: an entry's Properties and Copy Name; the list of keys.

std::unique_ptr<QMenu> CBigFrame::ListMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const EntryModel& model = listView->Model();
    const std::vector<int> rows = listView->SelectedRowNumbers();
    bool folders = false;
    // One folder anywhere in the selection is enough to switch the whole menu to the folder list
    // below.
    for (const int row : rows) folders |= model.FolderAt(row) >= 0;
    // A 0 in either list becomes a separator in the loop below. The folder list leaves out Open
    // With, Compress and Decompress, and Properties and Copy Name are added only when no folder is
    // selected.
    const std::vector<int> items =
        folders ? std::vector<int>{ID_EDIT_OPEN, ID_EDIT_EXPORT, 0, ID_EDIT_RENAME, ID_EDIT_DELETE}
                : std::vector<int>{ID_EDIT_OPEN,
                                   ID_EDIT_OPEN_WITH,
                                   ID_EDIT_EXPORT,
                                   0,
                                   ID_EDIT_RENAME,
                                   ID_EDIT_DELETE,
                                   0,
                                   ID_EDIT_COMPRESS,
                                   ID_EDIT_DECOMPRESS,
                                   0};
    for (const int id : items) {
        if (id == 0) {
            menu->addSeparator();
        } else {
            menu->addAction(Action(id));
        }
    }
    if (!folders) {
        // Properties needs exactly one selected row and an unlocked frame. Copy Name only needs
        // some row selected.
        const bool one = rows.size() == 1 && !locked;
        QAction* properties = menu->addAction(QStringLiteral("P&roperties"));
        properties->setEnabled(one);
        connect(properties, &QAction::triggered, this, &CBigFrame::ShowEntryProperties);
        QAction* copy = menu->addAction(QStringLiteral("&Copy Name"));
        copy->setEnabled(!rows.empty());
        connect(copy, &QAction::triggered, this, &CBigFrame::CopyNames);
    }
    return menu;
}

std::unique_ptr<QMenu> CBigFrame::TreeMenu(int folder) {
    const FolderTree& tree = listView->Model().Tree();
    // Folder 0 and numbers past the tree's end get no menu, and the caller gets null.
    if (folder <= 0 || static_cast<size_t>(folder) >= tree.Count()) return nullptr;
    // The folder's parent is shown first so that the folder stands as a row in the list. If that
    // row can't be selected, no menu is made, and so the list menu never acts on a stale
    // selection.
    listView->ShowFolder(tree.At(folder).parent);
    if (!listView->SelectFolderRow(folder)) return nullptr;
    return ListMenu();
}

void CBigFrame::ShowEntryProperties() {
    // This reads the document's selection, not the list's rows, and does nothing unless exactly
    // one entry is selected.
    const std::vector<int> indices = document.SelectedIndices();
    if (indices.size() != 1) return;
    const EntryFacts e = document.Archive().DescribeEntry(indices[0]);
    const QLocale locale;
    // An unpackedSize above 0 marks an entry stored compressed, and 0 or less marks one stored as
    // it is.
    const QString stored =
        e.unpackedSize > 0 ? QStringLiteral("compressed (10FB)") : QStringLiteral("as it is");
    // The offset is shown twice: grouped by the locale and as 8 uppercase hex digits. For example,
    // 4096 gives "4,096 (0x00001000)" in an English locale.
    QString text = QStringLiteral("Name: %1\nOffset: %2 (0x%3)\nStored size: %4 bytes\n")
                       .arg(EntryText(e.name), locale.toString(e.offset),
                            QString::number(static_cast<uint32_t>(e.offset), 16)
                                .toUpper()
                                .rightJustified(8, '0'),
                            locale.toString(e.size));
    // An uncompressed entry's unpacked size is its stored size.
    text += QStringLiteral("Unpacked size: %1 bytes\nStored: %2\n")
                .arg(locale.toString(e.unpackedSize > 0 ? e.unpackedSize : e.size), stored);
    // When the data couldn't be read, no CRC is shown, only a pointer to the output pane.
    text += e.read ? QStringLiteral("CRC-32 of the data: %1")
                         .arg(QString::number(e.crc, 16).toUpper().rightJustified(8, '0'))
                   : QStringLiteral("CRC-32 of the data: can't be read (see the output pane)");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Entry Properties"), text,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("EntryProperties"));
    box.exec();
}

void CBigFrame::CopyNames() {
    QStringList names;
    // Each name becomes text through EntryText, and the names are joined by newlines. An empty
    // selection puts an empty string on the clipboard.
    for (const int index : document.SelectedIndices())
        names << EntryText(document.Archive().Entry(index).name);
    QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}

QString CBigFrame::KeysText() const {
    QString text;
    // Commands without an action or without a shortcut give no line.
    for (const CommandInfo& c : CommandTable()) {
        const QAction* action = Action(c.id);
        if (action == nullptr || action->shortcut().isEmpty()) continue;
        // A line is the shortcut in the platform's native form, a tab, then the command text up to
        // its first tab with every '&' removed. For example, "&Delete\tDel" gives "Delete".
        text += QStringLiteral("%1\t%2\n")
                    .arg(action->shortcut().toString(QKeySequence::NativeText),
                         QString::fromLatin1(c.text)
                             .section(QLatin1Char('\t'), 0, 0)
                             .remove(QLatin1Char('&')));
    }
    text += QStringLiteral(
        "Enter\tOpen the folder or the entry\nBackspace\tUp one folder\n"
        "Shift+Click\tSelect a range of rows\nCtrl+Click\tAdd a row to the selection\n"
        "Right-click\tThe commands for the rows under the pointer");
    return text;
}

void CBigFrame::ShowKeys() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keyboard Shortcuts"), KeysText(),
                    QMessageBox::Ok, this);
    box.exec();
}
