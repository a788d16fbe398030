#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "log/result.h"

class CBigFile;

// Importing one file as an entry, in steps: Read takes the file's bytes and
// Prepare packs them (on any thread, touching neither the archive nor
// anything but this object), and Apply stores them with the import's lines
// (on the engine's thread). Apply alone does all of it, which is what
// ImportFile runs; after the other steps it writes the same lines and bytes.
// Only a file to compress is read ahead: a plain one is copied once, in its
// turn.
class FileImport {
public:
    // `compress` stores files below 15 MB as 10FB streams.
    FileImport(CBigFile& big, std::string diskPath, bool compress);

    // False (and nothing held) when the file can't be read now: Apply then
    // reads it and says why not. Not for the archive's own file, which its
    // turn reads as it is then.
    bool Read();
    void Prepare(Compression how);
    int64_t Holds() const { return static_cast<int64_t>(original.size() + stream.size()); }

    // Adds the file as the entry `name`, or replaces the data of the entry
    // of that name (any letter case; its stored name stays); with `at`, the
    // entry at that index gets the data, whatever its case twins.
    Result Apply(const std::string& name, int at = -1);
    // Drops what Read took and Prepare made.
    void Release();

private:
    // What Read and Prepare made is used only for a file to compress.
    bool Ahead() const { return compress && read && prepared; }
    // True, with its line, when the import can't go ahead at all.
    bool Refused(const std::string& name, int at);
    // The file's bytes and length, from Read or read now.
    bool TakeBytes(std::vector<uint8_t>& data, int64_t& length);
    // Packs `data` for the entry at `index`, or keeps it as it is when it
    // can't be; false, with its line, when packing fails.
    bool Pack(std::vector<uint8_t>& data, int64_t length, int index);

    CBigFile* big;
    std::string diskPath;
    bool compress;
    bool read = false;       // `original` holds the file's bytes...
    bool prepared = false;   // ...and `stream` what Prepare packed of them...
    bool converted = false;  // ...which it could
    std::vector<uint8_t> original;
    std::vector<uint8_t> stream;
};
