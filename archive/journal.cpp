/*
 * Writes and reads the journal kept beside an archive, in the little-endian layout that journal.h
 * describes. Encode builds a whole journal in memory, with EncodePage appending each page record.
 * DecodeHeader checks the header against its CRC-32 and reports where the pages begin. WalkPages
 * then streams the pages through a buffered Cursor, checking each page's CRC-32 a piece at a time
 * so that memory stays bounded. Accepts runs NamesFit and, for rollbacks, LengthFits and PageRule
 * over the pages, whether they lie in memory or are walked from a Source.
 */
#include "archive/journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/big_format.h"
#include "paths/file_names.h"

namespace journal {

namespace {

constexpr char kMagic[8] = {'A', 'R', 'K', 'V', 'J', 'R', 'N', 'L'};
// Version 2 adds the working copy's identity; every other journal is
// written as version 1, byte for byte as before.
constexpr uint32_t kVersion = 1;
constexpr uint32_t kVersionWithCopyId = 2;
// Magic 8, version 4, kind 4, length 8, new file's CRC 4, dirty flag 4 and the two name lengths 4
// each: 40 bytes, so the kind lies at 12, the length at 16, the CRC at 24, the flag at 28 and the
// name lengths at 32 and 36.
constexpr size_t kFixedHeader = 8 + 4 + 4 + 8 + 4 + 4 + 4 + 4;
constexpr size_t kCopyIdSize = 16;
// Offset 8, length 4 and CRC-32 4; the CRC is taken over the first 12 bytes and then the page's
// bytes.
constexpr size_t kPageHeader = 8 + 4 + 4;
// Names are paths: anything longer is no journal of ours.
constexpr uint64_t kMaxNames = uint64_t{1} << 20;
// Pages are read and checked in pieces of this size.
constexpr size_t kPiece = size_t{1} << 20;

// Least significant byte first, as for every number in the journal.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t Get64(const uint8_t* p) {
    return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32;
}

// Reads a source front to back through a buffer: a journal of many small
// pages costs a read of the system per block, not per page.
class Cursor {
public:
    Cursor(const Source& source, int64_t at) : in(source), position(at) {}

    int64_t Position() const { return position; }
    int64_t Left() const { return in.size - position; }

    // Copies exactly n bytes, refilling the block each time it runs dry; false when the source
    // ends or a read fails before all n bytes are had.
    bool Get(uint8_t* out, size_t n) {
        while (n > 0) {
            if (next == end && !Refill()) return false;
            const size_t take = std::min(n, static_cast<size_t>(end - next));
            std::memcpy(out, block.data() + next, take);
            next += take;
            out += take;
            n -= take;
            position += static_cast<int64_t>(take);
        }
        return true;
    }

private:
    bool Refill() {
        // At most one block, never past the source's end; at the end n is 0, Refill fails and Get
        // stops.
        const size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, in.size - position));
        if (n == 0 || !in.read(position, block.data(), n)) return false;
        next = 0;
        end = n;
        return true;
    }

    static constexpr int64_t kBlock = 64 * 1024;
    const Source& in;
    int64_t position;
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlock);
    size_t next = 0;
    size_t end = 0;
};

}  // namespace

std::string PathFor(const std::string& archive) {
    return archive + "-journal";
}

uint32_t Crc32(const uint8_t* bytes, size_t n, uint32_t crc) {
    // The reflected CRC-32 table, built once on first use.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on the way in and out lets a result be passed back as `crc` to go on: Crc32(b, m,
    // Crc32(a, n)) equals the CRC of a followed by b, which EncodePage and WalkPages rely on.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> Encode(const Journal& j) {
    // Without a copy identity the version stays 1 and the copy fields are left out, so such
    // journals keep the version 1 bytes.
    const bool copyId = j.copyDevice != 0 || j.copyNode != 0;
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    Put32(out, copyId ? kVersionWithCopyId : kVersion);
    Put32(out, static_cast<uint32_t>(j.kind));
    Put64(out, static_cast<uint64_t>(j.length));
    Put32(out, j.newFileChecksum);
    Put32(out, j.dirty ? 1 : 0);
    Put32(out, static_cast<uint32_t>(j.newFile.size()));
    Put32(out, static_cast<uint32_t>(j.workingCopy.size()));
    out.insert(out.end(), j.newFile.begin(), j.newFile.end());
    out.insert(out.end(), j.workingCopy.begin(), j.workingCopy.end());
    if (copyId) {
        Put64(out, j.copyDevice);
        Put64(out, j.copyNode);
    }
    // The header CRC covers everything from the magic on, the copy identity included.
    Put32(out, Crc32(out.data(), out.size()));
    for (const Journal::Page& page : j.pages)
        EncodePage(page.offset, page.bytes.data(), page.bytes.size(), out);
    return out;
}

void EncodePage(int64_t offset, const uint8_t* bytes, size_t n, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    Put64(out, static_cast<uint64_t>(offset));
    Put32(out, static_cast<uint32_t>(n));
    // Chains the 12 bytes of offset and length into the CRC of the page's bytes.
    const uint32_t crc = Crc32(bytes, n, Crc32(out.data() + at, 12));
    Put32(out, crc);
    out.insert(out.end(), bytes, bytes + n);
}

Source Source::Of(const std::vector<uint8_t>& bytes) {
    // Reads that start below zero or run past the vector's end give false; the vector must outlive
    // the returned Source.
    return {static_cast<int64_t>(bytes.size()), [&bytes](int64_t at, uint8_t* out, size_t n) {
                if (at < 0 || static_cast<uint64_t>(at) + n > bytes.size()) return false;
                std::memcpy(out, bytes.data() + at, n);
                return true;
            }};
}

Header DecodeHeader(const Source& in, Journal& j, int64_t& pagesAt) {
    // Cleared first, so a header that does not check out leaves an empty journal rather than a
    // half-filled one.
    j = Journal{};
    uint8_t fixed[kFixedHeader];
    if (in.size < static_cast<int64_t>(kFixedHeader + 4) || !in.read(0, fixed, sizeof fixed) ||
        std::memcmp(fixed, kMagic, sizeof kMagic) != 0)
        return Header::Unfinished;
    const uint32_t version = Get32(fixed + 8);
    if (version != kVersion && version != kVersionWithCopyId) return Header::Unfinished;
    // Both lengths are widened before adding, so two 32-bit lengths cannot wrap; with kMaxNames at
    // 2^20 the header read below stays near a megabyte.
    const uint64_t names = uint64_t{Get32(fixed + 32)} + Get32(fixed + 36);
    const size_t extra = version == kVersionWithCopyId ? kCopyIdSize : 0;
    if (names > kMaxNames) return Header::Foreign;
    const size_t headerEnd = kFixedHeader + static_cast<size_t>(names) + extra;
    // A header that claims more bytes than the file holds was cut short.
    if (static_cast<int64_t>(headerEnd + 4) > in.size) return Header::Unfinished;
    std::vector<uint8_t> header(headerEnd + 4);
    if (!in.read(0, header.data(), header.size())) return Header::Unfinished;
    const uint8_t* p = header.data();
    if (Get32(p + headerEnd) != Crc32(p, headerEnd)) return Header::Unfinished;
    const uint32_t kind = Get32(p + 12);
    // Only the three values of Journal::Kind are taken.
    if (kind < 1 || kind > 3) return Header::Unfinished;
    j.kind = static_cast<Journal::Kind>(kind);
    j.length = static_cast<int64_t>(Get64(p + 16));
    j.newFileChecksum = Get32(p + 24);
    j.dirty = Get32(p + 28) != 0;
    j.newFile.assign(reinterpret_cast<const char*>(p + kFixedHeader), Get32(p + 32));
    j.workingCopy.assign(reinterpret_cast<const char*>(p + kFixedHeader + j.newFile.size()),
                         Get32(p + 36));
    if (extra != 0) {
        j.copyDevice = Get64(p + kFixedHeader + names);
        j.copyNode = Get64(p + kFixedHeader + names + 8);
    }
    // The header's CRC takes the 4 bytes after the names and copy identity; the pages follow it.
    pagesAt = static_cast<int64_t>(headerEnd + 4);
    return Header::Valid;
}

bool WalkPages(const Source& in, int64_t pagesAt,
               const std::function<bool(int64_t offset, int64_t at, uint32_t n)>& each) {
    Cursor cursor(in, pagesAt);
    std::vector<uint8_t> piece;
    // Fewer bytes left than a page header are a page cut short and end the walk without error.
    while (cursor.Left() >= static_cast<int64_t>(kPageHeader)) {
        uint8_t head[kPageHeader];
        if (!cursor.Get(head, sizeof head)) return false;
        const uint32_t n = Get32(head + 8);
        // A page claiming more bytes than remain was cut short, not a failed read, so the walk
        // ends with true: with 100 bytes left after its header and n = 200 it stops here.
        if (n > cursor.Left()) return true;
        const int64_t at = cursor.Position();
        uint32_t crc = Crc32(head, 12);
        // The bytes are checked in pieces of kPiece, so a page of any length costs at most one
        // piece of memory.
        for (uint32_t done = 0; done < n;) {
            const size_t take = std::min<size_t>(kPiece, n - done);
            piece.resize(take);
            if (!cursor.Get(piece.data(), take)) return false;
            crc = Crc32(piece.data(), take, crc);
            done += static_cast<uint32_t>(take);
        }
        // A bad CRC ends the walk at that page; pages behind it are not taken even if they check
        // out.
        if (Get32(head + 12) != crc) return true;
        if (!each(static_cast<int64_t>(Get64(head)), at, n)) return true;
    }
    return true;
}

bool Decode(const std::vector<uint8_t>& file, Journal& j) {
    const Source in = Source::Of(file);
    int64_t pagesAt = 0;
    if (DecodeHeader(in, j, pagesAt) != Header::Valid) return false;
    return WalkPages(in, pagesAt, [&](int64_t offset, int64_t at, uint32_t n) {
        // `at` indexes `file` directly, since the Source reads the same vector.
        const uint8_t* bytes = file.data() + at;
        j.pages.push_back({offset, {bytes, bytes + n}});
        return true;
    });
}

namespace {

// The names a journal may give, by its kind.
bool NamesFit(const Journal& j, const std::string& archive, bool ofWorkingCopy) {
    // Rollback journals name nothing; Replace names only a new file beside the archive; Packed
    // names a working copy beside it or a temporary file of ours, and a new file, if any, beside
    // it and other than that copy, and never comes from a working copy's own journal.
    auto besideArchive = [&](const std::string& name) {
        return IsWorkingCopyNameOf(archive, name);
    };
    const bool copyId = j.copyDevice != 0 || j.copyNode != 0;
    switch (j.kind) {
        case Journal::Kind::Rollback:
            return j.newFile.empty() && j.workingCopy.empty() && !copyId;
        case Journal::Kind::Replace:
            return j.workingCopy.empty() && !copyId && besideArchive(j.newFile);
        case Journal::Kind::Packed:
            return !ofWorkingCopy &&
                   (besideArchive(j.workingCopy) || IsTempFileName(j.workingCopy, "big")) &&
                   (j.newFile.empty() || (besideArchive(j.newFile) && j.newFile != j.workingCopy));
    }
    return false;
}

// The pages of a rollback, one after another: each lies below the length it
// restores, and together, taken in the order they come (ours come by
// offset), they hold every byte from the file's end to that length.
class PageRule {
public:
    // `covered` starts at the archive's current length, since bytes below it need no page; a page
    // that starts at or before the covered end extends it. With length 100 and a 60-byte file,
    // pages (60, 20) then (80, 20) cover up to 100, while (80, 20) then (60, 20) stop at 80.
    PageRule(const Journal& j, int64_t archiveLength) : length(j.length), covered(archiveLength) {}
    bool Take(int64_t offset, int64_t n) {
        // Written as n > length - offset so that offset + n cannot overflow; any page ending past
        // the restored length is refused.
        if (offset < 0 || offset > length || n > length - offset) return false;
        if (offset <= covered) covered = std::max(covered, offset + n);
        return true;
    }
    // A file already as long as the length to restore needs no page at all.
    bool Whole() const { return covered >= length; }

private:
    int64_t length;
    int64_t covered;
};

// A restored length below a header's size or past the format's limit is refused.
bool LengthFits(const Journal& j) {
    return j.length >= static_cast<int64_t>(bigformat::kHeaderSize) &&
           j.length <= bigformat::kMaxFileLength;
}

}  // namespace

bool Accepts(const Journal& j, const std::string& archive, int64_t archiveLength,
             bool ofWorkingCopy) {
    if (!NamesFit(j, archive, ofWorkingCopy)) return false;
    // Only rollbacks carry pages.
    if (j.kind != Journal::Kind::Rollback) return j.pages.empty();
    if (!LengthFits(j)) return false;
    PageRule rule(j, archiveLength);
    for (const Journal::Page& page : j.pages)
        if (!rule.Take(page.offset, static_cast<int64_t>(page.bytes.size()))) return false;
    return rule.Whole();
}

bool Accepts(const Journal& j, const Source& in, int64_t pagesAt, const std::string& archive,
             int64_t archiveLength, bool ofWorkingCopy) {
    if (!NamesFit(j, archive, ofWorkingCopy)) return false;
    bool fits = true;
    if (j.kind != Journal::Kind::Rollback) {
        // Intents have no pages.
        const bool read = WalkPages(in, pagesAt, [&](int64_t, int64_t, uint32_t) {
            fits = false;
            return false;
        });
        return read && fits;
    }
    if (!LengthFits(j)) return false;
    PageRule rule(j, archiveLength);
    // Stops at the first page the rule refuses; a failed read refuses the journal as well.
    const bool read = WalkPages(in, pagesAt, [&](int64_t offset, int64_t, uint32_t n) {
        fits = rule.Take(offset, n);
        return fits;
    });
    return read && fits && rule.Whole();
}

}  // namespace journal
