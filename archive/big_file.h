#pragma once

// The archive engine: at most one open BIG archive, its directory in memory,
// the stream it is read and edited through, and the root of the message log
// through which every operation reports. Each failure is one log line and a
// false (or -1) result; nothing throws across this interface.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/file_io.h"
#include "log/log_target.h"

struct BigEntry {
    int32_t offset = 0;        // of the stored bytes in the file in use
    int32_t size = 0;          // stored bytes (the compressed length for 10FB)
    std::string name;          // at most 258 bytes
    int32_t unpackedSize = 0;  // the 10FB declared size, 0 for plain data
    int32_t recordPos = 0;     // where this entry's directory record lies
};

class CBigFile {
public:
    CBigFile() = default;
    CBigFile(const CBigFile&) = delete;
    CBigFile& operator=(const CBigFile&) = delete;
    virtual ~CBigFile();

    // Closes whatever is open, then opens, validates and loads the archive.
    bool Open(const std::string& name);
    // Finishes with the open archive; safe at any time.
    void Close();

    // True when an archive is open; otherwise logs "Bigfile not open".
    bool IsOpen();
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
    bool Create(const std::string& name);

    bool Export(const std::string& name, const std::string& destination);
    bool ExportEntry(int index, const std::string& destination);

    CLogTarget log;

    // The file in use (a packed archive's working copy); empty when closed.
    const std::string& Path() const { return path; }
    // The packed file while a packed archive is open; empty otherwise.
    const std::string& PackedPath() const { return packedPath; }
    bool IsReadOnly() const { return readOnly; }
    bool IsModified() const { return modified; }
    int32_t FileSize() const { return fileSize; }
    const std::vector<BigEntry>& Entries() const { return entries; }

private:
    bool LoadDirectory(BinaryFile& in, int64_t length);
    bool ReadRecords(BinaryFile& in, int32_t count, int64_t length);
    bool ProbeCompression(BinaryFile& in);
    bool ReopenForEditing();
    // Opening a file whose first bytes are a 10FB stream: unpacks it and
    // leaves `in` on the unpacked copy, whose name it stores in `path`.
    bool OpenPacked(const std::string& name, BinaryFile& in, int64_t& length);
    // Closing a packed archive: drops an unchanged working copy, packs a
    // changed one back; the copy stays wherever its data are not safe yet.
    void ClosePacked();
    bool PackBack();
    // True when writing `destination` would overwrite a file the open
    // archive is using.
    bool IsArchiveFile(const std::string& destination) const;

    friend struct CBigFileTestPeer;

    bool readOnly = true;
    BinaryFile file;
    std::vector<BigEntry> entries;
    std::string path;
    std::string packedPath;
    int32_t fileSize = 0;
    bool modified = false;
};
