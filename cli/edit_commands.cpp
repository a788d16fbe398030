#include <filesystem>

#include "cli/commands.h"
#include "cli/platform.h"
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

std::vector<std::string> Rest(const Args& args, size_t from) {
    return {args.positional.begin() + static_cast<std::ptrdiff_t>(from), args.positional.end()};
}

// Skipping what exists is a success when --skip asked for it.
bool Imported(const BatchCount& count, const Args& args) {
    const int skippedOnPurpose = args.Has("--skip") ? count.skipped : 0;
    return count.succeeded + skippedOnPurpose == count.attempted;
}

int RunBatch(const Args& args, BatchKind kind) {
    Session session;
    if (!session.big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    bool missed = false;
    const std::vector<std::string> names =
        ExpandNames(session.big, Rest(args, 1), &session.sink, missed);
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
    if (!session.big.Open(args.positional[0], CBigFile::Access::Read)) return session.Finish(false);
    bool missed = false;
    const std::vector<std::string> names =
        ExpandNames(session.big, Rest(args, 2), &session.sink, missed);
    const BatchCount count = session.batches.Export(names, args.positional[1]);
    return session.Finish(count.AllSucceeded() && !missed);
}

int Import(const Args& args) {
    Session session;
    if (!session.big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    std::vector<ImportItem> items;
    for (const std::string& file : ExpandFileArgs(Rest(args, 1))) {
        items.push_back({file, DocumentBatches::EntryNameFor(file)});
    }
    CliPrompts prompts(PolicyOf(args));
    const BatchCount count = session.batches.Import(items, false, prompts);
    return session.Finish(Imported(count, args));
}

int Add(const Args& args) {
    const std::vector<std::string> paths = ExpandFileArgs(Rest(args, 1));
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
    Session session;
    if (!session.big.Open(args.positional[0], CBigFile::Access::Edit)) return session.Finish(false);
    std::vector<ImportItem> items;
    for (const std::string& path : paths) {
        if (fs::is_directory(PathFromUtf8(path), ec)) {
            session.batches.CollectFolder(path, prefix, items);
        } else {
            items.push_back({path, prefix + (named ? args.Value("--as")
                                                   : DocumentBatches::EntryNameFor(path))});
        }
    }
    CliPrompts prompts(PolicyOf(args));
    const BatchCount count = session.batches.Import(items, args.Has("--compress"), prompts);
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
