/*
 * Provides GoogleTest helpers that report byte buffers briefly. Hex prints up to a limit of bytes.
 * SameBytes reports both sizes and either the first differing byte or that one buffer is a prefix
 * of the other.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes as hex for failure messages, cut after `limit` bytes.
inline std::string Hex(const std::vector<uint8_t>& bytes, size_t limit = 64) {
    std::string text;
    // Holds two hex digits, a space and the terminator.
    char buf[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", bytes[i]);
        text += buf;
    }
    // Only when bytes were left out is the total count added.
    if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// Byte comparison that names the first difference instead of printing whole buffers.
inline testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual,
                                          const std::vector<uint8_t>& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    testing::AssertionResult result = testing::AssertionFailure();
    result << "got " << actual.size() << " bytes, expected " << expected.size();
    if (i < actual.size() && i < expected.size()) {
        // Hex of one byte ends in a space, which separates it from the next word.
        result << "; first difference at byte " << i << ": got 0x" << Hex({actual[i]})
               << "expected 0x" << Hex({expected[i]});
    } else {
        result << "; the shorter one is a prefix of the other";
    }
    return result;
}
