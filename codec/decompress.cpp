#include <algorithm>
#include <cstring>
#include <new>

#include "codec/codec10fb.h"

bool Is10FB(const uint8_t* data, size_t size) {
    return data != nullptr && size >= 2 && data[0] == 0x10 && data[1] == 0xFB;
}

int32_t Get10FBSize(const uint8_t* data, size_t size) {
    if (!Is10FB(data, size) || size < k10FBHeaderSize) return 0;
    return (int32_t{data[2]} << 16) | (int32_t{data[3]} << 8) | int32_t{data[4]};
}

namespace {

// Appends `length` bytes taken `offset` bytes back from op. The format copies
// front to back, so an offset below the length repeats the last `offset`
// bytes; the copy doubles the repeated block each round so that long runs
// still move in a few large steps. Preconditions (checked by the caller):
// 1 <= offset <= op - start of output, op + length <= end of output.
inline void CopyMatch(uint8_t* op, size_t offset, size_t length) {
    const uint8_t* match = op - offset;
    if (offset >= length) {
        std::memcpy(op, match, length);
        return;
    }
    if (offset == 1) {
        std::memset(op, *match, length);
        return;
    }
    // Overlapping: the output has period `offset` from match on. Copy from
    // match in chunks whose distance to it stays a multiple of the period,
    // doubling each time; no chunk overlaps its own source.
    size_t done = 0;
    while (done < length) {
        size_t n = std::min(done + offset, length - done);
        std::memcpy(op + done, match, n);
        done += n;
    }
}

// Output slack behind the declared size: the fast loop below copies in whole
// blocks and may write up to 31 bytes past the end of a command.
// Those bytes are overwritten by the next command or lie in the slack.
constexpr size_t kWildSlack = 32;
// Input the fast loop needs ahead of a command: its 4 command bytes and the
// 112 literals of the longest run, rounded up to whole 16-byte blocks.
constexpr size_t kFastInputMargin = 4 + 128;
static_assert(kFastInputMargin >= 4 + 112 + 15 && kWildSlack >= 32);

inline void Copy16(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, 16);
}

// Copies `length` bytes from `offset` back, in 16-byte blocks, writing up to
// 31 bytes past op + length. Needs offset >= 16, so that every block reads
// only bytes that are already final.
inline void WildCopy16(uint8_t* op, const uint8_t* match, size_t length) {
    // Most matches are shorter than 32 bytes: two blocks without a loop, then
    // two at a time.
    Copy16(op, match);
    Copy16(op + 16, match + 16);
    for (size_t k = 32; k < length; k += 32) {
        Copy16(op + k, match + k);
        Copy16(op + k + 16, match + k + 16);
    }
}

// Appends `length` bytes from `offset` back like CopyMatch, but in whole
// blocks that may write up to 31 bytes past op + length. Blocks never read a
// byte that is not final yet: they stay at least their own size behind op.
inline void WildCopyMatch(uint8_t* op, size_t offset, size_t length) {
    const uint8_t* match = op - offset;
    if (offset >= 16) {
        WildCopy16(op, match, length);
        return;
    }
    if (offset == 1) {
        std::memset(op, *match, length);
        return;
    }
    size_t distance = offset;
    if (offset < 8) {
        // Lay down one period-true block of 8 bytes, then copy from a
        // multiple of the period that is at least 8 back.
        for (size_t k = 0; k < 8; ++k) op[k] = match[k];
        distance = offset * ((8 + offset - 1) / offset);
    } else {
        std::memcpy(op, match, 8);
    }
    for (size_t k = 8; k < length; k += 8) std::memcpy(op + k, op + k - distance, 8);
}

// Decodes short, medium, long and literal-run commands while the input has
// kFastInputMargin bytes ahead, checking each command's bounds exactly once.
// Returns false on a bad command; stops (true) at an end command or near the
// end of the input or output, leaving the rest to the careful loop.
inline bool DecodeFast(const uint8_t*& ipRef, const uint8_t* iend, uint8_t*& opRef,
                       const uint8_t* obase, const uint8_t* oend) {
    const uint8_t* ip = ipRef;
    uint8_t* op = opRef;
    bool good = true;
    while (static_cast<size_t>(iend - ip) >= kFastInputMargin) {
        const uint8_t b0 = ip[0];
        size_t literals;
        size_t length;
        size_t offset;
        if (b0 < 0x80) {  // short
            literals = b0 & 0x03;
            length = ((b0 >> 2) & 0x07) + 3;
            offset = ((size_t{b0} & 0x60) << 3) + ip[1] + 1;
            ip += 2;
        } else if (b0 < 0xC0) {  // medium
            literals = ip[1] >> 6;
            length = (b0 & 0x3F) + 4;
            offset = ((size_t{ip[1]} & 0x3F) << 8) + ip[2] + 1;
            ip += 3;
        } else if (b0 < 0xE0) {  // long
            literals = b0 & 0x03;
            length = ((size_t{b0} & 0x0C) << 6) + ip[3] + 5;
            offset = ((size_t{b0} & 0x10) << 12) + (size_t{ip[1]} << 8) + ip[2] + 1;
            ip += 4;
        } else if (b0 < 0xFC) {  // literal run
            literals = ((b0 & 0x1F) + 1) * 4;
            if (static_cast<size_t>(oend - op) < literals) {
                good = false;
                break;
            }
            for (size_t k = 0; k < literals; k += 16) Copy16(op + k, ip + 1 + k);
            ip += 1 + literals;
            op += literals;
            continue;
        } else {
            break;
        }
        if (static_cast<size_t>(oend - op) < literals + length) {
            good = false;
            break;
        }
        std::memcpy(op, ip, 4);  // 0-3 literals; the margin covers the 4-byte load
        ip += literals;
        op += literals;
        if (offset > static_cast<size_t>(op - obase)) {
            good = false;
            break;
        }
        WildCopyMatch(op, offset, length);
        op += length;
    }
    ipRef = ip;
    opRef = op;
    return good;
}

}  // namespace

bool Decompress10FB(std::vector<uint8_t>& data) {
    const size_t isize = data.size();
    const int32_t declared = Get10FBSize(data.data(), isize);
    if (declared <= 0) return false;

    std::vector<uint8_t> out;
    try {
        out.resize(static_cast<size_t>(declared) + kWildSlack);
    } catch (const std::bad_alloc&) {
        return false;
    }

    const uint8_t* const ibase = data.data();
    const uint8_t* ip = ibase + k10FBHeaderSize;
    const uint8_t* const iend = ibase + isize;
    uint8_t* const obase = out.data();
    uint8_t* op = obase;
    uint8_t* const oend = obase + declared;

    if (!DecodeFast(ip, iend, op, obase, oend)) return false;

    while (ip < iend) {
        const uint8_t b0 = ip[0];
        size_t commandBytes;
        size_t literals;
        size_t length = 0;
        size_t offset = 0;
        if (b0 < 0x80) {  // short
            if (iend - ip < 2) return false;
            commandBytes = 2;
            literals = b0 & 0x03;
            length = ((b0 >> 2) & 0x07) + 3;
            offset = ((size_t{b0} & 0x60) << 3) + ip[1] + 1;
        } else if (b0 < 0xC0) {  // medium
            if (iend - ip < 3) return false;
            commandBytes = 3;
            literals = ip[1] >> 6;
            length = (b0 & 0x3F) + 4;
            offset = ((size_t{ip[1]} & 0x3F) << 8) + ip[2] + 1;
        } else if (b0 < 0xE0) {  // long
            if (iend - ip < 4) return false;
            commandBytes = 4;
            literals = b0 & 0x03;
            length = ((size_t{b0} & 0x0C) << 6) + ip[3] + 5;
            offset = ((size_t{b0} & 0x10) << 12) + (size_t{ip[1]} << 8) + ip[2] + 1;
        } else if (b0 < 0xFC) {  // literal run
            commandBytes = 1;
            literals = ((b0 & 0x1F) + 1) * 4;
        } else {  // end: its literals are taken only while output is missing
            if (op == oend) break;
            commandBytes = 1;
            literals = b0 & 0x03;
            if (static_cast<size_t>(iend - ip) - 1 < literals) return false;
            if (static_cast<size_t>(oend - op) < literals) return false;
            std::memcpy(op, ip + 1, literals);
            op += literals;
            break;
        }
        ip += commandBytes;
        if (static_cast<size_t>(iend - ip) < literals) return false;
        if (static_cast<size_t>(oend - op) < literals + length) return false;
        std::memcpy(op, ip, literals);
        ip += literals;
        op += literals;
        if (length != 0) {
            if (offset > static_cast<size_t>(op - obase)) return false;
            CopyMatch(op, offset, length);
            op += length;
        }
    }
    if (op != oend) return false;
    out.resize(static_cast<size_t>(declared));  // keeps the block, drops the slack
    data.swap(out);
    return true;
}
