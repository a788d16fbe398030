#include <filesystem>

#include "cli/commands.h"
#include "cli/platform.h"
#include "disk/disk_path.h"
#include "paths/name_text.h"

// Commands that change an archive, through the same batches as the window.

namespace fs = std::filesystem;

namespace cli {

namespace {

CliPrompts::Policy PolicyOf(const Args& args) {
    if (args.Has("--replace")) return CliPrompts::Policy::Replace;
    if (args.Has("--skip")) return CliPrompts::Policy::Skip;
    return CliPrompts::Policy::Ask;
}

// The directory indices of names ExpandNames gave; -1 for a missing one.
std::vector<int> IndicesOf(CBigFile& big, const std::vector<std::string>& names) {
    std::vector<int> indices;
    for (const std::string& name : names) indices.push_back(FindNamed(big, name));
    return indices;
}

// Skipping what exists is a success when --skip asked for it.
bool Imported(const BatchCount& count, const Args& args) {
    const int skippedOnPurpose = args.Has("--skip") ? count.skipped : 0;
    return count.succeeded + skippedOnPurpose == count.attempted;
}

int RunBatch(const Args& args, BatchKind kind) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed)) return session.Finish(false);
    session.big.SetCompression(CompressionOf(args));
    if (!session.big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    bool missed = false;
    const std::vector<std::string> names = ExpandNames(session.big, typed, &session.sink, missed);
    session.sink.SetItemBytes(EntryBytes(session.big, IndicesOf(session.big, names)));
    const BatchCount count = session.batches.Run(kind, names);
    return session.Finish(count.AllSucceeded() && !missed);
}

}  // namespace

int Create(const Args& args) {
    Session session;
    return session.Finish(session.batches.NewArchive(args.positional[0]));
}

int Export(const Args& args) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 2, session, typed)) return session.Finish(false);
    if (!session.big.Open(args.positional[0], CBigFile::Access::Read)) return session.Finish(false);
    bool missed = false;
    const std::vector<std::string> names = ExpandNames(session.big, typed, &session.sink, missed);
    session.sink.SetItemBytes(EntryBytes(session.big, IndicesOf(session.big, names)));
    const BatchCount count = session.batches.Export(names, args.positional[1]);
    return session.Finish(count.AllSucceeded() && !missed);
}

int Import(const Args& args) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed)) return session.Finish(false);
    session.big.SetCompression(CompressionOf(args));
    if (!session.big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    const std::vector<std::string> files = ExpandFileArgs(typed);
    std::vector<ImportItem> items;
    for (const std::string& file : files) {
        items.push_back({file, DocumentBatches::EntryNameFor(file)});
    }
    session.sink.SetItemBytes(FileBytes(files));
    CliPrompts prompts(PolicyOf(args), session.sink);
    const BatchCount count = session.batches.Import(items, args.Has("--compress"), prompts);
    return session.Finish(Imported(count, args));
}

int Add(const Args& args) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed)) return session.Finish(false);
    const std::vector<std::string> paths = ExpandFileArgs(typed);
    const std::string prefix = args.Value("--prefix");
    const bool named = args.values.count("--as") != 0;
    std::error_code ec;
    if (named && (paths.size() != 1 || fs::is_directory(PathFromUtf8(paths[0]), ec))) {
        std::fprintf(stderr, "arkvue-cli: --as names the entry of one single file\n");
        for (const Command& command : Commands()) {
            if (std::string(command.name) == "add") {
                std::fprintf(stderr, "usage: arkvue-cli add %s\n", command.usage);
            }
        }
        return kUsage;
    }
    // As zip and 7z do, adding to an archive that isn't there yet makes it.
    const std::string& archive = args.positional[0];
    session.big.SetCompression(CompressionOf(args));
    const bool created = !fs::exists(PathFromUtf8(archive), ec);
    if (created) {
        if (!session.batches.NewArchive(archive)) return session.Finish(false);
    } else if (!session.big.Open(archive, CBigFile::Access::Edit)) {
        return session.Finish(false);
    }
    std::vector<ImportItem> items;
    for (const std::string& path : paths) {
        if (fs::is_directory(PathFromUtf8(path), ec)) {
            session.batches.CollectFolder(path, prefix, items);
        } else {
            items.push_back({path, prefix + (named ? args.Value("--as")
                                                   : DocumentBatches::EntryNameFor(path))});
        }
    }
    std::vector<std::string> files;
    for (const ImportItem& item : items) files.push_back(item.path);
    session.sink.SetItemBytes(FileBytes(files));
    CliPrompts prompts(PolicyOf(args), session.sink);
    const BatchCount count = session.batches.Import(items, args.Has("--compress"), prompts);
    // A new archive that got nothing is not left behind, as zip leaves none.
    if (created && count.succeeded == 0) {
        session.big.Close();
        fs::remove(PathFromUtf8(archive), ec);
        LogMessage(&session.sink, LOG_INFO, "Removed %s again: nothing was added to it",
                   archive.c_str());
        return session.Finish(false);
    }
    return session.Finish(Imported(count, args));
}

int Delete(const Args& args) {
    return RunBatch(args, BatchKind::Delete);
}

int Compress(const Args& args) {
    return RunBatch(args, BatchKind::Compress);
}

int Decompress(const Args& args) {
    return RunBatch(args, BatchKind::Decompress);
}

int Rename(const Args& args) {
    Session session;
    CBigFile& big = session.big;
    if (!big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    std::string name, newName;
    if (!EntryNameFromText(&session.sink, args.positional[1], name) ||
        !EntryNameFromText(&session.sink, args.positional[2], newName))
        return session.Finish(false);
    const int index = big.IndexForOperation(name, "rename");
    return session.Finish(index != -1 && big.RenameEntry(index, newName));
}

int Rebuild(const Args& args) {
    Session session;
    if (!session.big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    return session.Finish(session.big.Rebuild());
}

}  // namespace cli
