#pragma once

// The one owner of an archive file's bytes on disk. It reads, writes,
// journals and commits; the operations above it see one consistent file and
// never sync or rename themselves.
//
// Writes are held in memory until Commit, which keeps this order:
//   1. the old contents of every byte below the committed length that the
//      commit overwrites go to the journal beside the archive (journal.h),
//      and the journal is synced;
//   2. the archive is written and synced;
//   3. the journal is removed.
// A program killed anywhere in between leaves either no journal (nothing or
// everything was written) or one that the next Open rolls back, under the
// lock, before anything is read.
//
// Locks between programs: a writer holds the writer lock from Open to Close,
// so there is one writer at a time, and the data lock exclusively while it
// commits or replaces the file; a reader holds the data lock shared while it
// reads, so it sees the archive before or after a commit, never in between.
//
// What the store is doing is one State; every change of it goes through
// Become, which checks in debug builds that the change is one of these:
//
//   Closed --Open--> Opening --+--> Reading --StopBlockingWriters--> Following
//     |                        +--> Editing <--Commit--> Committing
//     +--CreateWith--> Creating
//   Reading, Following, Editing --ReplaceWith--> Replacing --> Editing, or
//                                                back where it came from
//
// and every state but Committing goes back to Closed (Close, or a failure
// that lets go of the file). What holds in each, which CheckState asserts
// at every public call in debug builds:
//
//   Closed      No file, no path, nothing pending.
//   Opening     Inside Open: the file is opened and locked, and what a
//               killed program left is finished. Nothing pending.
//   Reading     The file is open without the writer lock (opened to read,
//               another program edits it, or a journal not ours stands
//               beside it) and with the data lock shared, so no commit lands
//               between two reads. Nothing pending; Write and Commit refuse.
//   Following   Reading after StopBlockingWriters: the data lock is let go,
//               and every read drops what it buffered to see what other
//               programs commit.
//   Editing     The file is open with the writer lock; writes may be
//               pending.
//   Committing  Inside Commit, from the data lock taken exclusively to its
//               release: the journal may stand and the file be half written.
//               Writes are pending.
//   Replacing   Inside ReplaceWith: nothing pending, a journal names the new
//               file. The old file stays open with the locks of the state it
//               came from (`replacedFrom`) until the rename (where open
//               files can't be replaced, until just before it). Ends in
//               Editing, back in that state, or Closed when the old file was
//               closed and the rename failed.
//   Creating    Inside CreateWith: no file open, nothing pending; a journal
//               beside the name names the new file.
//
// Beside the state stand facts that say why or what is left, not what the
// store does: `inUseElsewhere` (why a reader reads), `leftAlone`,
// `journalStands` (only while the writer lock is held: commits are refused
// until the next open, a replacement included), `refused` (Open's, when it
// has said why) and `firstCommitDone` (the hook's).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/journal.h"
#include "disk/file_io.h"
#include "log/log_target.h"

class ArchiveStore {
public:
    enum class Access {
        Read,        // read only; waits for a commit in flight
        Edit,        // waits for another writer, then refuses
        EditOrRead,  // edits when no other program does, else reads
    };
    enum class Opened { Failed, Refused, Editing, Reading };
    // What the file is to the program: an archive, or the working copy of a
    // packed one, which this program made itself (opened only as a regular
    // file of its own, never through a link; its journal never names a
    // working copy in turn).
    enum class Role { Archive, WorkingCopy };

    ArchiveStore(CLogTarget* target, fileio::Env& files) : log(target), env(&files) {}
    // Moving closes whatever the target had open (BinaryFile's move does).
    // A store moved from is only assigned to or destroyed.
    ArchiveStore(ArchiveStore&&) noexcept = default;
    ArchiveStore& operator=(ArchiveStore&&) = default;
    ~ArchiveStore() { Reset(); }

    // Opens `path` and finishes what a killed program left beside it. The
    // lines about locks and recovery are the store's own; a file that can't
    // be opened at all is left for the caller to report (Failed, no line).
    //
    // A journal that this program could not have written there (journal.h,
    // Accepts), or that names anything but a regular file, is left alone:
    // nothing it names is touched. A reader then reads the archive as it is
    // and an editor with Access::EditOrRead reads it, after one warning
    // line; Access::Edit is refused with a line that says how to go on.
    Opened Open(const std::string& path, Access access, std::chrono::milliseconds wait,
                Role role = Role::Archive);
    // Drops uncommitted writes and lets go of the file and its locks.
    void Close();
    // A reader that stays open for long (the window) lets writers commit
    // again once it has loaded what it shows.
    void StopBlockingWriters();
    // Drops the writes since the last commit.
    void Discard();

    bool IsOpen() const {
        // A replacement closes the old file before its rename where it must.
        if (state == State::Replacing) return file.IsOpen();
        return state != State::Closed && state != State::Opening && state != State::Creating;
    }
    bool IsEditing() const {
        const State held = Holding();
        return held == State::Editing || held == State::Committing;
    }
    // Open for editing, but another program holds the lock.
    bool IsInUseElsewhere() const { return inUseElsewhere; }
    const std::string& Path() const { return path; }
    // The file the path stands for, links followed.
    const std::string& RealPath() const { return realPath; }
    // The journal (or its replacement) that Open left alone; empty when none.
    const std::string& LeftAlone() const { return leftAlone; }
    // The line that refuses an edit because of it.
    void ReportLeftAlone() const;

    // The file as the writes so far make it.
    int64_t Length() const { return length; }
    bool Read(int64_t offset, uint8_t* bytes, size_t n);
    bool Write(int64_t offset, const uint8_t* bytes, size_t n);
    // Bytes held for the next commit.
    size_t PendingBytes() const { return pendingBytes; }

    // Makes every write since the last commit durable, all or nothing. On
    // failure the file keeps its committed state and the writes stay
    // pending for another try.
    bool Commit();
    // Called once before the first commit writes the file (a packed
    // archive's working copy marks itself as holding changes); false stops
    // the commit.
    void SetBeforeFirstCommit(std::function<bool()> hook) { beforeFirstCommit = std::move(hook); }

    enum class Replaced { Done, NoName, CantCreate, CantWrite, CantRename };
    // Writes a new file beside the archive through `write` and puts it in
    // the archive's place with one rename; the store then edits the new
    // file. `intent` is the journal that stands while it happens (kind
    // Replace or Packed); `newFile` gets the new file's temporary name.
    // `afterRename` runs before the journal goes (a packed archive's working
    // copy is removed there). Uncommitted writes are dropped.
    Replaced ReplaceWith(const std::function<bool(BinaryFile& out)>& write, Journal intent,
                         std::string& newFile, const std::function<void()>& afterRename = {});
    // Makes the file `name` through `write` when the store can't hold it
    // (it does not exist, or may not be opened for writing), as ReplaceWith
    // replaces one: the new file is written beside it and takes
    // the name in one rename, while a journal beside the name names it. A
    // program killed in between leaves nothing that the next Open or
    // CreateWith of that name does not clear. The store stays closed. The
    // new file gets `permissions` less the umask.
    Replaced CreateWith(const std::string& name, const std::function<bool(BinaryFile& out)>& write,
                        std::string& newFile, int permissions = 0666);

    // Rewrites the journal while the store edits (the packed working copy's
    // state); false when it could not be made durable.
    bool WriteIntent(Journal intent);
    bool RemoveIntent();

    // For loading: the file itself, positioned nowhere in particular. Only
    // valid while nothing is pending.
    BinaryFile& File() { return file; }

private:
    enum class State {
        Closed,
        Opening,
        Reading,
        Following,
        Editing,
        Committing,
        Replacing,
        Creating
    };
    // The state whose locks the store holds: a replacement keeps those it
    // started with until the rename.
    State Holding() const { return state == State::Replacing ? replacedFrom : state; }
    void Become(State to);
    bool CanBecome(State to) const;
    // Asserts what holds in the current state; nothing when NDEBUG is set.
    void CheckState() const;

    // Becomes Reading or Editing when it succeeds; false with `refused` set
    // when it has said why.
    bool OpenLocked(const std::string& name, Access access, std::chrono::milliseconds wait);
    // Clears what a killed CreateWith left beside `name`, which does not
    // exist; false (with `leftAlone` set when it is not ours) when a journal
    // still stands there.
    bool ClearUnfinishedCreate(const std::string& name);
    enum class Recovered { Done, Failed, InFlight, LeftAlone };
    // Finishes the work a killed program left in the journal; `target` is
    // open for writing with the writer lock. InFlight: another program is
    // replacing the file right now. LeftAlone: the journal is not one this
    // program wrote (`leftAlone` names it), and nothing was touched.
    Recovered Recover(BinaryFile& target);
    enum class Found { None, Unfinished, Ours, Foreign, Unreadable };
    // Reads the journal beside the file, `archiveLength` bytes long, and
    // tells whether it is one this program wrote; `journal` gets it when so.
    Found Inspect(int64_t archiveLength, Journal& journal);
    // Opens the file itself as its role allows.
    bool OpenFile(BinaryFile& f, const std::string& name, const char* mode) const;
    // Ends a packed archive's working copy that a killed program left: kept
    // (its own journal rolled back) while it holds changes never packed
    // back, else removed with what its commits left beside it.
    bool FinishCopy(const Journal& journal, bool packedBack);
    // Puts back the old bytes of the rollback journal `in`, page by page.
    bool RollBack(BinaryFile& target, const journal::Source& in);
    // Whether the next open of the file would take `bytes` as a journal of
    // ours.
    bool WouldAccept(const std::vector<uint8_t>& bytes) const;
    // Writes `bytes` as the journal and makes it durable.
    bool WriteJournal(const std::vector<uint8_t>& bytes);
    bool RemoveJournal();
    // The data lock for a commit or a replacement, waiting for readers.
    bool LockData();
    void Reset();

    CLogTarget* log;
    fileio::Env* env;  // every file and name the store reaches
    // The journal and the files that replace the archive lie beside the file
    // itself (links followed).
    std::string JournalPath() const { return journal::PathFor(realPath); }

    BinaryFile file;
    std::string path;
    std::string realPath;
    State state = State::Closed;
    State replacedFrom = State::Closed;  // where Replacing came from
    bool journalStands = false;          // a failed commit's journal awaits the next open
    bool inUseElsewhere = false;
    bool refused = false;
    Role role = Role::Archive;
    std::string leftAlone;  // a journal that is not this program's own
    int64_t committedLength = 0;
    int64_t length = 0;
    std::map<int64_t, std::vector<uint8_t>> dirty;  // disjoint; touching only behind a large one
    size_t pendingBytes = 0;
    std::function<bool()> beforeFirstCommit;
    bool firstCommitDone = false;
    std::chrono::milliseconds lockWait{0};
};

// How long a program waits for another one that edits the same archive, by
// default.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10000};
