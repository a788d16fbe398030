#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/scale_ops.h"
#include "disk/env.h"
#include "document/folder_tree.h"
#include "ui/big_document.h"
#include "ui/big_frame.h"
#include "ui/big_list_view.h"
#include "ui/folder_view.h"
#include "ui/set_window.h"

namespace {

class NoPrompts : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override { return Answer::No; }
    Answer YesNoCancel(const std::string&) override { return Answer::Cancel; }
};

template <class F>
// Rows of time alone: a refresh moves no bytes.
void Timed(const char* label, F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    PrintRow(label, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
             0, 0);
}

// No window is shown, and the benchmark's settings stay out of the user's.
class OffscreenApplication {
    static bool Configure() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setOrganizationName(QStringLiteral("Morvanholt"));
        QCoreApplication::setApplicationName(QStringLiteral("ArkvueScaleBench"));
        return true;
    }
    // Before the application is made.
    bool configured = Configure();
    int argc = 1;
    char name[12] = "scale_bench";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

class YesPrompts : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override { return Answer::Yes; }
    Answer YesNoCancel(const std::string&) override { return Answer::Yes; }
};

}  // namespace

int RunWindowDelete(const std::string& archive) {
    OffscreenApplication application;
    QSettings().setValue(QStringLiteral("Settings/Folders"), true);
    YesPrompts prompts;
    CBigDocument document(prompts, fileio::SystemEnv());
    CBigFrame frame(document, QStringLiteral("scale_bench"));
    frame.resize(1200, 900);
    frame.show();
    if (!document.Archive().Open(archive)) return 1;
    emit document.Refreshed();
    QCoreApplication::processEvents();
    CBigListView& list = *frame.ListView();
    const EntryModel& model = list.Model();
    list.ShowFolder(model.Tree().Find("Data\\Art\\Textures"));
    QCoreApplication::processEvents();
    // The first ten folders, as a user selects them with Shift.
    QItemSelection chosen;
    int folders = 0;
    for (int row = 0; row < model.rowCount() && folders < 10; ++row) {
        if (model.FolderAt(row) < 0) continue;
        chosen.select(model.index(row, 0), model.index(row, model.columnCount() - 1));
        ++folders;
    }
    list.selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    const size_t before = document.Archive().Entries().size();
    const auto start = std::chrono::steady_clock::now();
    document.OnEditDelete();
    while (document.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t deleted = before - document.Archive().Entries().size();
    PrintRow("window: Delete of " + std::to_string(folders) + " folders (" +
                 std::to_string(deleted) + " entries), to the list redrawn",
             seconds, 0, deleted == before / 10 ? 0 : 1);
    PrintPeak();
    return 0;
}

int RunRefresh(const std::string& archive) {
    OffscreenApplication application;

    NoPrompts prompts;
    CBigDocument document(prompts, fileio::SystemEnv());
    CBigListView view(document);
    if (!document.Archive().Open(archive)) return 1;
    EntryModel& model = view.Model();

    Timed("refresh: rows in directory order", [&] { model.Refresh(-1, false); });
    const char* const sorts[] = {"refresh: sort by name", "refresh: sort by offset",
                                 "refresh: sort by size", "refresh: sort by packed"};
    for (int column = 0; column < 4; ++column) {
        Timed(sorts[column], [&] { model.Refresh(column, false); });
    }
    // A command's refresh in the list sorted by name, a tenth of it selected.
    emit view.horizontalHeader()->sectionClicked(0);
    QItemSelection selection;
    for (int row = 0; row < model.rowCount(); row += 10) {
        selection.select(model.index(row, 0), model.index(row, model.columnCount() - 1));
    }
    view.selectionModel()->select(selection, QItemSelectionModel::Select);
    Timed("refresh after a command (by name, 10% selected)", [&] { view.UpdateEntryList(); });
    Timed("filter: rows containing \"tank\"", [&] { view.SetFilter(QStringLiteral("tank")); });
    // The folders of the whole directory, and every entry below the largest
    // folder under the root, as a folder batch gathers them.
    FolderTree tree;
    Timed("folder tree: build", [&] { tree.Build(document.Archive().Entries()); });
    // Each entry in a folder of its own, met in descending order of name:
    // the order that made inserting each folder in its place quadratic.
    std::vector<EntryInfo> own(document.Archive().Entries().size());
    for (size_t i = 0; i < own.size(); ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "folder%09zu\\entry", own.size() - i);
        own[i].name = name;
    }
    FolderTree ownTree;
    Timed("folder tree: build, each entry in its own folder, descending",
          [&] { ownTree.Build(own); });
    int largest = 0;  // the root, when it has no folders
    size_t most = 0;
    for (const int f : tree.At(0).folders) {
        if (tree.At(f).below > most) most = tree.At(f).below, largest = f;
    }
    Timed("folder tree: entries below the largest folder",
          [&] { (void)tree.EntriesBelow(largest); });

    // The window's folders: the list in the top folder beside the tree, both
    // shown (offscreen), refreshed as after opening and painted.
    view.SetFilter(QString());
    CFolderView folders(document, model);
    folders.resize(300, 900);
    view.resize(1200, 900);
    folders.show();
    view.show();
    view.ShowFolder(0);
    Timed("folders: refresh and lay out the tree and the list", [&] {
        view.UpdateEntryList();
        QCoreApplication::processEvents();
    });
    // Into the largest folder and back out, as Enter and Backspace do.
    const auto start = std::chrono::steady_clock::now();
    constexpr int kSwitches = 20;
    for (int i = 0; i < kSwitches; ++i) {
        view.ShowFolder(i % 2 == 0 ? model.Tree().Find(tree.PathOf(largest)) : 0);
        QCoreApplication::processEvents();
    }
    PrintRow(
        "folders: switch folder (each, painted)",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kSwitches,
        0, 0);
    PrintPeak();
    return 0;
}

int RunSetWindow(const std::string& folder) {
    OffscreenApplication application;
    NoPrompts prompts;
    CBigDocument document(prompts, fileio::SystemEnv());
    CSetWindow window(document);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    const auto start = std::chrono::steady_clock::now();
    window.Load({folder});
    while (window.Set().NameCount() == 0 || window.Work().Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t entries = 0;
    for (size_t n = 0; n < window.Set().NameCount(); ++n) entries += window.Set().VersionCount(n);
    PrintRow("window: Open Set of " + std::to_string(window.Set().Archives().size()) +
                 " archives (" + std::to_string(window.Set().NameCount()) +
                 " names), to the tree shown",
             seconds, 0, entries == 0 ? 1 : 0);
    PrintPeak();
    return 0;
}
