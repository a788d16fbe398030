/*
 * Converts entry names between Windows-1252 bytes and UTF-8 text. CharacterOf maps each byte to
 * one character: Latin-1, except that bytes 80 to 9F go through the 32-entry table. ByteOf
 * reverses that mapping with a range check and a linear search of the same table. NameToUtf8
 * encodes each mapped character with AppendUtf8. IsUtf8 and NameFromUtf8 walk the text with
 * Decode, which refuses anything not well-formed, and NameFromUtf8 keeps such stray bytes as they
 * are. EntryNameFromText wraps NameFromUtf8 and logs the character that has no byte.
 */
#include "paths/name_text.h"

#include <array>
#include <cstdint>

#include "log/log_target.h"

namespace {

// The characters of the bytes 80 to 9F; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> kHighCharacters = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CharacterOf(unsigned char byte) {
    // Bytes below 80 and from A0 upward are their own code points, so only the middle range needs
    // the table; for example 0xE9 gives U+00E9.
    return byte >= 0x80 && byte < 0xA0 ? kHighCharacters[byte - 0x80] : byte;
}

// The Windows-1252 byte of `c`, or -1.
int ByteOf(char32_t c) {
    // These are the ranges where byte and code point are equal; any other code point must be found
    // in the table, where position i stands for byte 0x80 + i.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (size_t i = 0; i < kHighCharacters.size(); ++i)
        if (kHighCharacters[i] == c) return static_cast<int>(0x80 + i);
    // Reached by any code point outside both ranges that the table does not hold either, such as
    // U+4E2D.
    return -1;
}

// Encodes one code point in 1 to 4 bytes; for example U+00E9 takes the two-byte branch and gives
// C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The well-formed UTF-8 sequence at text[at]: its character and length, or a
// length of 0.
struct Decoded {
    char32_t c = 0;
    size_t length = 0;
};

// Lead bytes C0, C1 and those above F4 are refused outright. `least` then catches the remaining
// overlong forms, such as E0 80 80, which would decode to 0 but is below 0x800.
Decoded Decode(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    char32_t c = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    // A sequence that would run past the end of the text counts as malformed instead of being read
    // beyond it.
    if (text.size() - at < length) return {};
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {};
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, length};
}

}  // namespace

// Each byte becomes one to three UTF-8 bytes, so the reserve is a lower bound.
std::string NameToUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char byte : name) AppendUtf8(out, CharacterOf(static_cast<unsigned char>(byte)));
    return out;
}

bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Decoded d = Decode(text, at);
        if (d.length == 0) return false;
        at += d.length;
    }
    return true;
}

bool NameFromUtf8(std::string_view text, std::string& out, std::string* missing) {
    std::string name;
    name.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Decoded d = Decode(text, at);
        if (d.length == 0) {
            // A malformed byte is copied alone, and the scan resumes at the very next byte. A lone
            // E9 therefore stays E9, while C3 A9 also becomes E9.
            name += text[at++];
            continue;
        }
        const int byte = ByteOf(d.c);
        if (byte < 0) {
            // `missing` gets the sequence exactly as it was written in `text`.
            if (missing) *missing = std::string(text.substr(at, d.length));
            return false;
        }
        name += static_cast<char>(byte);
        at += d.length;
    }
    // `out` is replaced only once the whole text has converted, so a failure leaves it as it was.
    out = std::move(name);
    return true;
}

bool EntryNameFromText(CLogTarget* log, std::string_view text, std::string& out) {
    std::string missing;
    if (NameFromUtf8(text, out, &missing)) return true;
    // Copied into a std::string because %s needs a terminated string, which a string_view does not
    // promise.
    const std::string shown(text);
    LogFailure(log, Failure::RefusedName, LOG_ERROR,
               "Can't use %s as an entry name - names in an archive are Windows-1252, which has "
               "no %s",
               shown.c_str(), missing.c_str());
    return false;
}
