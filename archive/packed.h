#pragma once

#include <chrono>
#include <string>

#include "archive/store.h"
#include "codec/codec10fb.h"
#include "log/log_target.h"

// A packed archive is one 10FB stream that unpacks to a BIG archive. It is
// never edited itself: opening unpacks it into a working copy, every edit
// goes to the copy, and closing either drops the copy or packs it back. From
// before the copy exists until it is gone, the packed file's journal names
// it, so a killed program's copy is found and cleared at the next open.
class PackedArchive {
public:
    PackedArchive(CLogTarget* target, fileio::Env& files)
        : log(target), env(&files), file(target, files), copy(target, files) {}
    PackedArchive(const PackedArchive&) = delete;
    PackedArchive& operator=(const PackedArchive&) = delete;

    // Takes over `opened`, the packed file `name` (`length` bytes, opened for
    // editing or reading), unpacks it into a working copy beside it (else in
    // the temporary folder) and opens the copy with the same access.
    // `length` becomes the copy's. On failure nothing is left behind.
    bool Open(ArchiveStore&& opened, const std::string& name, std::chrono::milliseconds lockWait,
              int64_t& length);
    // An unpacked copy that is no archive stays for whatever can be saved
    // from it, and the journal no longer names it.
    void Abandon();

    // How the archive in the copy ended.
    enum class Ending {
        Read,       // opened read-only
        Unchanged,  // editable, never changed
        Changed,    // changed: pack it back
        Failed,     // a header update failed: the copy may be damaged
    };
    // Commits the copy (that commit belongs to packing back, which finishes
    // or is undone as a whole), then drops an unchanged copy or packs a
    // changed one back with `how`. The copy stays wherever its data are not
    // safe yet, with a line that names it. Safe at any time.
    void Close(Ending ending, Compression how, unsigned threads);

    bool IsOpen() const { return state != State::Closed; }
    // The packed file, and the copy through which the archive is edited.
    ArchiveStore& File() { return file; }
    const ArchiveStore& File() const { return file; }
    ArchiveStore& Copy() { return copy; }
    // Names while open; empty otherwise.
    const std::string& Path() const { return name; }
    const std::string& CopyPath() const { return copyPath; }

private:
    // Open: the copy's commits so far are those of finished commands.
    // Closing: they belong to packing back.
    enum class State { Closed, Open, Closing };

    Journal Intent() const;
    bool PackBack(Compression how, unsigned threads);

    CLogTarget* log;
    fileio::Env* env;
    State state = State::Closed;
    ArchiveStore file;
    ArchiveStore copy;
    std::string name;
    std::string copyPath;
    // What the journal says: the copy holds changes that a command reported
    // done, which are then never dropped without a word.
    bool holdsChanges = false;
    // A copy in the temporary folder: the file made there, which the journal
    // names so that recovery removes that file and no other.
    fileio::FileId copyId;
};
