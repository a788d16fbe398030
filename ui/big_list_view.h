#pragma once

#include <QString>
#include <QStringList>
#include <QTableView>
#include <string>
#include <vector>

#include "ui/entry_model.h"

class CBigDocument;
class QSettings;
class QMimeData;

// The upper pane: one row per directory entry, sortable by a clicked column,
// with in-place editing of the name. The window has it re-read the engine's
// directory (UpdateEntryList) whenever a command of the document has ended.
class CBigListView : public QTableView {
    Q_OBJECT

public:
    CBigListView(CBigDocument& document, QWidget* parent = nullptr);
    // The document may outlive the list: it no longer asks for the selection.
    ~CBigListView() override;

    // Re-reads and sorts the directory and selects again the rows whose
    // names were selected (without regard to case).
    void UpdateEntryList();

    // The names of the selected rows, in row order, as they were when the
    // iteration began.
    bool GetFirstSelected(std::string& name);
    bool GetNextSelected(std::string& name);
    int SelectedCount() const;

    // Starts editing the name of the row that last took a selecting click or
    // key; nothing without one.
    void StartRename();
    // Edits the name of the entry, or of the folder of that path, again,
    // with the rest of `typed` after the folder shown in the editor.
    void ResumeRename(const QByteArray& old, bool folder, const QString& typed);

    // Widths that show each heading and value whole; a wider width the
    // user gave stays.
    void FitValueColumns();
    // Column widths and the sort, under the settings' current group.
    void SaveLayout(QSettings& settings) const;
    void RestoreLayout(const QSettings& settings);

    int SortColumn() const { return sortColumn; }
    bool SortDescending() const { return sortDescending; }
    EntryModel& Model() { return model; }

    // Narrows the rows to names containing `text` (any case); the selection
    // keeps the rows that stay visible.
    void SetFilter(const QString& text);

    // The directory index of the entry to preview: the current row when it
    // is selected, else the first selected row; -1 without a selection or
    // when that row is a folder.
    int PreviewIndex() const;

    // The directory indices of the selected rows, in row order; a folder's
    // row stands for every entry below it, in directory order.
    std::vector<int> SelectedIndices() const;

    // Shows a folder of the model's tree, or every entry for -1 (the flat
    // view), with nothing selected.
    void ShowFolder(int folder);
    // The selected rows, ascending.
    std::vector<int> SelectedRowNumbers() const;
    // Selects the row of this folder alone, making it current; false when
    // the list shows no such row.
    bool SelectFolderRow(int folder);
    // The folder above the one shown, when there is one.
    void GoUp();

    // The local files and folders a drop carries; empty when it carries
    // anything else or comes from this list itself.
    QStringList DroppedPaths(const QMimeData* data, const QObject* source) const;

signals:
    // The rows were read again or filtered: their counts may have changed.
    void ListChanged();
    // The entry to preview may have changed.
    void PreviewChanged();
    // The list shows another folder (-1: every entry), by ShowFolder or by a
    // refresh that found the folder gone.
    void FolderShown(int folder);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Backspace goes up a folder.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RestoreSelection(const std::vector<QString>& names);
    void OnHeaderClicked(int column);
    // Keeps the names of the selected rows as the list shows them: once a
    // command has changed the engine's directory, the rows no longer say
    // which names they stood for.
    void RememberSelection();

    CBigDocument& document;
    EntryModel model;
    int sortColumn = -1;  // directory order until the first click
    bool sortDescending = false;
    std::vector<QString> selectedNames;  // folded, as last selected
    std::vector<std::string> iteration;  // the selected names of a batch
    size_t cursor = 0;
    int lastFolder = -1;  // as FolderShown last told
    // The entry's name or folder's path whose rename is offered again if
    // refused: the row still current when the rename was asked for.
    QByteArray resumable;
};
