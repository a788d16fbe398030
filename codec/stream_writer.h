#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/codec10fb.h"
#include "codec/match_finder.h"

// What both encoders share: their input's checks and working copy, and the
// writing of commands. Each Write function writes at `op` and returns the
// position after what it wrote; the caller sizes the buffer.

namespace tenfb {

inline constexpr size_t kMaxLiteralRun = 112;
static_assert(kMaxLiteralRun % 4 == 0 && kMaxLiteralRun / 4 - 1 <= 27,
              "a literal run's control byte must stay below the end form");

// Longest stream for n bytes: header, end byte, the bytes themselves and one
// control byte per run of 112 literals. A match is never longer in the stream
// than the bytes it covers (2 bytes for 3, 3 for 4, 4 for 5 and up).
constexpr size_t MaxStreamSize(size_t n) {
    return n + k10FBHeaderSize + 1 + (n / 4 + 27) / 28;
}

// What both encoders refuse: nothing, more than a header can declare, and
// what already reads as a stream.
inline bool Encodable(const std::vector<uint8_t>& data) {
    return !data.empty() && data.size() <= static_cast<size_t>(k10FBMaxSize) &&
           !Is10FB(data.data(), data.size());
}

// The input followed by the zero tail and load slack the match finders
// measure into (match_finder.h).
inline std::vector<uint8_t> MakeWorkingCopy(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> work(data.size() + kZeroTail + kLoadSlack);
    std::memcpy(work.data(), data.data(), data.size());
    return work;
}

inline uint8_t* WriteHeader(uint8_t* op, size_t n) {
    *op++ = 0x10;
    *op++ = 0xFB;
    *op++ = static_cast<uint8_t>(n >> 16);
    *op++ = static_cast<uint8_t>(n >> 8);
    *op++ = static_cast<uint8_t>(n);
    return op;
}

// A literal run of `run` bytes from src: a multiple of 4 from 4 to 112.
inline uint8_t* WriteLiteralRun(uint8_t* op, const uint8_t* src, size_t run) {
    *op++ = static_cast<uint8_t>(0xE0 + run / 4 - 1);
    std::memcpy(op, src, run);
    return op + run;
}

// A match in the first form that can hold it, carrying `literals` (0-3) bytes
// from src that the decoder appends before the copy.
inline uint8_t* WriteMatch(uint8_t* op, const uint8_t* src, size_t literals, size_t length,
                           size_t distance) {
    const size_t o = distance - 1;
    if (length <= 10 && distance <= 1024) {
        *op++ = static_cast<uint8_t>(((o >> 3) & 0x60) | ((length - 3) << 2) | literals);
        *op++ = static_cast<uint8_t>(o);
    } else if (length <= 67 && distance <= 16384) {
        *op++ = static_cast<uint8_t>(0x80 | (length - 4));
        *op++ = static_cast<uint8_t>((literals << 6) | (o >> 8));
        *op++ = static_cast<uint8_t>(o);
    } else {
        const size_t l = length - 5;
        *op++ = static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | ((l >> 6) & 0x0C) | literals);
        *op++ = static_cast<uint8_t>(o >> 8);
        *op++ = static_cast<uint8_t>(o);
        *op++ = static_cast<uint8_t>(l);
    }
    std::memcpy(op, src, literals);
    return op + literals;
}

// The end command with the last 0 to 3 bytes.
inline uint8_t* WriteEnd(uint8_t* op, const uint8_t* src, size_t literals) {
    *op++ = static_cast<uint8_t>(0xFC + literals);
    std::memcpy(op, src, literals);
    return op + literals;
}

}  // namespace tenfb
