#pragma once

#include <cstdint>
#include <string>

// The figures of the open archive that Properties and `info` show.
struct ArchiveFacts {
    std::string path;        // the file in use (a packed archive's working copy)
    std::string packedPath;  // empty unless the archive is packed
    int64_t packedLength = 0;
    int64_t fileLength = 0;
    int entries = 0;
    int64_t entryBytes = 0;      // stored bytes of all entries
    int64_t directoryBytes = 0;  // header, records and the closing bytes
    // Bytes neither the directory nor any entry covers: gaps left by edits.
    int64_t deadSpace = 0;
    // What a rebuild gives back: the file's length less the rebuilt one (the
    // padding it keeps, entries sharing bytes written once each), 0 when a
    // rebuild would not shorten the file.
    int64_t rebuildFrees = 0;
    bool readOnly = false;

    // The header's fields as stored, not as the reader interprets them;
    // `headerRead` is false when the file in use could not be read again.
    int64_t archiveSizeField = 0;
    int32_t entryCountField = 0;
    int32_t headerSizeField = 0;
    bool headerRead = false;

    // Dead space as a percentage of the file's length.
    double DeadShare() const {
        return fileLength > 0 ? 100.0 * static_cast<double>(deadSpace) / fileLength : 0.0;
    }
};

// What Properties shows of one entry.
struct EntryFacts {
    std::string name;  // the archive's bytes
    int32_t offset = 0;
    int32_t size = 0;          // stored
    int32_t unpackedSize = 0;  // the 10FB declared size; 0 for data stored as they are
    // The CRC-32 of the data a program reads (a stream unpacked); `read` is
    // false when they could not be read, with the engine's line.
    uint32_t crc = 0;
    bool read = false;
};
