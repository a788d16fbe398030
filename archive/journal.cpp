#include "archive/journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/big_format.h"
#include "paths/file_names.h"

namespace journal {

namespace {

constexpr char kMagic[8] = {'A', 'R', 'K', 'V', 'J', 'R', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr size_t kFixedHeader = 8 + 4 + 4 + 8 + 4 + 4 + 4 + 4;
constexpr size_t kPageHeader = 8 + 4 + 4;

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

}  // namespace

std::string PathFor(const std::string& archive) {
    return archive + "-journal";
}

uint32_t Crc32(const uint8_t* bytes, size_t n, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> Encode(const Journal& j) {
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    Put32(out, kVersion);
    Put32(out, static_cast<uint32_t>(j.kind));
    Put64(out, static_cast<uint64_t>(j.length));
    Put32(out, j.newFileChecksum);
    Put32(out, j.dirty ? 1 : 0);
    Put32(out, static_cast<uint32_t>(j.newFile.size()));
    Put32(out, static_cast<uint32_t>(j.workingCopy.size()));
    out.insert(out.end(), j.newFile.begin(), j.newFile.end());
    out.insert(out.end(), j.workingCopy.begin(), j.workingCopy.end());
    Put32(out, Crc32(out.data(), out.size()));
    for (const Journal::Page& page : j.pages)
        EncodePage(page.offset, page.bytes.data(), page.bytes.size(), out);
    return out;
}

void EncodePage(int64_t offset, const uint8_t* bytes, size_t n, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    Put64(out, static_cast<uint64_t>(offset));
    Put32(out, static_cast<uint32_t>(n));
    const uint32_t crc = Crc32(bytes, n, Crc32(out.data() + at, 12));
    Put32(out, crc);
    out.insert(out.end(), bytes, bytes + n);
}

bool Decode(const std::vector<uint8_t>& file, Journal& j) {
    j = Journal{};
    if (file.size() < kFixedHeader + 4 || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0 ||
        Get32(file.data() + 8) != kVersion) {
        return false;
    }
    const uint8_t* p = file.data();
    const uint64_t names = uint64_t{Get32(p + 32)} + Get32(p + 36);
    if (names > file.size() - kFixedHeader - 4) return false;
    const size_t headerEnd = kFixedHeader + static_cast<size_t>(names);
    if (Get32(p + headerEnd) != Crc32(p, headerEnd)) return false;
    const uint32_t kind = Get32(p + 12);
    if (kind < 1 || kind > 3) return false;
    j.kind = static_cast<Journal::Kind>(kind);
    j.length = static_cast<int64_t>(Get64(p + 16));
    j.newFileChecksum = Get32(p + 24);
    j.dirty = Get32(p + 28) != 0;
    j.newFile.assign(reinterpret_cast<const char*>(p + kFixedHeader), Get32(p + 32));
    j.workingCopy.assign(reinterpret_cast<const char*>(p + kFixedHeader + j.newFile.size()),
                         Get32(p + 36));
    for (size_t at = headerEnd + 4; file.size() - at >= kPageHeader;) {
        const uint32_t n = Get32(p + at + 8);
        if (n > file.size() - at - kPageHeader) break;
        const uint8_t* bytes = p + at + kPageHeader;
        if (Get32(p + at + 12) != Crc32(bytes, n, Crc32(p + at, 12))) break;
        j.pages.push_back({static_cast<int64_t>(Get64(p + at)), {bytes, bytes + n}});
        at += kPageHeader + n;
    }
    return true;
}

bool Accepts(const Journal& j, const std::string& archive, int64_t archiveLength,
             bool ofWorkingCopy) {
    auto besideArchive = [&](const std::string& name) {
        return IsWorkingCopyNameOf(archive, name);
    };
    switch (j.kind) {
        case Journal::Kind::Rollback: {
            const int64_t most = std::min(archiveLength, bigformat::kMaxFileLength);
            if (!j.newFile.empty() || !j.workingCopy.empty() ||
                j.length < static_cast<int64_t>(bigformat::kHeaderSize) || j.length > most)
                return false;
            for (const Journal::Page& page : j.pages) {
                if (page.offset < 0 || page.offset > j.length ||
                    static_cast<int64_t>(page.bytes.size()) > j.length - page.offset)
                    return false;
            }
            return true;
        }
        case Journal::Kind::Replace:
            return j.pages.empty() && j.workingCopy.empty() && besideArchive(j.newFile);
        case Journal::Kind::Packed:
            return !ofWorkingCopy && j.pages.empty() &&
                   (besideArchive(j.workingCopy) || IsTempFileName(j.workingCopy, "big")) &&
                   (j.newFile.empty() || (besideArchive(j.newFile) && j.newFile != j.workingCopy));
    }
    return false;
}

}  // namespace journal
