#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Small helpers for writing 10FB streams and their inputs by hand in tests.

using Bytes = std::vector<uint8_t>;

// The 5-byte stream header declaring `declared` uncompressed bytes.
inline Bytes Header(size_t declared) {
    return {0x10, 0xFB, static_cast<uint8_t>(declared >> 16), static_cast<uint8_t>(declared >> 8),
            static_cast<uint8_t>(declared)};
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}
