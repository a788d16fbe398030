#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/archive_facts.h"
#include "log/result.h"

class CBigFile;
class CLogTarget;
namespace fileio {
class Env;
}

// One entry of the directory as the front ends see it. The name is the
// archive's Windows-1252 bytes (paths/name_text.h turns it into text).
struct EntryInfo {
    std::string name;
    int32_t offset = 0;        // of the stored bytes in the file in use
    int32_t size = 0;          // stored bytes
    int32_t unpackedSize = 0;  // the 10FB declared size, 0 for plain data
};

// Where an entry's stored bytes lie and how they are packed: an EntryInfo
// but for its name, for batches that read many entries and name few.
struct StoredPlace {
    int32_t offset = 0;
    int32_t size = 0;
    int32_t unpackedSize = 0;
};

// How Open treats another program that uses the archive.
enum class OpenMode {
    EditOrRead,  // edit, or read when another program edits (the window)
    Read,        // read only (waits for a commit in flight)
    Edit,        // wait for the other program, then refuse
    // Read only, the directory checked but not held: WalkEntries alone sees
    // it. For a listing whose memory no directory's size decides.
    Walk,
};

// The encoder of entry compression, of imports that compress and of packing.
enum class Encoder { Standard, Smallest };

// Told as long work goes: `done` of `total` items are finished, `name` (as
// text) is the item at hand. A batch asks before each item and stops there
// on false. The engine's batches take the same callback.
using Progress = std::function<bool(size_t done, size_t total, const std::string& name)>;

// The open archive and everything the front ends do with it. The document
// owns the engine; every line of the engine and of the document's commands
// goes to Log(), where the front ends attach their sinks. At most one
// archive is open; a command is one transaction, committed by the caller
// (Commit) or at Close.
class Document {
public:
    // Every file and name the document and its engine reach goes through
    // `env`: the programs pass the system's. Without one, the default Env
    // (the system's, unless a test program put another in its place).
    explicit Document(fileio::Env& env);
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The root of the document's lines.
    // The Env every file and name goes through.
    fileio::Env& Disk() const;
    CLogTarget& Log();

    // Closes whatever is open, then opens the archive; a journal a killed
    // program left is finished first.
    Result Open(const std::string& path, OpenMode mode = OpenMode::EditOrRead);
    // Finishes with the open archive, committing (and packing a packed one
    // back); safe at any time. The result is the close's own failure, if any.
    Result Close();
    // The last failure of the engine or of a command, and how many there
    // were since the document was made: a command that counts them before
    // and after knows whether it failed, and how.
    Result LastFailure() const;
    size_t FailureCount() const;
    // Makes every change since the last commit durable, all or nothing.
    Result Commit();
    // How long Open and Commit wait for another program.
    void SetLockWait(std::chrono::milliseconds wait);
    void SetEncoder(Encoder how);
    Encoder GetEncoder() const;
    // The threads work may use: 0 means every core this process may use.
    void SetThreads(unsigned setting);

    // True when an archive is open.
    bool IsOpen() const;
    // The same, with the engine's line when none is.
    bool CheckOpen();
    // The file in use (a packed archive's working copy); empty when closed.
    const std::string& Path() const;
    // The packed file while a packed archive is open; empty otherwise.
    const std::string& PackedPath() const;
    // The file the user opened: the packed file, else the archive itself.
    const std::string& OpenedPath() const;
    bool IsReadOnly() const;
    // A journal the open left alone because this program did not write it.
    const std::string& JournalLeftAlone() const;

    int EntryCount() const;
    // The entry at a valid index, else an all-zero one with an empty name.
    EntryInfo Entry(int index) const;
    // Where the entry at a valid index lies, else an all-zero place.
    StoredPlace Placement(int index) const;
    // The name of the entry at a valid index, as long as the directory
    // stays as it is; empty for another index.
    std::string_view NameAt(int index) const;
    // A copy of the whole directory, in directory order.
    std::vector<EntryInfo> Entries() const;
    // Each entry in directory order, one at a time; false after a failure,
    // with its line.
    Result WalkEntries(const std::function<void(const EntryInfo&)>& visit);
    // The entry named `name` (bytes): the exact name before one that differs
    // in ASCII case; -1 for none (with a line when nothing is open).
    int Find(const std::string& name);

    // The entry's stored bytes as they are (10FB streams stay packed).
    Result ReadEntryBytes(int index, std::vector<uint8_t>& data);
    // The stored bytes, without a line when they can't be read: for a read
    // ahead of its turn, which reads again at the turn to tell the failure.
    // Several threads may read at once while nothing changes the archive.
    bool ReadEntryBytesQuietly(int index, std::vector<uint8_t>& data);
    // The file's bytes at [offset, offset + n), the same way.
    bool ReadSpanQuietly(int64_t offset, uint8_t* bytes, size_t n);
    // The entry's data as a program would use them: 10FB streams unpacked.
    Result ReadEntryContents(int index, std::vector<uint8_t>& data);

    // The figures of Properties and of `info`; all zero when nothing is open.
    ArchiveFacts Describe() const;
    // The figures of one entry, its data read to sum them.
    EntryFacts DescribeEntry(int index);
    // The bytes a rebuild would free now; 0 with nothing open.
    int64_t RebuildFrees() const;

private:
    friend CBigFile& EngineOf(Document& doc);
    std::unique_ptr<CBigFile> big;
};
