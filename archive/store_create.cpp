#include "archive/store.h"
#include "paths/file_names.h"

// Making a file that does not exist yet, under the same journal as replacing
// one, so that a kill never leaves a half-written file under its name nor a
// new file beside it that nothing names.

using Slot = BinaryFile::LockSlot;

namespace {

// Where a file that does not exist yet will stand: its folder as the system
// reaches it, links followed, and its own name, which a rename will give it
// (a dangling link there is replaced, not followed). Its journal and new
// file lie beside it, named by their names alone.
std::string BesideName(const std::string& name) {
    const std::string absolute = fileio::AbsolutePath(name);
    const std::string folder = fileio::RealPath(fileio::ParentOf(absolute));
    return folder.empty() ? absolute : fileio::Join(folder, fileio::NameOf(absolute));
}

}  // namespace

bool ArchiveStore::ClearUnfinishedCreate(const std::string& name) {
    realPath = BesideName(name);
    path = name;
    Journal j;
    const Found found = Inspect(0, j);
    if (found == Found::None) return true;
    if (found == Found::Unfinished) return RemoveJournal();
    if (found != Found::Ours || j.kind != Journal::Kind::Replace) {
        leftAlone = JournalPath();
        return false;
    }
    // A new file that its program still holds is a create in flight.
    BinaryFile newFile;
    if (newFile.OpenOwn(*env, j.newFile, "r+b") &&
        !newFile.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive))
        return false;
    newFile.Close();
    if (fileio::Exists(*env, j.newFile) && !fileio::Remove(*env, j.newFile)) return false;
    if (!RemoveJournal()) return false;
    LogMessage(log, LOG_WARNING, "Removed %s, left by a replacement of %s that did not finish",
               j.newFile.c_str(), name.c_str());
    return true;
}

ArchiveStore::Replaced ArchiveStore::CreateWith(const std::string& name,
                                                const std::function<bool(BinaryFile& out)>& write,
                                                std::string& newFile, int permissions) {
    Close();
    Become(State::Creating);
    struct Closed {
        ArchiveStore& store;
        ~Closed() { store.Reset(); }
    } closed{*this};
    if (!ClearUnfinishedCreate(name)) {
        if (!leftAlone.empty()) ReportLeftAlone();
        return Replaced::CantCreate;
    }
    newFile = name;
    if (!MakeWorkingCopyName(*env, newFile)) return Replaced::NoName;
    Journal intent;
    intent.kind = Journal::Kind::Replace;
    intent.newFile = newFile;
    if (!WriteIntent(intent)) return Replaced::CantCreate;
    BinaryFile out;
    if (!out.Create(*env, newFile, permissions, fileio::Durable::No)) {
        RemoveJournal();
        return Replaced::CantCreate;
    }
    auto abandon = [&](Replaced why) {
        out.Close();
        fileio::Remove(*env, newFile);
        RemoveJournal();
        return why;
    };
    // The lock tells an open of the name that this create is in flight.
    if (!out.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive) || !write(out) || !out.Sync())
        return abandon(Replaced::CantWrite);
    if (!fileio::CanReplaceOpenFiles()) out.Close();
    if (!fileio::Rename(*env, newFile, name)) return abandon(Replaced::CantRename);
    out.Close();
    RemoveJournal();
    return Replaced::Done;
}
