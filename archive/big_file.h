#pragma once

// The archive engine: at most one open BIG archive, its directory in memory,
// the stream it is read and edited through, and the root of the message log
// through which every operation reports. Each failure is one log line and a
// failed Result (or -1) carrying its kind and that line; nothing throws
// across this interface.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/directory.h"
#include "archive/packed.h"
#include "archive/store.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "disk/held_folder.h"
#include "log/log_target.h"

// A 10FB stream that an entry can hold: entries shorter than the probe
// read back as plain data, so a shorter stream would read back as itself.
bool ReadsBackAsStream(const std::vector<uint8_t>& stream);

class CBigFile {
public:
    // Every file and name the engine reaches goes through `env`.
    explicit CBigFile(fileio::Env& files = fileio::DefaultEnv()) : env(files) {
        log.AttachChild(&failures);
    }
    CBigFile(const CBigFile&) = delete;
    CBigFile& operator=(const CBigFile&) = delete;
    virtual ~CBigFile();

    // How Open treats another program that uses the archive.
    enum class Access {
        EditOrRead,  // edit, or read when another program edits (the window)
        Read,        // read only (waits for a commit in flight)
        Edit,        // wait for the other program, then refuse
        // As Read, but the directory is checked and not held: only
        // WalkEntries sees it, reading it from the file again. A listing
        // then needs the same memory for a directory of any size.
        Walk,
    };
    // Closes whatever is open, then opens, validates and loads the archive.
    // A journal that a killed program left is rolled back first.
    Result Open(const std::string& name, Access access = Access::EditOrRead);
    // Calls `visit` with each entry in directory order, the unpacked size of
    // a 10FB stream found. Opened to walk, the records are read and checked
    // again as opening did; fails after a bad record, with its line.
    Result WalkEntries(const std::function<void(const BigEntry&)>& visit);
    // Finishes with the open archive, committing its changes; safe at any
    // time. Fails when a step of it logged a failure.
    Result Close();
    // Makes every change since the last commit durable, all or nothing; the
    // end of each command. Long batches commit by themselves in steps.
    Result Commit();
    // How long Open and Commit wait for another program.
    void SetLockWait(std::chrono::milliseconds wait) { lockWait = wait; }

    // True when an archive is open; otherwise logs "Bigfile not open".
    bool IsOpen();
    // The same test without a message.
    bool HasOpenArchive() const { return store->IsOpen(); }
    int EntryCount() const;
    bool CheckIndex(int index);
    // The entry at a valid index, else an all-zero entry.
    const BigEntry& EntryAt(int index);
    // First entry whose name equals `name` without regard to ASCII case.
    int GetEntry(const std::string& name);
    // GetEntry for the by-name operations, reporting with their verb.
    int IndexForOperation(const std::string& name, const char* verb);

    // Writes a new, empty archive (replacing any file of that name) and opens
    // it; whatever was open is closed first.
    Result Create(const std::string& name);

    // True when `file` is a file the open archive is using: its own, or its
    // packed file.
    bool IsArchiveFile(const std::string& file) const;
    Result Export(const std::string& name, const std::string& destination);
    // Exports to `destination`, whose folder is opened as it is named.
    Result ExportEntry(int index, const std::string& destination);
    // Exports to the file `name` in `folder`, which a walk below the folder
    // the user chose reached, or where it stopped, which is this export's
    // failure; `destination` is the path the lines name.
    Result ExportEntryIn(int index, const fileio::HeldFolder& folder, const std::string& name,
                         const std::string& destination);
    // The entry's stored bytes as they are (10FB streams stay packed).
    Result ReadEntryBytes(int index, std::vector<uint8_t>& data);
    // The same for reads ahead of their turn, which say nothing: false for
    // an index not there or bytes that can't be read.
    bool ReadQuietly(int index, std::vector<uint8_t>& data);
    // The file's bytes at [offset, offset + n), without a line: several
    // entries that lie together read at once ahead of their turns. Both may
    // run on several threads at once while nothing edits the archive.
    bool ReadSpanQuietly(int64_t offset, uint8_t* bytes, size_t n);
    // The entry's data as a program would use them: 10FB streams unpacked.
    Result ReadEntryContents(int index, std::vector<uint8_t>& data);

    // Adds the file at `diskPath` as the entry `name`, or replaces the data of
    // the entry of that name (any letter case; its stored name stays).
    // `compress` stores files below 15 MB as 10FB streams. With `at`, the
    // entry at that index gets the data, whatever its case twins.
    Result ImportFile(const std::string& name, const std::string& diskPath, bool compress,
                      int at = -1);
    // Stores `data` as the entry's data: in place when its data lie last in
    // the file, else in the first gap between entries that is long enough
    // (its own old bytes count as free), else at the end of the file.
    Result WriteEntryData(int index, const std::vector<uint8_t>& data);
    // Header plus directory plus the 3 closing bytes; 19 when nothing is open.
    int32_t GetHeaderSize() const;
    // Bytes of the file that neither the padded directory nor any entry
    // covers (entries that share bytes count them once): what a rebuild
    // gives back, apart from its alignment of entries.
    int64_t DeadBytes() const;
    // The length a rebuild would give the file: the padded directory and
    // every entry on a 16-byte boundary, in rebuilt order.
    int64_t RebuiltLength() const;
    // Rewrites the header and the whole directory, first moving the data of
    // entries that lie in the way to the end of the file. A failure is fatal:
    // the old header and directory are put back and the archive is closed.
    Result UpdateHeader();

    Result DeleteEntry(const std::string& name);
    Result DeleteEntryAt(int index);

    // What a batch did: the items it came to, and how many succeeded.
    struct BatchResult {
        int succeeded = 0;
        int attempted = 0;
    };
    // Told as a long operation goes: `done` of `total` items are finished,
    // `name` is the item at hand. A batch asks before each item (the name as
    // given, empty where items are indices) and stops there on false; the
    // rebuild tells after each entry it copied and can't stop.
    using Progress = std::function<bool(size_t done, size_t total, const std::string& name)>;
    // Deletes the named entries one after another: the same lines and the
    // same bytes as DeleteEntry on each in turn, with the directory written
    // once.
    BatchResult DeleteEntries(const std::vector<std::string>& names, const Progress& before);
    // The same for entries given by their directory index before the batch;
    // an entry named twice is not there the second time.
    BatchResult DeleteEntriesAt(const std::vector<int>& indices, const Progress& before);
    Result RenameEntry(int index, const std::string& newName);
    // Renames the entries at these indices to `newNames`, all or none: each
    // name Rename would refuse gets its line (so does a second new name that
    // differs from another only in case), and then nothing changes. A new
    // name may be one that another entry of the batch gives up. The
    // directory is written once.
    Result RenameEntries(const std::vector<int>& indices, const std::vector<std::string>& newNames);

    // The encoder of entry compression, of imports that compress and of
    // packing a packed archive back; kStandard until a caller chooses.
    void SetCompression(Compression how) { compression = how; }
    Compression GetCompression() const { return compression; }
    // The threads a smallest stream may use; 1 until a caller chooses.
    void SetThreads(unsigned count) { threads = count < 1 ? 1 : count; }
    unsigned GetThreads() const { return threads; }

    Result CompressEntry(const std::string& name);
    Result CompressEntryAt(int index);
    Result DecompressEntry(const std::string& name);
    Result DecompressEntryAt(int index);

    // Rewrites the archive compact, sorted by name without regard to case,
    // every entry's data at a multiple of 16, and puts it in the archive's
    // place with one rename.
    Result Rebuild();

    // The rebuild's progress (see Progress).
    void SetProgress(Progress callback) { progress = std::move(callback); }

    CLogTarget log;
    // The last failure and how many there were, kept beside the lines as a
    // value: callers branch on its kind, never on a line's text or level.
    Result LastFailure() const { return failures.Last(); }
    size_t FailureCount() const { return failures.Count(); }

    // An operation's outcome, made from the failures the engine's log
    // counts (any line of its tree): started as the operation starts, it
    // turns the operation's success into a Result that carries the last
    // failure the operation logged.
    class Attempt {
    public:
        explicit Attempt(const CBigFile& engine) : of(engine), before(engine.FailureCount()) {}
        Result operator()(bool ok) const;
        Result operator()(const Result& result) const { return result; }
        // Success unless a failure was logged since the start.
        Result Logged() const { return (*this)(of.FailureCount() == before); }

    private:
        const CBigFile& of;
        const size_t before;
    };
    // The Env every file and name of the engine goes through.
    fileio::Env& Disk() const { return env; }
    // The file in use (a packed archive's working copy); empty when closed.
    const std::string& Path() const { return path; }
    // The packed file while a packed archive is open; empty otherwise.
    const std::string& PackedPath() const { return packed.Path(); }
    bool IsReadOnly() const { return !Writable(); }
    // A journal beside the archive (or its working copy) that the open left
    // alone because this program did not write it; empty when none.
    const std::string& JournalLeftAlone() const {
        return packed.File().LeftAlone().empty() ? store->LeftAlone() : packed.File().LeftAlone();
    }
    bool IsModified() const { return state == State::Changed; }
    int32_t FileSize() const { return fileSize; }
    const std::vector<BigEntry>& Entries() const { return directory.Entries(); }

private:
    // Reads and checks the header; its entry count in `count`.
    bool ReadHeader(BinaryFile& in, int64_t length, int32_t& count);
    bool LoadDirectory(BinaryFile& in, int64_t length);
    // Reads and checks `count` records, handing each to `take`; a false
    // from it (which has said why) ends the read.
    bool ReadRecords(BinaryFile& in, int32_t count, int64_t length,
                     const std::function<bool(BigEntry&&)>& take);
    bool ProbeCompression(BinaryFile& in, std::vector<BigEntry>& list);
    // What the engine is doing with the archive. Every change goes through
    // Become, which checks in debug builds that it is a legal one: Closed to
    // Reading or Editing (Open); Reading to Editing (a rebuild gives a file
    // that can be written); Editing to Changed (the first edit); Reading,
    // Editing or Changed to Failed (a fatal write); any to Closing; Closing
    // to Closed.
    enum class State {
        Closed,
        Reading,  // open read-only
        Editing,  // open for editing, unchanged since it was opened
        Changed,  // edited: closing writes the directory and packs a packed archive back
        Failed,   // a header update failed: closing drops the edit in flight, writes nothing
        Closing,  // within Close
    };
    void Become(State to);
    bool Writable() const { return state == State::Editing || state == State::Changed; }
    // The first edit since the archive was opened.
    void MarkChanged() {
        if (state == State::Editing) Become(State::Changed);
    }
    // Commits when a batch has gathered enough to bound memory and the work
    // a kill could lose.
    void CommitStep();

    // Checked access to the archive's stream; false on any failure.
    bool ReadAt(int64_t offset, uint8_t* bytes, size_t n);
    bool WriteAt(int64_t offset, const uint8_t* bytes, size_t n);
    // An entry's stored bytes; logs and returns false when they can't be read.
    bool ReadEntryData(const BigEntry& entry, std::vector<uint8_t>& data);
    // The entry a name finds, or -1, without a line.
    int FindQuietly(const std::string& name) const;
    // Writes the file's length into the header's archive-size field. Readers
    // take a field that differs from the length as byte-swapped, so a stale
    // one would make the whole archive unreadable.
    bool SyncArchiveSize();
    // Logs "... is readonly ..." and returns true for a read-only archive.
    bool RefuseReadOnly();
    // Logs and returns false when the file would reach 2 GiB.
    bool FitsFormat(int64_t length);

    // Data that a new entry is to get: UpdateHeader writes them to the
    // entry's final place together with the moves it makes.
    struct PendingData {
        size_t index;
        const std::vector<uint8_t>* bytes;
    };
    bool UpdateHeader(const PendingData* pending);
    // New offsets of the entries whose data an update moves, by index.
    using Plan = std::map<size_t, int64_t>;
    bool WriteNewHeader(const Plan& plan, int64_t length);
    // A failed header update: logged at level 8, and the archive is closed
    // without a second update.
    bool HeaderFailed();
    int IndexForOperation(const std::string& name, const char* verb, const std::vector<bool>* gone);
    void ReportIllegalIndex(int index, int count);
    // True when no deletion from the directory as it is would move any data,
    // so that a batch of them changes only the directory.
    bool DeletionsMoveNothing() const;
    // Deletes the entries at these distinct indices (of the directory before
    // the batch) in this order, as DeleteEntryAt on each in turn would.
    bool DeleteWithoutMoves(const std::vector<size_t>& order);
    bool ReplaceEntryData(size_t index, int64_t place, const std::vector<uint8_t>& data);

    friend struct CBigFileTestPeer;
    // The operations that work in steps, some of them off the engine's thread.
    friend class EntryConversion;
    friend class EntryExport;
    friend class FileImport;

    State state = State::Closed;
    fileio::Env& env;
    ArchiveStore plain{&log, env};    // an archive that is not packed
    PackedArchive packed{&log, env};  // a packed archive and its working copy
    ArchiveStore* store = &plain;     // the file in use: `plain` or the working copy
    std::chrono::milliseconds lockWait = kDefaultLockWait;
    Compression compression = Compression::kStandard;
    unsigned threads = 1;
    Directory directory;
    bool walking = false;  // opened with Access::Walk: `directory` stays empty
    std::string path;
    int32_t fileSize = 0;
    size_t stepBytes = size_t{64} << 20;  // a long batch commits when this much is pending
    Progress progress;
    // Reused by each directory rewrite and each import; emptied when the
    // archive closes.
    std::vector<uint8_t> directoryScratch;
    std::vector<uint8_t> importScratch;
    // Where the record of entry `index` ends, by its recordPos.
    int64_t RecordEnd(size_t index) const;
    // Keeps what LogFailure tells the engine's log, from any thread.
    class FailureKeeper : public CLogTarget {
    public:
        void Failed(const Result& result) override;
        Result Last() const;
        size_t Count() const;

    private:
        mutable std::mutex lock;
        Result last;
        size_t count = 0;
    };
    FailureKeeper failures;
};
