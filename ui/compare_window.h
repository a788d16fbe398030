#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "document/archive_compare.h"
#include "ui/work_runner.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableView;

// Two archives as one list: each name with its status in the second against
// the first (added, removed, changed, stored differently or the same).
class CompareModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Status, Name, Columns };
    // Which rows show: every one (the filter's -2), those whose content
    // differs (-1: added, removed, changed), or those of one status.
    void Reset(std::vector<ComparedEntry> entries);
    void SetFilter(int status);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const ComparedEntry& At(int row) const { return all[shown[static_cast<size_t>(row)]]; }
    static QString StatusText(EntryStatus status);

private:
    std::vector<ComparedEntry> all;
    std::vector<size_t> shown;
    int filter = -2;  // -2 every row, -1 those that differ, else one status
};

// File > Compare With...: the open archive against another. A changed text
// entry shows its unified diff, coloured.
class CCompareWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit CCompareWindow(QWidget* parent = nullptr);
    ~CCompareWindow() override;

    void Compare(const std::string& first, const std::string& second);
    CompareModel& Model() { return model; }
    QTableView* List() const { return list; }
    QPlainTextEdit* Diff() const { return diff; }
    QComboBox* Filter() const { return filter; }
    WorkRunner& Work() { return work; }
    void ShowRow(int row);

signals:
    void Compared();
    void Shown();

private:
    std::string pathA, pathB;
    CompareModel model;
    WorkRunner work;
    QComboBox* filter;
    QTableView* list;
    QPlainTextEdit* diff;
    QLabel* status;
    // Both archives opened to read the entries' texts; used on the worker.
    std::unique_ptr<Document> docA, docB;
};
