#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_export.h"
#include "disk/held_folder.h"
#include "document/document_batches.h"
#include "document/ops_ahead.h"

class CBigFile;

// An export's entries read ahead, unpacked and written to files beside their
// destinations on the engine's threads: each turn then checks what it always
// checks and only renames its file into place. A file is written ahead only
// in a folder that exists, under a name that is no item's destination nor a
// folder above one, so no turn can see it; files no turn takes are removed.
class ExportAhead {
public:
    // Item i is the entry indices[i], exported under folder as nameOf(i);
    // `indices` and `big` outlast the batch.
    // Items whose destination exists are not written ahead when `existing`
    // is Keep.
    ExportAhead(CBigFile& big, const std::vector<int>& indices, const std::string& folder,
                std::function<std::string(size_t)> nameOf, Existing existing);
    EntryExport& At(size_t i) { return ops.At(i); }

private:
    // A place's key as a number: two names that share one only lose a file
    // written ahead.
    static size_t Hash(const std::string& path);
    std::string Destination(size_t i) const;  // empty where item i can't go
    std::optional<int64_t> Start(size_t i, EntryExport& op);
    bool Usable(const std::string& staging) const;

    fileio::Env& disk;
    const std::function<std::string(size_t)> nameOf;
    const std::string folder;
    const Existing existing;
    std::vector<bool> repeated;  // entries an earlier item exports too
    std::vector<size_t> taken;   // sorted: destinations and folders above
    std::vector<bool> shared;    // items whose destination another has too
    std::shared_ptr<const fileio::HeldFolder> lastFolder;  // the last item's, reached
    OpsAhead<EntryExport> ops;                             // last: its threads use the rest
};
