#include "document/document_batches.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <utility>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/entry_conversion.h"
#include "archive/file_import.h"
#include "disk/file_io.h"
#include "disk/held_folder.h"
#include "document/export_ahead.h"
#include "document/ops_ahead.h"
#include "log/log_target.h"
#include "paths/entry_path.h"
#include "paths/file_names.h"
#include "paths/name_text.h"
#include "paths/path_parts.h"

namespace {

// Compressions or decompressions, read ahead where the batch reaches an
// entry first: a second time, it is read in its turn, as the first may have
// changed it.
OpsAhead<EntryConversion> ConversionsAhead(CBigFile& big, size_t count,
                                           OpsAhead<EntryConversion>::Make make,
                                           const std::vector<int>& found) {
    auto repeated = std::make_shared<std::vector<bool>>();
    std::unordered_set<int> seen;
    for (const int index : found) repeated->push_back(!seen.insert(index).second);
    return OpsAhead<EntryConversion>(
        count, big.GetThreads(), std::move(make),
        [repeated](size_t i, EntryConversion& op) -> std::optional<int64_t> {
            if ((*repeated)[i] || !op.Read()) return std::nullopt;
            return op.Footprint();
        },
        [how = big.GetCompression()](EntryConversion& op) {
            op.Prepare(how);
            return op.Holds();
        });
}

// The folder of each item in turn, reached below the chosen one without
// following a link; the last one reached stays open for the items after it.
class FolderWalk {
public:
    FolderWalk(fileio::Env& files, const std::string& top) : disk(files), root(top) {}
    const fileio::HeldFolder& To(const std::vector<std::string>& folders, fileio::Make make) {
        if (!held.IsOpen() || held.Parts() != folders) held.Open(disk, root, folders, make);
        return held;
    }

private:
    fileio::Env& disk;
    const std::string root;
    fileio::HeldFolder held;
};

}  // namespace

DocumentBatches::DocumentBatches(Document& document) : doc(document), log(&document.Log()) {
    log->AttachChild(&lastLine);
}

void DocumentBatches::BeginItem(BatchReport& report, const std::string& text) {
    report.items.push_back({text, ItemReport::Outcome::Failed, std::string()});
    failuresAtItem = doc.FailureCount();
}

void DocumentBatches::EndItem(BatchReport& report, const Result& result) {
    EndItem(report, result.Ok() ? ItemReport::Outcome::Done : ItemReport::Outcome::Failed);
    report.items.back().failure = result.kind;
}

void DocumentBatches::EndItem(BatchReport& report, ItemReport::Outcome outcome) {
    ItemReport& item = report.items.back();
    item.outcome = outcome;
    item.line = lastLine.last;
    if (outcome == ItemReport::Outcome::Failed && ItemFailed())
        item.failure = doc.LastFailure().kind;
    ++report.attempted;
    if (outcome == ItemReport::Outcome::Done) ++report.succeeded;
    if (outcome == ItemReport::Outcome::Skipped) ++report.skipped;
}

namespace {}  // namespace

bool DocumentBatches::WouldOverwrite(const std::string& destination, const std::string& text,
                                     WrittenFiles& written) {
    const auto [earlier, added] = written.try_emplace(DiskPathKey(destination), text);
    // The same name asked for twice writes the same file again, as before.
    if (added || earlier->second == text) return false;
    LogFailure(log, Failure::Exists, LOG_ERROR,
               "Can't write %s - on this system it is the same file as %s", text.c_str(),
               earlier->second.c_str());
    return true;
}

BatchReport DocumentBatches::Export(const std::vector<std::string>& names,
                                    const std::string& folder) {
    CBigFile& big = EngineOf(doc);
    // The entries the names find now: exporting moves none.
    const std::vector<int> found = FoundNow(names);
    return ExportItems(names, found, folder, [&](size_t i, const Place& to, ExportAhead& ahead) {
        return found[i] == -1 ? big.Export(names[i], to.destination)
                              : ahead.At(i).Apply(to.folder, to.name, to.destination);
    });
}

BatchReport DocumentBatches::ExportAt(const std::vector<int>& indices, const std::string& folder,
                                      const std::string& shown) {
    const std::vector<std::string> names = NamesAt(indices);
    // Below the folder shown, as its tree spells it; every entry selected
    // there starts with it but for the letters' case.
    std::vector<std::string> places;
    for (const std::string& name : names) {
        const bool below = name.size() > shown.size() &&
                           bigformat::EqualsIgnoringAsciiCase(
                               std::string_view(name).substr(0, shown.size()), shown);
        places.push_back(below ? name.substr(shown.size()) : name);
    }
    return ExportItems(
        names, indices, folder,
        [&](size_t i, const Place& to, ExportAhead& ahead) {
            return ahead.At(i).Apply(to.folder, to.name, to.destination);
        },
        places, Folders::MakeMissing);
}

std::vector<int> DocumentBatches::FoundNow(const std::vector<std::string>& names) const {
    std::vector<int> found;
    // Silent: an empty name gets its line from the item's own operation.
    for (const std::string& name : names)
        found.push_back(name.empty() ? -1 : EngineOf(doc).GetEntry(name));
    return found;
}

std::vector<std::string> DocumentBatches::NamesAt(const std::vector<int>& indices) const {
    std::vector<std::string> names;
    for (const int index : indices) names.push_back(doc.Entry(index).name);
    return names;
}

BatchReport DocumentBatches::ExportItems(const std::vector<std::string>& names,
                                         const std::vector<int>& indices, const std::string& folder,
                                         const ExportOne& exportOne,
                                         const std::vector<std::string>& places, Folders folders) {
    BatchReport report;
    WrittenFiles written;
    FolderWalk walk(doc.Disk(), folder);
    auto placeOf = [&](size_t i) -> const std::string& {
        return places.empty() ? names[i] : places[i];
    };
    ExportAhead ahead(EngineOf(doc), indices, folder, placeOf, Existing::Replace);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = placeOf(i);
        const std::string text = NameToUtf8(names[i]);
        if (!Report(i, names.size(), text)) break;
        BeginItem(report, text);
        std::string destination;
        const bool safe = MakeEntryDiskPath(log, folder, name, destination) &&
                          !WouldOverwrite(destination, text, written);
        if (!safe) {
            EndItem(report, ItemReport::Outcome::Failed);
            continue;
        }
        LogMessage(log, LOG_INFO, "Exporting %s to %s", text.c_str(), destination.c_str());
        // An export makes no folders, but the window's.
        const EntryPlace place = EntryDiskPlace(name);
        const Place to{
            walk.To(place.folders, folders == Folders::MakeMissing ? fileio::Make::Missing
                                                                   : fileio::Make::Nothing),
            place.file, destination};
        EndItem(report, exportOne(i, to, ahead));
    }
    LogMessage(log, LOG_INFO, "Finished - successfully exported %i of %i files", report.succeeded,
               report.attempted);
    return Ended(std::move(report));
}

BatchReport DocumentBatches::Extract(const std::vector<int>& indices, const std::string& folder,
                                     Existing existing) {
    const bool keepExisting = existing == Existing::Keep;
    CBigFile& big = EngineOf(doc);
    BatchReport report;
    WrittenFiles written;
    FolderWalk walk(doc.Disk(), folder);
    ExportAhead ahead(
        big, indices, folder,
        [&](size_t i) {
            const int index = indices[i];
            return index >= 0 && index < big.EntryCount() ? big.EntryAt(index).name : "";
        },
        existing);
    for (size_t i = 0; i < indices.size(); ++i) {
        const int index = indices[i];
        const std::string name =
            big.CheckIndex(index) ? big.EntryAt(index).name.str() : std::string();
        const std::string text = NameToUtf8(name);
        if (!Report(i, indices.size(), text)) break;
        BeginItem(report, text);
        std::string destination;
        if (name.empty() || !MakeEntryDiskPath(log, folder, name, destination) ||
            WouldOverwrite(destination, text, written)) {
            EndItem(report, ItemReport::Outcome::Failed);
            continue;
        }
        const EntryPlace place = EntryDiskPlace(name);
        // A file to keep is looked for before any folder is made for it.
        const fileio::HeldFolder& at =
            walk.To(place.folders, keepExisting ? fileio::Make::Nothing : fileio::Make::Missing);
        // A link counts as existing, dangling or not: it is never written through.
        if (keepExisting && at.IsOpen() && at.KindOf(place.file) != fileio::Kind::Missing) {
            // A warning: on a terminal it stays among the item lines that go.
            LogMessage(log, LOG_WARNING, "Keeping %s, which exists already", destination.c_str());
            EndItem(report, ItemReport::Outcome::Skipped);
            continue;
        }
        walk.To(place.folders, fileio::Make::Missing);
        LogMessage(log, LOG_INFO, "Extracting %s to %s", text.c_str(), destination.c_str());
        EndItem(report, ahead.At(i).Apply(at, place.file, destination));
    }
    LogMessage(log, LOG_INFO, "Finished - successfully extracted %i of %i files", report.succeeded,
               report.attempted);
    return Ended(std::move(report));
}

BatchReport DocumentBatches::Import(const std::vector<ImportItem>& items, Packing packing,
                                    Prompts& prompts) {
    const bool compress = packing == Packing::Compressed;
    CBigFile& big = EngineOf(doc);
    BatchReport report;
    // Asked only when it matters: a folder of many files costs a call to the
    // system per question.
    auto pack = [&](size_t i) {
        return compress && fileio::SizeOf(doc.Disk(), items[i].path) != 0;
    };
    // Files to compress are read and packed ahead, on the engine's threads:
    // no turn changes them, unless one is the archive itself, which its turn
    // reads as it is then. Until a thread reads it, a file counts as its size
    // as the system tells it.
    OpsAhead<FileImport> ahead(
        items.size(), big.GetThreads(),
        [&](size_t i) { return FileImport(big, items[i].path, compress); },
        [&](size_t i, FileImport&) -> std::optional<int64_t> {
            if (!compress) return std::nullopt;
            return 2 * std::max<int64_t>(0, fileio::SizeOf(doc.Disk(), items[i].path));
        },
        [how = big.GetCompression()](FileImport& op) {
            if (op.Read()) op.Prepare(how);
            return op.Holds();
        });
    // Set by Yes to All or No to All: the answer for every later question.
    std::optional<bool> replaceAll;
    for (size_t i = 0; i < items.size(); ++i) {
        const ImportItem& item = items[i];
        if (!Report(i, items.size(), item.entryName)) break;
        BeginItem(report, item.entryName);
        std::string name;
        if (!EntryNameFromText(log, item.entryName, name)) {
            EndItem(report, ItemReport::Outcome::Failed);
            continue;
        }
        // GetEntry is silent for a name it does not find.
        if (!name.empty() && big.GetEntry(name) != -1) {
            bool replace = replaceAll.value_or(false);
            if (!replaceAll) {
                const std::string question = item.entryName + " is already in " + big.Path() +
                                             ", do you want to replace the file?";
                const Prompts::Answer answer = prompts.YesNoToAll(question);
                replace = answer == Prompts::Answer::Yes || answer == Prompts::Answer::YesToAll;
                if (answer == Prompts::Answer::YesToAll) replaceAll = true;
                if (answer == Prompts::Answer::NoToAll) replaceAll = false;
            }
            if (!replace) {
                LogMessage(log, LOG_INFO, "Skipping %s", item.path.c_str());
                EndItem(report, ItemReport::Outcome::Skipped);
                continue;
            }
        }
        LogMessage(log, LOG_INFO, "Importing %s to %s", item.path.c_str(), item.entryName.c_str());
        EndItem(report, pack(i) ? ahead.At(i).Apply(name) : big.ImportFile(name, item.path, false));
    }
    LogMessage(log, LOG_INFO, "Finished - successfully imported %i of %i files", report.succeeded,
               report.attempted);
    return Ended(std::move(report));
}

namespace {

struct Words {
    const char* present;
    const char* past;
};

const Words& WordsFor(BatchKind kind) {
    static const Words kWords[] = {
        {"Deleting", "deleted"},
        {"Compressing", "compressed"},
        {"Decompressing", "decompressed"},
    };
    return kWords[static_cast<int>(kind) - 1];
}

}  // namespace

BatchReport DocumentBatches::Run(BatchKind kind, const std::vector<std::string>& names) {
    CBigFile& big = EngineOf(doc);
    // The entries the names find now: converting them moves none.
    const std::vector<int> found = FoundNow(names);
    const auto way = kind == BatchKind::Compress ? EntryConversion::Way::Compress
                                                 : EntryConversion::Way::Decompress;
    auto ahead = ConversionsAhead(
        big, kind == BatchKind::Delete ? 0 : names.size(),
        [&](size_t i) { return EntryConversion(big, way, names[i]); }, found);
    return RunItems(
        kind, names,
        [&](const Progress& before, BatchReport& report) {
            const CBigFile::BatchResult result = big.DeleteEntries(names, before);
            report.attempted = result.attempted;
            report.succeeded = result.succeeded;
        },
        [&](size_t i) { return ahead.At(i).Apply(); });
}

BatchReport DocumentBatches::RunAt(BatchKind kind, const std::vector<int>& indices) {
    CBigFile& big = EngineOf(doc);
    const std::vector<std::string> names = NamesAt(indices);
    const auto way = kind == BatchKind::Compress ? EntryConversion::Way::Compress
                                                 : EntryConversion::Way::Decompress;
    auto ahead = ConversionsAhead(
        big, kind == BatchKind::Delete ? 0 : indices.size(),
        [&](size_t i) { return EntryConversion(big, way, indices[i]); }, indices);
    return RunItems(
        kind, names,
        [&](const Progress& before, BatchReport& report) {
            const CBigFile::BatchResult result = big.DeleteEntriesAt(indices, before);
            report.attempted = result.attempted;
            report.succeeded = result.succeeded;
        },
        [&](size_t i) { return ahead.At(i).Apply(); });
}

BatchReport DocumentBatches::RunItems(BatchKind kind, const std::vector<std::string>& names,
                                      const DeleteAll& deleteAll,
                                      const std::function<Result(size_t)>& convert) {
    const Words& words = WordsFor(kind);
    BatchReport report;
    // Deletions run as one batch in the engine, which tells before each item:
    // an item ends where the next begins, failed when it wrote a failure.
    auto endDeletion = [&] {
        EndItem(report, ItemFailed() ? ItemReport::Outcome::Failed : ItemReport::Outcome::Done);
    };
    auto before = [&](size_t i, size_t, const std::string&) {
        if (kind == BatchKind::Delete && i > 0) endDeletion();
        const std::string text = NameToUtf8(names[i]);
        if (!Report(i, names.size(), text)) return false;
        BeginItem(report, text);
        LogMessage(log, LOG_INFO, "%s %s...", words.present, text.c_str());
        return true;
    };
    if (kind == BatchKind::Delete) {
        BatchReport counts;
        deleteAll(before, counts);
        if (report.items.size() > static_cast<size_t>(report.attempted)) endDeletion();
        // The directory is written once, at the end: when that fails, every
        // deletion it carried failed with it, by the engine's last line.
        for (ItemReport& item : report.items) {
            if (report.succeeded > counts.succeeded && item.outcome == ItemReport::Outcome::Done) {
                item.outcome = ItemReport::Outcome::Failed;
                item.line = lastLine.last;
                item.failure = doc.LastFailure().kind;
                --report.succeeded;
            }
        }
        report.attempted = counts.attempted;
        report.succeeded = counts.succeeded;
    } else {
        for (size_t i = 0; i < names.size() && before(i, names.size(), names[i]); ++i)
            EndItem(report, convert(i));
    }
    LogMessage(log, LOG_INFO, "Finished - successfully %s %i of %i files", words.past,
               report.succeeded, report.attempted);
    return Ended(std::move(report));
}

std::string DocumentBatches::EntryNameFor(const std::string& path) {
    // What the template %F gives, for paths of any length.
    const PathParts parts = SplitPath(path);
    const char* dot = parts.name.empty() || parts.extension.empty() ? "" : ".";
    return parts.name + dot + parts.extension;
}

namespace {

// The order in which paths compare part by part, as std::filesystem compares
// them, from their strings alone: a separator sorts before every character a
// name can hold.
std::string SortKey(std::string key) {
    for (char& c : key)
        if (c == '/' || c == fileio::PreferredSeparator()) c = 0;
    return key;
}

}  // namespace

bool DocumentBatches::CollectFolder(const std::string& folder, const std::string& prefix,
                                    std::vector<ImportItem>& items, const FolderLinks& links) {
    // The files are kept and sorted by their path relative to the folder.
    struct Found {
        std::string key;
        std::string relative;
    };
    std::vector<Found> files;
    // Every folder the walk reached, relative to `folder`, with the one it
    // was found in (-1 for `folder`): each folder's ancestors are the loops
    // a link below it may close.
    struct Reached {
        std::string relative;
        ptrdiff_t parent;
        bool throughLink;
    };
    std::vector<Reached> reached = {{std::string(), -1, false}};
    auto pathOf = [&](const std::string& relative) {
        return relative.empty() ? folder : fileio::Join(folder, relative);
    };
    auto readAlready = [&](const std::string& target, ptrdiff_t from) {
        for (ptrdiff_t at = from; at >= 0; at = reached[static_cast<size_t>(at)].parent)
            if (fileio::SameFile(doc.Disk(), target,
                                 pathOf(reached[static_cast<size_t>(at)].relative)))
                return true;
        return std::any_of(reached.begin(), reached.end(), [&](const Reached& r) {
            return r.throughLink && fileio::SameFile(doc.Disk(), target, pathOf(r.relative));
        });
    };
    // What a link counts as: what it leads to when links are followed, else
    // nothing, with its line.
    auto linkKind = [&](const std::string& path, ptrdiff_t from) {
        if (!links.follow) {
            const std::string hint = links.hint.empty() ? "" : " (" + links.hint + ")";
            LogMessage(log, LOG_WARNING, "Skipping %s: it is a link%s", path.c_str(), hint.c_str());
            return fileio::Kind::Other;
        }
        if (fileio::IsFolder(doc.Disk(), path)) {
            if (!readAlready(path, from)) return fileio::Kind::Folder;
            LogMessage(log, LOG_WARNING, "Skipping %s: it leads to a folder read already",
                       path.c_str());
            return fileio::Kind::Other;
        }
        if (fileio::SizeOf(doc.Disk(), path) >= 0) return fileio::Kind::File;
        // Whatever else a link may lead to is passed over as it is in a folder.
        if (!fileio::Exists(doc.Disk(), path))
            LogMessage(log, LOG_WARNING, "Skipping %s: the link leads nowhere", path.c_str());
        return fileio::Kind::Other;
    };
    // Folder by folder, so that one that can't be read is noted and the walk
    // goes on with the others; each in name order, so that which of two
    // links to one folder is read does not depend on the system's order.
    bool complete = true;
    std::vector<size_t> pending = {0};
    std::vector<fileio::FolderEntry> listed;
    while (!pending.empty()) {
        const size_t at = pending.back();
        pending.pop_back();
        const std::string dir = reached[at].relative;
        listed.clear();
        if (!fileio::ListFolderKinds(doc.Disk(), pathOf(dir), listed)) complete = false;
        std::sort(listed.begin(), listed.end(),
                  [](const fileio::FolderEntry& a, const fileio::FolderEntry& b) {
                      return a.name < b.name;
                  });
        for (fileio::FolderEntry& item : listed) {
            std::string relative =
                dir.empty() ? std::move(item.name) : dir + fileio::PreferredSeparator() + item.name;
            fileio::Kind kind = item.kind;
            if (kind == fileio::Kind::Link)
                kind = linkKind(pathOf(relative), static_cast<ptrdiff_t>(at));
            if (kind == fileio::Kind::Folder) {
                reached.push_back({std::move(relative), static_cast<ptrdiff_t>(at),
                                   item.kind == fileio::Kind::Link});
                pending.push_back(reached.size() - 1);
            } else if (kind == fileio::Kind::File) {
                files.push_back({SortKey(relative), std::move(relative)});
            }
        }
    }
    if (!complete)
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read all of the folder %s", folder.c_str());
    std::sort(files.begin(), files.end(),
              [](const Found& a, const Found& b) { return a.key < b.key; });
    items.reserve(items.size() + files.size());
    for (const Found& file : files) {
        std::string name = prefix + file.relative;
        std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '/',
                     '\\');
        items.push_back({fileio::Join(folder, file.relative), std::move(name)});
    }
    return complete;
}

std::vector<ImportItem> DocumentBatches::Gather(const std::vector<ImportSource>& sources,
                                                const std::string& prefix,
                                                const FolderLinks& links) {
    std::vector<ImportItem> items;
    for (const ImportSource& source : sources) {
        if (source.folder) {
            CollectFolder(source.path, prefix, items, links);
        } else {
            items.push_back({source.path, prefix + EntryNameFor(source.path)});
        }
    }
    return items;
}

BatchReport DocumentBatches::Ended(BatchReport report) {
    last = {report.succeeded, report.attempted, report.skipped, {}};
    return report;
}

std::vector<int> DocumentBatches::AllEntries() const {
    std::vector<int> indices(static_cast<size_t>(doc.EntryCount()));
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}
