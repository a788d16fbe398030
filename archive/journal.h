#pragma once

// The journal beside an archive ("NAME-journal"): what a program that was
// killed half-way through changing the archive leaves for the next one to
// undo. Kinds:
// - Rollback: the archive's length at the last commit and the old contents of
//   every byte below it that the commit in flight overwrites.
// - Replace: a new file being written beside the archive to take its place
//   with one rename (rebuild, pack, unpack, create over an archive).
// - Packed: the archive is packed and a program edits its working copy;
//   names the copy, whether it holds committed changes, and the new packed
//   file while one is being put in place.
//
// Layout, little-endian: "ARKVJRNL", version, kind, length (8 bytes), the new
// file's CRC-32, the dirty flag, the lengths of the two names, the names,
// (version 2 only: the working copy's device and file number, 8 bytes each)
// and a CRC-32 of all that. Then pages: offset (8 bytes), length, CRC-32 of
// those two fields and the bytes, the bytes. A header that does not check
// out means nothing was changed yet; pages are taken up to the first that
// does not check out.
//
// A journal is read where it lies, the header at once and the pages a piece
// at a time: however large a journal is, or claims to be, reading it costs
// one piece of memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Journal {
    enum class Kind : uint32_t { Rollback = 1, Replace = 2, Packed = 3 };
    Kind kind = Kind::Rollback;
    int64_t length = 0;            // Rollback: the archive's committed length
    std::string newFile;           // Replace, Packed: the file that is to take its place
    uint32_t newFileChecksum = 0;  // Packed: CRC-32 of that file's bytes
    std::string workingCopy;       // Packed
    bool dirty = false;            // Packed: the working copy holds committed changes
    // Packed, a copy in the temporary folder: the file this program made
    // there (0, 0 when not known), so that recovery never removes another.
    uint64_t copyDevice = 0;
    uint64_t copyNode = 0;

    struct Page {
        int64_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Page> pages;  // Rollback: old contents (in memory, for Encode and Decode)
};

namespace journal {

std::string PathFor(const std::string& archive);
uint32_t Crc32(const uint8_t* bytes, size_t n, uint32_t crc = 0);

std::vector<uint8_t> Encode(const Journal& journal);
// Appends one page record to `out`.
void EncodePage(int64_t offset, const uint8_t* bytes, size_t n, std::vector<uint8_t>& out);

// A journal's bytes wherever they lie: `read` gives exactly n bytes at a
// position below `size`, or false.
struct Source {
    int64_t size = 0;
    std::function<bool(int64_t at, uint8_t* out, size_t n)> read;
    // The bytes in memory (kept by reference).
    static Source Of(const std::vector<uint8_t>& bytes);
};

enum class Header {
    Valid,
    Unfinished,  // cut short, or damaged: nothing was changed under it
    Foreign,     // the shape of one, but nothing this program writes
};
// Reads the header (no pages); `pagesAt` gets where the pages begin.
Header DecodeHeader(const Source& in, Journal& journal, int64_t& pagesAt);
// Calls `each(offset, at, n)` for each page that checks out, in order, until
// the first that does not or until `each` returns false; its n bytes lie at
// `at` in `in`. False when a read failed.
bool WalkPages(const Source& in, int64_t pagesAt,
               const std::function<bool(int64_t offset, int64_t at, uint32_t n)>& each);
// Header and pages at once, for journals in memory. False when the header
// does not check out (a journal cut short before it was complete, or no
// journal at all).
bool Decode(const std::vector<uint8_t>& file, Journal& journal);

// Whether `journal`, found beside the archive whose real path is `archive`
// and whose file is `archiveLength` bytes long, is one this program could
// have written there. Anything else came from elsewhere and is never acted
// on. Names: a Replace journal's new file and a Packed journal's new packed
// file are working-copy names of the archive by their name alone; a Packed
// journal's working copy is one of those or a temporary file of ours ("big"
// in the temporary folder). Numbers: a Rollback journal restores a length of
// at least a header's and at most what a BIG file may reach, no longer than
// the file unless its pages hold every byte between the file's end and that
// length, and its pages lie below that length. A working copy's journal
// (`ofWorkingCopy`) never names a working copy of its own.
bool Accepts(const Journal& journal, const std::string& archive, int64_t archiveLength,
             bool ofWorkingCopy);
// The same for a journal whose pages are read from `in`.
bool Accepts(const Journal& journal, const Source& in, int64_t pagesAt, const std::string& archive,
             int64_t archiveLength, bool ofWorkingCopy);

}  // namespace journal
