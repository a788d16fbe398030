/*
 * Decodes a 10FB stream into its declared number of bytes, or returns nothing when the stream is
 * malformed. A five-byte header gives a 24-bit big-endian size. Each later control byte picks a
 * form by its range: some literal bytes taken from the input, then a copy of earlier output, or a
 * literal run, or an end code. Every byte read or written is bounds-checked, and output beyond the
 * declared size is refused.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A 10FB decoder written for reading, not speed: one byte at a time, every
// read and write checked, no shortcuts. The tests and fuzz targets hold the
// codec against it. Empty when the stream is bad.
inline std::optional<std::vector<uint8_t>> ReferenceDecode(const std::vector<uint8_t>& in) {
    if (in.size() < 5 || in[0] != 0x10 || in[1] != 0xFB) return std::nullopt;
    // For example, header bytes 00 01 00 declare 256 bytes.
    const size_t declared = (size_t{in[2]} << 16) | (size_t{in[3]} << 8) | size_t{in[4]};
    if (declared == 0) return std::nullopt;

    std::vector<uint8_t> out;
    size_t pos = 5;
    auto next = [&](uint8_t& byte) {
        if (pos >= in.size()) return false;
        byte = in[pos++];
        return true;
    };
    auto literals = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t byte;
            if (!next(byte) || out.size() >= declared) return false;
            out.push_back(byte);
        }
        return true;
    };
    auto copy = [&](size_t offset, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            // An offset past the start of the output is refused. Copying one byte at a time lets a
            // copy overlap itself, so offset 1 repeats the last byte length times.
            if (offset > out.size() || out.size() >= declared) return false;
            const uint8_t byte = out[out.size() - offset];
            out.push_back(byte);
        }
        return true;
    };

    while (pos < in.size()) {
        const uint8_t b0 = in[pos++];
        uint8_t b1 = 0;
        uint8_t b2 = 0;
        uint8_t b3 = 0;
        if (b0 <= 0x7F) {  // short
            if (!next(b1)) return std::nullopt;
            const size_t count = b0 & 0x03;
            const size_t length = ((b0 >> 2) & 0x07) + 3;
            // For example, b0 = 0x25 and b1 = 0x10 give one literal, length 1 + 3 = 4 and offset
            // 256 + 16 + 1 = 273.
            const size_t offset = ((size_t{b0} & 0x60) << 3) + b1 + 1;
            if (!literals(count) || !copy(offset, length)) return std::nullopt;
        } else if (b0 <= 0xBF) {  // medium
            if (!next(b1) || !next(b2)) return std::nullopt;
            const size_t count = b1 >> 6;
            const size_t length = (b0 & 0x3F) + 4;
            const size_t offset = ((size_t{b1} & 0x3F) << 8) + b2 + 1;
            if (!literals(count) || !copy(offset, length)) return std::nullopt;
        } else if (b0 <= 0xDF) {  // long
            if (!next(b1) || !next(b2) || !next(b3)) return std::nullopt;
            const size_t count = b0 & 0x03;
            const size_t length = ((size_t{b0} & 0x0C) << 6) + b3 + 5;
            const size_t offset = ((size_t{b0} & 0x10) << 12) + (size_t{b1} << 8) + b2 + 1;
            if (!literals(count) || !copy(offset, length)) return std::nullopt;
        } else if (b0 <= 0xFB) {  // literal run
            // The run holds 4 to 112 bytes, always a multiple of four: 0xE0 gives 4 and 0xFB gives
            // 28 * 4.
            if (!literals((size_t{b0 & 0x1FU} + 1) * 4)) return std::nullopt;
        } else {  // end: its literals count only while output is missing
            if (out.size() == declared) break;
            if (!literals(b0 & 0x03)) return std::nullopt;
            break;
        }
    }
    // Input that ends with no end code still decodes when the size matches. Bytes after an end
    // code are ignored.
    if (out.size() != declared) return std::nullopt;
    return out;
}
