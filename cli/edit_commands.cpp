/*
 * Implements the commands that change an archive. Each one builds a Session, opens the archive for
 * editing (add creates it if it is missing), turns the typed names and any -T list into entry
 * names or files, and gives the sink a byte counter for progress. It then runs one batch and
 * passes the outcome to Session::Finish, which closes the archive and returns the exit status.
 * Delete, compress and decompress share RunBatch; import and add share ImportItems. Edit copies
 * one entry out to a file, closes the archive while an external editor runs, then reopens the
 * archive to put a changed file back.
 */
#include "cli/commands.h"
#include "cli/platform.h"
#include "disk/file_io.h"
#include "document/commands.h"
#include "document/entry_checkout.h"
#include "document/name_lookup.h"
#include "log/log_target.h"
#include "paths/name_text.h"

// Commands that change an archive, through the same batches as the window.

namespace cli {

namespace {

// --replace is tested first, so it would win over --skip, but Run refuses that pair before any
// command starts; with neither flag the prompts ask.
CliPrompts::Policy PolicyOf(const Args& args) {
    if (args.Has("--replace")) return CliPrompts::Policy::Replace;
    if (args.Has("--skip")) return CliPrompts::Policy::Skip;
    return CliPrompts::Policy::Ask;
}

// The directory indices of names ExpandNames gave; -1 for a missing one.
std::vector<int> IndicesOf(Document& doc, const std::vector<std::string>& names) {
    std::vector<int> indices;
    // One result per name, in the same order, so the vector lines up with names index by index.
    for (const std::string& name : names) indices.push_back(FindNamed(doc, name));
    return indices;
}

// Skipping what exists is a success when --skip asked for it.
bool Imported(const BatchReport& report, const Args& args) {
    // Example: 5 attempted, 3 succeeded, 2 skipped; with --skip, 3 + 2 == 5 counts as success, and
    // without it 3 != 5 is a failure.
    const int skippedOnPurpose = args.Has("--skip") ? report.skipped : 0;
    return report.succeeded + skippedOnPurpose == report.attempted;
}

// Opens the archive to edit, with the encoder --best chooses.
Result OpenToEdit(Session& session, const Args& args) {
    session.doc.SetEncoder(EncoderOf(args));
    // positional[0] always exists here: import and add need at least one positional even when -T
    // lowers the minimum.
    return session.doc.Open(args.positional[0], OpenMode::Edit);
}

// Shared by delete, compress and decompress. Names start after the archive, at positional index 1,
// and are expanded against the opened archive. The exit status is a failure when any item failed
// or any name matched nothing.
int RunBatch(const Args& args, BatchKind kind) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed) || !OpenToEdit(session, args))
        return session.Finish(false);
    bool missed = false;
    // ExpandNames sets missed for a typed name that matched nothing; the batch still runs, and
    // missed turns the exit status into a failure.
    const std::vector<std::string> names = ExpandNames(session.doc, typed, missed);
    // The lambda captures session and names by reference and recomputes the indices on each call,
    // so the sink must not call it after RunBatch returns.
    session.sink.SetItemBytes(
        [&] { return EntryBytes(session.doc, IndicesOf(session.doc, names)); });
    const BatchReport report = session.batches.Run(kind, names);
    session.EndBatch();
    return session.Finish(report.AllSucceeded() && !missed);
}

// Imports the items; false when anything failed.
int ImportItems(Session& session, const Args& args, const std::vector<ImportItem>& items,
                bool created) {
    std::vector<std::string> files;
    for (const ImportItem& item : items) files.push_back(item.path);
    // files is a local captured by reference; it lives until ImportItems returns, which is after
    // EndBatch.
    session.sink.SetItemBytes([&] { return FileBytes(files); });
    CliPrompts prompts(PolicyOf(args), session.sink);
    const BatchReport report = session.batches.Import(
        items, args.Has("--compress") ? Packing::Compressed : Packing::Plain, prompts);
    session.EndBatch();
    // A new archive that got nothing is not left behind, as zip leaves none.
    if (created && report.succeeded == 0) {
        session.CloseArchive();
        fileio::Remove(session.doc.Disk(), args.positional[0]);
        LogMessage(&session.sink, LOG_INFO, "Removed %s again: nothing was added to it",
                   args.positional[0].c_str());
        // Even after the empty archive is removed, the command reports failure.
        return session.Finish(false);
    }
    return session.Finish(Imported(report, args));
}

}  // namespace

int Create(const Args& args) {
    Session session;
    return session.Finish(NewArchive(session.doc, args.positional[0]));
}

// The archive and the target folder come first, so names start at positional index 2; the archive
// is opened read-only.
int Export(const Args& args) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 2, session, typed) || !session.doc.Open(args.positional[0], OpenMode::Read))
        return session.Finish(false);
    bool missed = false;
    const std::vector<std::string> names = ExpandNames(session.doc, typed, missed);
    session.sink.SetItemBytes(
        [&] { return EntryBytes(session.doc, IndicesOf(session.doc, names)); });
    const BatchReport report = session.batches.Export(names, args.positional[1]);
    session.EndBatch();
    return session.Finish(report.AllSucceeded() && !missed);
}

// Each source is a plain file path with no folder flag, and Gather gets no prefix. An import never
// creates the archive, so created is false.
int Import(const Args& args) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed) || !OpenToEdit(session, args))
        return session.Finish(false);
    std::vector<ImportSource> sources;
    for (const std::string& file : ExpandFileArgs(typed)) sources.push_back({file});
    return ImportItems(session, args, session.batches.Gather(sources), false);
}

int Add(const Args& args) {
    Session session;
    std::vector<std::string> typed;
    if (!Listed(args, 1, session, typed)) return session.Finish(false);
    const std::vector<std::string> paths = ExpandFileArgs(typed);
    // --as is a valued option, so its presence is looked up in values rather than with Has.
    const bool named = args.values.count("--as") != 0;
    // Example: "add a.big x.txt y.txt --as z" has two paths and is refused with the add usage line
    // and kUsage; --as with a single folder is refused in the same way.
    if (named && (paths.size() != 1 || fileio::IsFolder(session.doc.Disk(), paths[0]))) {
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
    // Set before either branch, because NewArchive does not go through OpenToEdit.
    session.doc.SetEncoder(EncoderOf(args));
    // Existence is tested on the document's disk before anything is opened; created later lets
    // ImportItems delete an archive that received nothing.
    const bool created = !fileio::Exists(session.doc.Disk(), archive);
    if (created ? !NewArchive(session.doc, archive) : !OpenToEdit(session, args))
        return session.Finish(false);
    const std::string prefix = args.Value("--prefix");
    if (named)
        return ImportItems(session, args, {{paths[0], prefix + args.Value("--as")}}, created);
    std::vector<ImportSource> sources;
    for (const std::string& path : paths)
        sources.push_back({path, fileio::IsFolder(session.doc.Disk(), path)});
    const FolderLinks links{args.Has("--dereference"), "use -h to follow links"};
    return ImportItems(session, args, session.batches.Gather(sources, prefix, links), created);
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
    if (!session.doc.Open(args.positional[0], OpenMode::Edit)) return session.Finish(false);
    // Run guarantees exactly three positionals here: archive, old name, new name.
    return session.Finish(RenameNamed(session.doc, args.positional[1], args.positional[2]));
}

int Rebuild(const Args& args) {
    Session session;
    if (!session.doc.Open(args.positional[0], OpenMode::Edit)) return session.Finish(false);
    // The leading :: reaches the document-level Rebuild; an unqualified call would name this
    // cli::Rebuild and call itself.
    return session.Finish(::Rebuild(session.doc));
}

int Edit(const Args& args) {
    Session session;
    const std::string& archive = args.positional[0];
    CLogTarget* log = &session.doc.Log();
    std::string name;
    // Both steps log their own failure, so this only returns.
    if (!session.doc.Open(archive, OpenMode::Edit) ||
        !EntryNameFromText(log, args.positional[1], name))
        return session.Finish(false);
    const int index = FindNamed(session.doc, name);
    if (index < 0) {
        LogFailure(log, Failure::NotFound, LOG_ERROR, "Can't edit file, %s is not in %s",
                   args.positional[1].c_str(), archive.c_str());
        return session.Finish(false);
    }
    EntryCheckout checkout;
    // The checkout copies the entry into a file of its own before the archive is closed.
    if (!checkout.Take(session.doc, index)) return session.Finish(false);
    // Other programs may use the archive while the editor runs.
    session.CloseArchive();
    const std::string editor = EditorCommand();
    int interrupted = 0;
    // status is -1 when the editor could not be started, and otherwise its exit code. interrupted
    // is 0, or 128 plus the signal number.
    const int status = RunEditor(editor, checkout.File(), interrupted);
    // An editor that went on through the interruption (vi takes Ctrl-C for
    // its own) ended the edit as usual; else the edit ends here, the file
    // removed unless it holds a change, which stays where the user finds it.
    if (interrupted != 0 && status != 0) {
        if (checkout.Changed()) {
            LogFailure(log, Failure::Io, LOG_ERROR, "The changed %s stays in %s",
                       checkout.Name().c_str(), checkout.File().c_str());
            checkout.Keep();
        }
        session.Finish(false);
        // The signal's code is returned in place of Finish's status, for example 128 + 2 = 130 for
        // SIGINT and 128 + 15 = 143 for SIGTERM; Finish is still called so the archive and
        // progress line are closed.
        return interrupted;
    }
    if (status != 0) {
        if (status < 0)
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't start %s", editor.c_str());
        else
            LogFailure(log, Failure::Io, LOG_ERROR, "%s ended with status %d", editor.c_str(),
                       status);
    }
    // With no change, the result is the editor's: an editor that exited with 1 and changed nothing
    // makes the command fail, and the entry is left as it was.
    if (!checkout.Changed()) {
        if (status == 0) LogMessage(log, LOG_INFO, "%s is unchanged", checkout.Name().c_str());
        return session.Finish(status == 0);
    }
    // A change is never dropped: whatever keeps it from the archive leaves
    // the file where the user can find it.
    if (status != 0 || !session.doc.Open(archive, OpenMode::Edit) ||
        !checkout.PutBack(session.doc)) {
        LogFailure(log, Failure::Io, LOG_ERROR, "The changed %s stays in %s",
                   checkout.Name().c_str(), checkout.File().c_str());
        checkout.Keep();
        return session.Finish(false);
    }
    return session.Finish(true);
}

}  // namespace cli
