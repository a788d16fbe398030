#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Small helpers for writing 10FB streams and their inputs by hand in tests.

// The 5-byte stream header declaring `declared` uncompressed bytes.
inline std::vector<uint8_t> Header(size_t declared) {
    return {0x10, 0xFB, static_cast<uint8_t>(declared >> 16), static_cast<uint8_t>(declared >> 8),
            static_cast<uint8_t>(declared)};
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}
