/*
 * Tracks entries checked out to files for other programs, watching each file and its folder. Any
 * change restarts a 250 ms single-shot timer, and Check runs when it fires. Check watches again
 * any files that were replaced and emits ChangedOutside for each entry whose ChangedAgain holds.
 */
#include "ui/open_entries.h"

#include <QFileInfo>

#include "ui/engine_text.h"

OpenEntries::OpenEntries() {
    settle.setSingleShot(true);
    settle.setInterval(250);
    connect(&settle, &QTimer::timeout, this, &OpenEntries::Check);
    // Many programs save into a new file and rename it over the old one:
    // the folder's change tells of that, and the file is watched again.
    connect(&watcher, &QFileSystemWatcher::fileChanged, &settle, qOverload<>(&QTimer::start));
    connect(&watcher, &QFileSystemWatcher::directoryChanged, &settle, qOverload<>(&QTimer::start));
}

OpenEntries::~OpenEntries() {
    for (const auto& entry : items) {
        // Changed files are kept on disk before the checkouts are destroyed with items.
        if (entry->Changed()) entry->Keep();
    }
}

void OpenEntries::Add(std::unique_ptr<EntryCheckout> entry) {
    const QString file = Utf8Text(entry->File());
    watcher.addPath(file);
    // The folder is watched too, because a file replaced by a rename drops out of the watcher.
    watcher.addPath(QFileInfo(file).path());
    items.push_back(std::move(entry));
}

EntryCheckout* OpenEntries::Of(const std::string& name) const {
    for (const auto& entry : items) {
        if (entry->EntryName() == name) return entry.get();
    }
    return nullptr;
}

std::vector<EntryCheckout*> OpenEntries::Changed() const {
    std::vector<EntryCheckout*> changed;
    for (const auto& entry : items) {
        if (entry->Changed()) changed.push_back(entry.get());
    }
    return changed;
}

void OpenEntries::Clear() {
    // Called only on non-empty lists, since Qt warns when removePaths gets an empty one.
    if (!watcher.files().isEmpty()) watcher.removePaths(watcher.files());
    if (!watcher.directories().isEmpty()) watcher.removePaths(watcher.directories());
    items.clear();
}

void OpenEntries::Check() {
    const QStringList watched = watcher.files();
    for (const auto& entry : items) {
        const QString file = Utf8Text(entry->File());
        // A file replaced by a rename is no longer watched; once it exists again, it is added
        // back.
        if (!watched.contains(file) && QFileInfo::exists(file)) watcher.addPath(file);
        if (entry->ChangedAgain()) emit ChangedOutside(entry.get());
    }
}
