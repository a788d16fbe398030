#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The codecs the benchmark compares, behind one shape. Each operation is split
// in two: `stage*` gets the buffer ready and is not timed, `encode`/`decode`
// does the work and is. Every decoder writes into a buffer sized once (10FB's
// with the slack its block copies use), as the peers' encoders do; 10FB's
// encoders work in place on a vector, so their stage copies the input into
// that vector, and their timed step includes the output allocation that
// interface makes.

inline constexpr size_t kCodecFailed = SIZE_MAX;

struct Codec {
    const char* name;
    // Leaves `buf` ready for encode(src, buf).
    void (*stageEncode)(std::span<const uint8_t> src, std::vector<uint8_t>& buf);
    // Writes the compressed form of `src` to the start of `buf` and returns its
    // length, or kCodecFailed.
    size_t (*encode)(std::span<const uint8_t> src, std::vector<uint8_t>& buf);
    // Leaves `buf` ready for decode(packed, originalSize, buf).
    void (*stageDecode)(std::span<const uint8_t> packed, size_t originalSize,
                        std::vector<uint8_t>& buf);
    // Writes the decoded bytes to the start of `buf` and returns their count,
    // or kCodecFailed.
    size_t (*decode)(std::span<const uint8_t> packed, size_t originalSize,
                     std::vector<uint8_t>& buf);
};

// 10FB (standard, then smallest) first, then zlib 1 and 6, LZ4 and LZ4 HC, zstd 1
// and 3.
std::span<const Codec> AllCodecs();
