#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "log/result.h"

class CBigFile;

// Compressing or decompressing one entry in place, in three steps: Read
// takes the entry's stored bytes without a line (on the engine's thread),
// Prepare converts them (on any thread, touching nothing but this object),
// and Apply stores them with the operation's lines (on the engine's thread).
// Apply alone does all of it, which is what CompressEntry and
// DecompressEntry run; after Read and Prepare it writes the same lines and
// bytes.
class EntryConversion {
public:
    enum class Way { Compress, Decompress };
    // The entry at `index`.
    EntryConversion(CBigFile& big, Way way, int index);
    // The entry `name` finds when Apply runs; Read takes the one it finds now.
    EntryConversion(CBigFile& big, Way way, std::string name);

    // False (and nothing held) when the entry can't be read now: Apply then
    // reads it and says why not.
    bool Read();
    void Prepare(Compression how);
    // The bytes held now, and at most while converting.
    int64_t Holds() const { return static_cast<int64_t>(held.size()); }
    int64_t Footprint() const;
    Result Apply();
    // Drops what Read took; Apply leaves nothing held either.
    void Release();

private:
    const char* Verb() const { return way == Way::Compress ? "compress" : "decompress"; }

    CBigFile* big;
    Way way;
    bool byName = false;
    int index = -1;          // the entry, or the one Read found by name
    std::string name;        // looked up again by Apply
    bool read = false;       // `held` holds the entry's stored bytes...
    bool wasStream = false;  // ...which were a 10FB stream
    bool prepared = false;   // ...and `converted` says whether Prepare converted them
    bool converted = false;
    std::vector<uint8_t> held;
};
