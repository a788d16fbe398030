#include <algorithm>
#include <array>
#include <bit>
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

// The fast loop writes in whole blocks, up to this many bytes past the end of
// a command; those bytes are overwritten by later commands or lie in the slack.
constexpr size_t kWildSlack = k10FBDecodeSlack;
// Input the fast loop needs ahead of a command: its 4 command bytes and the
// 112 literals of the longest run, rounded up to whole 16-byte blocks.
constexpr size_t kFastInputMargin = 4 + 128;
static_assert(kFastInputMargin >= 4 + 112 + 15 && kWildSlack >= 32);

// The most one command appends (3 literals and the longest match), the
// farthest back a copy reaches, and the first byte of the end command.
constexpr size_t kMaxCommandOutput = 3 + 1028;
static_assert(kMaxCommandOutput >= 112, "a literal run appends at most 112 bytes");
constexpr size_t kMaxOffset = 131072;
constexpr size_t kEndCommand = 0xFC;

inline void Copy8(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, 8);
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, 16);
}

// The same where the source may be the destination itself.
inline void Move16(uint8_t* dst, const uint8_t* src) {
    std::memmove(dst, src, 16);
}

// The two bytes at p, the first in the low byte.
inline size_t Load16LittleEndian(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return size_t{p[0]} | size_t{p[1]} << 8;
    }
}

// The two bytes at p, the first in the high byte. The swap works on a full
// word: compilers follow a 16-bit swap with a zero-extension.
inline size_t Load16BigEndian(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        const size_t v = Load16LittleEndian(p);
        return (v & 0xFF) << 8 | v >> 8;
    } else {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

// The next command's position is ip + (a medium command's share of b1) + the
// table's advance. The table load comes last, so that share is added first;
// left alone, compilers add the two parts together first, one more cycle on
// the path every command waits for. An empty asm statement hides `p` from
// that reordering where the compiler knows it; elsewhere it costs the cycle.
template <typename T>
inline void KeepOrder(T& p) {
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#else
    (void)p;
#endif
}

// For offsets 1 to 3: the multiplier that repeats their bytes across 8, and
// the multiple of the offset, at least 8, that later blocks copy from.
struct Spread {
    uint64_t multiply;
    size_t step;
};
constexpr std::array<Spread, 4> kSpreads = {{
    {0, 8},
    {0x0101010101010101, 8},
    {0x0001000100010001, 8},
    {0x0001000001000001, 9},
}};

// Eight bytes at p, v's lowest first, whatever the machine's byte order.
inline void Store64LittleEndian(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (size_t k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// Appends `length` bytes from an offset of 1 to 15 like CopyMatch, in blocks
// that end at most 31 bytes past op + length; bytes after op that are read
// before they are written are overwritten again. Rare outside pictures, whose
// pixels repeat at 4, 8 or 12 bytes.
inline void CopyNear(uint8_t* op, size_t offset, size_t length) {
    const uint8_t* const match = op - offset;
    if (offset >= 4) {
        // The first block has the offset's bytes right, the second repeats
        // them from op: 2 * offset bytes right, then blocks from that far back.
        Move16(op, match);
        Move16(op + offset, op);
        for (size_t k = 2 * offset; k < length; k += 8) Copy8(op + k, op + k - 2 * offset);
        return;
    }
    const Spread& spread = kSpreads[offset];
    uint64_t pattern = 0;
    for (size_t k = 0; k < offset; ++k) pattern |= uint64_t{match[k]} << (8 * k);
    Store64LittleEndian(op, pattern * spread.multiply);
    for (size_t k = 8; k < length; k += 8) Copy8(op + k, op + k - spread.step);
}

// Two ways to append a match in whole blocks, writing at most 31 bytes past
// op + length; an offset of 0 (a literal run, whose length is 0) moves bytes
// at op onto themselves. kFarFirst branches on offsets below 16, which is
// cheapest while they are rare; kNearToo takes offsets of 4 and more down
// the same path, which avoids the mispredicted branches where they are common.
enum class MatchShape { kFarFirst, kNearToo };

// Returns whether the match took the near path.
template <MatchShape kShape>
inline bool WildCopyMatch(uint8_t* op, size_t offset, size_t length) {
    const uint8_t* const match = op - offset;
    if constexpr (kShape == MatchShape::kFarFirst) {
        if (offset - 1 >= 15) {  // 0 or at least 16
            Move16(op, match);
            Move16(op + 16, match + 16);
            for (size_t k = 32; k < length; k += 16) Copy16(op + k, match + k);
            return false;
        }
    } else {
        if (offset - 1 >= 3) {  // 0 or at least 4
            // The first block has min(offset, 16) bytes right, the second
            // starts there: 2 * step bytes right (as in CopyNear).
            const size_t step = offset < 16 ? offset : 16;
            Move16(op, match);
            Move16(op + step, match + step);
            if (length > 2 * step) {
                if (offset >= 16) {
                    for (size_t k = 32; k < length; k += 16) Copy16(op + k, match + k);
                } else {
                    for (size_t k = 2 * offset; k < length; k += 8) {
                        Copy8(op + k, op + k - 2 * offset);
                    }
                }
            }
            return false;
        }
    }
    CopyNear(op, offset, length);
    return true;
}

// What the first byte of a command says, one array per field so that each
// field is one load indexed by that byte.
struct CommandTables {
    // offset = offsetBase + (the big-endian 16 bits at ip + offsetAt) & offsetMask
    // (full words, so that compilers fold the loads into the arithmetic)
    size_t offsetBase[256];
    size_t offsetMask[256];
    // length = lengthBase + (ip[3] & lengthMask)
    size_t lengthBase[256];
    size_t lengthMask[256];
    uint8_t offsetAt[256];
    // literals without a medium command's count from ip[1]
    size_t literals[256];
    size_t size[256];  // command bytes before the literals
    // size + literals: the next command's position, the loop's critical path,
    // is one load after the first byte's.
    uint8_t advance[256];
};

constexpr CommandTables MakeCommandTables() {
    CommandTables t{};
    for (uint32_t b0 = 0; b0 < kEndCommand; ++b0) {
        uint32_t offsetBase = 0, offsetMask = 0, offsetAt = 0, lengthBase = 0, lengthMask = 0;
        uint32_t literals = 0, size = 1;
        if (b0 < 0x80) {  // short: b1 is the low offset byte
            offsetBase = ((b0 & 0x60) << 3) + 1;
            offsetMask = 0xFF;
            lengthBase = ((b0 >> 2) & 0x07) + 3;
            literals = b0 & 0x03;
            size = 2;
        } else if (b0 < 0xC0) {  // medium: literals and offset in b1, b2
            offsetBase = 1;
            offsetMask = 0x3FFF;
            offsetAt = 1;
            lengthBase = (b0 & 0x3F) + 4;
            size = 3;
        } else if (b0 < 0xE0) {  // long: offset in b1, b2, length's low byte in b3
            offsetBase = ((b0 & 0x10) << 12) + 1;
            offsetMask = 0xFFFF;
            offsetAt = 1;
            lengthBase = ((b0 & 0x0C) << 6) + 5;
            lengthMask = 0xFF;
            literals = b0 & 0x03;
            size = 4;
        } else {  // literal run: no copy (offset and length 0)
            literals = ((b0 & 0x1F) + 1) * 4;
        }
        t.offsetBase[b0] = offsetBase;
        t.offsetMask[b0] = offsetMask;
        t.lengthBase[b0] = lengthBase;
        t.lengthMask[b0] = lengthMask;
        t.offsetAt[b0] = static_cast<uint8_t>(offsetAt);
        t.literals[b0] = literals;
        t.size[b0] = size;
        t.advance[b0] = static_cast<uint8_t>(size + literals);
    }
    return t;
}
constexpr CommandTables kTables = MakeCommandTables();

// Literal runs longer than one block; rare, and kept out of the loop's code.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void CopyLongRun(uint8_t* op, const uint8_t* lit, size_t literals) {
    for (size_t k = 16; k < literals; k += 16) Copy16(op + k, lit + k);
}

// Runs commands while ip <= ilimit (kFastInputMargin bytes before the end of
// the input) and op <= ostop, and returns how many took the near path.
// Checked, each command must also end by olimit and copy from no earlier than
// obase; unchecked, the caller knows that both hold for any command (ostop at
// least kMaxCommandOutput before olimit, op at least kMaxOffset after obase).
// Blocks written past a command's end stay within the slack after olimit,
// which is at most the declared end. Stops in front of the first command it
// does not run, bad ones and the end included: the careful loop decides
// those. Every other command takes the same path through the tables, so that
// the mix of forms costs no mispredicted branches. Kept out of line and
// aligned: the loop's speed varies by several percent with where it falls
// within 64-byte blocks, which would otherwise depend on the program that
// links it.
template <bool kChecked, MatchShape kShape>
#if defined(__GNUC__)
__attribute__((noinline, aligned(64)))
#endif
size_t
DecodeFast(const uint8_t*& ipRef, const uint8_t* ilimit, uint8_t*& opRef, const uint8_t* obase,
           const uint8_t* ostop, const uint8_t* olimit) {
    const uint8_t* ip = ipRef;
    uint8_t* op = opRef;
    size_t near = 0;
    const CommandTables& t = kTables;
    while (ip <= ilimit && op <= ostop) {
        const size_t b0 = ip[0];
        if (b0 >= kEndCommand) break;
        // A medium command's literal count, from b1. Tested in registers rather
        // than looked up, as it is on the critical path.
        const size_t medium = b0 - 0x80 < 0x40 ? ~size_t{0} : 0;
        // Bits 14 and 15 of the first two bytes are b1's top two: a medium
        // command's literal count.
        const size_t fromB1 = (Load16LittleEndian(ip) >> 14) & medium;
        const size_t literals = t.literals[b0] + fromB1;
        const size_t length = t.lengthBase[b0] + (size_t{ip[3]} & t.lengthMask[b0]);
        const size_t offset =
            t.offsetBase[b0] + (Load16BigEndian(ip + t.offsetAt[b0]) & t.offsetMask[b0]);
        uint8_t* const mp = op + literals;  // where the match goes
        if constexpr (kChecked) {
            if (static_cast<size_t>(olimit - op) < literals + length ||
                static_cast<size_t>(mp - obase) < offset) {
                break;
            }
        }
        const uint8_t* const lit = ip + t.size[b0];
        Copy16(op, lit);
        if (literals > 16) CopyLongRun(op, lit, literals);
        const uint8_t* next = ip + fromB1;
        KeepOrder(next);
        ip = next + t.advance[b0];
        near += WildCopyMatch<kShape>(mp, offset, length);
        op = mp + length;
    }
    ipRef = ip;
    opRef = op;
    return near;
}

// Which match shape pays is measured as the stream goes: blocks of output
// decoded kFarFirst count their near matches, and many of them switch the
// next blocks to kNearToo, until the next count.
constexpr size_t kBlockOutput = 8192;
constexpr size_t kNearPerBlock = 64;
constexpr unsigned kNearTooBlocks = 16;

struct ShapeChoice {
    MatchShape shape = MatchShape::kFarFirst;
    unsigned blocksLeft = 0;
};

template <bool kChecked>
inline void DecodeBlocks(const uint8_t*& ip, const uint8_t* ilimit, uint8_t*& op,
                         const uint8_t* obase, const uint8_t* ostop, const uint8_t* olimit,
                         ShapeChoice& choice) {
    while (op <= ostop) {
        const uint8_t* const bstop =
            static_cast<size_t>(ostop - op) > kBlockOutput ? op + kBlockOutput : ostop;
        if (choice.shape == MatchShape::kNearToo) {
            DecodeFast<kChecked, MatchShape::kNearToo>(ip, ilimit, op, obase, bstop, olimit);
            if (--choice.blocksLeft == 0) choice.shape = MatchShape::kFarFirst;
        } else if (DecodeFast<kChecked, MatchShape::kFarFirst>(ip, ilimit, op, obase, bstop,
                                                               olimit) > kNearPerBlock) {
            choice = {MatchShape::kNearToo, kNearTooBlocks};
        }
        if (op <= bstop) return;  // stopped in front of a command
    }
}

// Decodes what it can of the stream in whole blocks: checked while copies may
// reach before the output or commands past olimit, unchecked in between.
inline void DecodeFastAll(const uint8_t*& ip, const uint8_t* iend, uint8_t*& op,
                          const uint8_t* obase, const uint8_t* olimit) {
    if (static_cast<size_t>(iend - ip) < kFastInputMargin) return;
    const uint8_t* const ilimit = iend - kFastInputMargin;
    ShapeChoice choice;
    if (static_cast<size_t>(olimit - obase) > kMaxOffset + kMaxCommandOutput) {
        const uint8_t* const far = obase + kMaxOffset;
        DecodeBlocks<true>(ip, ilimit, op, obase, far, olimit, choice);
        if (op > far) {
            DecodeBlocks<false>(ip, ilimit, op, obase, olimit - kMaxCommandOutput, olimit, choice);
        }
    }
    DecodeBlocks<true>(ip, ilimit, op, obase, olimit, olimit, choice);
}

// Decodes the rest of the stream one command at a time, every read and write
// checked exactly: the commands near the end of the input or output, and any
// bad one. True when the output ends up exactly at oend.
bool DecodeCareful(const uint8_t* ip, const uint8_t* iend, uint8_t* op, uint8_t* const obase,
                   uint8_t* const oend) {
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
    return op == oend;
}

// The vector's output grows this much at a time ahead of the decoder, so that
// its zero-fill writes cache lines the decoder is about to write again.
constexpr size_t kGrowStep = size_t{64} << 10;
static_assert(kGrowStep > kMaxCommandOutput + kWildSlack);

}  // namespace

bool Decompress10FBInto(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity) {
    const int32_t declared = Get10FBSize(in, inSize);
    if (declared <= 0 || out == nullptr || outCapacity < static_cast<size_t>(declared)) {
        return false;
    }
    const uint8_t* ip = in + k10FBHeaderSize;
    uint8_t* op = out;
    // Blocks written past a command must stay inside the capacity.
    const size_t fastSize =
        std::min(static_cast<size_t>(declared), std::max(outCapacity, kWildSlack) - kWildSlack);
    DecodeFastAll(ip, in + inSize, op, out, out + fastSize);
    return DecodeCareful(ip, in + inSize, op, out, out + declared);
}

bool Decompress10FB(std::vector<uint8_t>& data) {
    const int32_t declared = Get10FBSize(data.data(), data.size());
    if (declared <= 0) return false;
    const size_t total = static_cast<size_t>(declared) + kWildSlack;

    std::vector<uint8_t> out;
    try {
        out.reserve(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Within the reserved block resize neither moves nor throws.
    out.resize(std::min(total, kGrowStep));
    const uint8_t* ip = data.data() + k10FBHeaderSize;
    const uint8_t* const iend = data.data() + data.size();
    uint8_t* const obase = out.data();
    uint8_t* op = obase;
    for (;;) {
        DecodeFastAll(ip, iend, op, obase,
                      obase + std::min<size_t>(declared, out.size() - kWildSlack));
        // Grown while the fast loop stopped for want of room; the careful
        // loop may write anywhere up to the declared end.
        if (out.size() == total) break;
        const bool room =
            static_cast<size_t>(obase + out.size() - op) > kMaxCommandOutput + kWildSlack;
        out.resize(room ? total : std::min(total, out.size() + kGrowStep));
        if (room) break;
    }
    if (!DecodeCareful(ip, iend, op, obase, obase + declared)) return false;
    out.resize(static_cast<size_t>(declared));  // keeps the block, drops the slack
    data.swap(out);
    return true;
}
