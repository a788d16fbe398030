#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "document/entry_checkout.h"

// The entries of the open archive that other programs have open: each one's
// file is watched, and each new content saved into it is told once.
class OpenEntries : public QObject {
    Q_OBJECT

public:
    OpenEntries();
    // Files changed and not put back stay where they are; the rest go.
    ~OpenEntries() override;

    // Watches a file taken out (see EntryCheckout::Take).
    void Add(std::unique_ptr<EntryCheckout> entry);
    // The one taken out for the entry of that name (the archive's bytes), if any.
    EntryCheckout* Of(const std::string& name) const;
    bool Empty() const { return items.empty(); }
    size_t Count() const { return items.size(); }
    // Those whose files differ from what the archive holds.
    std::vector<EntryCheckout*> Changed() const;
    // Removes every file and its folder: the caller has asked about changes.
    void Clear();
    // Looks at every file now rather than after the next change.
    void Check();

signals:
    // The file of `entry` has a content not told before.
    void ChangedOutside(EntryCheckout* entry);

private:
    QFileSystemWatcher watcher;
    QTimer settle;  // a program writes a file in steps: look once it is quiet
    std::vector<std::unique_ptr<EntryCheckout>> items;
};
