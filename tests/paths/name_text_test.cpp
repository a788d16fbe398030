/*
 * Tests the mapping between archive entry names, which hold one Windows-1252 byte per character,
 * and UTF-8 text. Where the C library's iconv is available, one test compares every byte and every
 * Unicode code point against iconv's CP1252. It uses a small local UTF-8 encoder to build the
 * inputs. The other tests cover invalid UTF-8 bytes that pass through as themselves, characters
 * with no byte that are refused with a single log line, and system paths that must round-trip
 * unchanged.
 */
#include "paths/name_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "disk/disk_path.h"
#include "tests/support/log_recorder.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

#ifndef _WIN32
// Encodes one code point by its range. Below 0x80 it gives one byte; otherwise it gives a lead
// byte marked 0xC0, 0xE0 or 0xF0 followed by 6-bit continuation bytes. For example, U+20AC gives
// E2 82 AC. Callers skip the surrogate range before calling it.
std::string Utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Traced for U+00E9: 0xC0 | (0xE9 >> 6) is C3, and 0x80 | 0x29 is A9.
        out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// The C library's own converter: false where it has no conversion.
bool Convert(const char* from, const char* to, std::string in, std::string& out) {
    // iconv_open takes the target encoding first, so the arguments come in the reverse order of
    // Convert's own.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Every call here converts a single character, so 16 bytes is enough room; output that does
    // not fit makes iconv fail.
    char buffer[16];
    char* source = in.data();
    char* target = buffer;
    size_t left = in.size(), room = sizeof buffer;
    const bool ok = iconv(cd, &source, &left, &target, &room) != static_cast<size_t>(-1);
    iconv_close(cd);
    // target has advanced past the last byte written, so out holds exactly what was converted,
    // even when the conversion failed part way.
    out.assign(buffer, target);
    // A partial conversion counts as failure: every input byte must have been consumed.
    return ok && left == 0;
}

// Every byte and every character, against the C library's Windows-1252. The
// five bytes it leaves undefined stand for the control characters of their
// value, both ways.
TEST(NameText, AgreesWithTheCLibrarysWindows1252) {
    std::string probe;
    // Checks first that the C library knows CP1252 at all, so a missing converter stops the test
    // with one clear message instead of 256 failures.
    ASSERT_TRUE(Convert("CP1252", "UTF-8", "\x80", probe)) << "no CP1252 in the C library";
    const std::string undefined = "\x81\x8D\x8F\x90\x9D";
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        std::string expected;
        if (undefined.find(byte) != std::string::npos) {
            // An undefined byte maps to the control character of the same value; for example, 0x81
            // becomes U+0081, encoded as C2 81.
            expected = Utf8Of(static_cast<char32_t>(b));
        } else {
            ASSERT_TRUE(Convert("CP1252", "UTF-8", byte, expected)) << b;
        }
        EXPECT_EQ(NameToUtf8(byte), expected) << b;
    }
    // Walks all 1,112,064 scalar values. The surrogate gap cannot be encoded, so it is skipped.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string text = Utf8Of(c);
        std::string expected, name = "unchanged", missing;
        // The C library drops the tag characters (E0000 to E007F) silently.
        bool known = Convert("UTF-8", "CP1252", text, expected) && !expected.empty();
        // These are the reverse of the undefined bytes above: each of these control characters
        // goes back to its own single byte.
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
            known = true;
            expected = std::string(1, static_cast<char>(c));
        }
        // On refusal, name must keep its old value and missing must receive the character that has
        // no byte.
        ASSERT_EQ(NameFromUtf8(text, name, &missing), known)
            << std::hex << static_cast<uint32_t>(c);
        EXPECT_EQ(name, known ? expected : "unchanged") << std::hex << static_cast<uint32_t>(c);
        if (!known) {
            EXPECT_EQ(missing, text);
        }
    }
}
#endif

// Invalid UTF-8 is read byte for byte, so names from old file systems survive. The last part
// converts all 256 bytes to UTF-8 and back to prove the mapping loses nothing.
TEST(NameText, BytesOutsideUtf8StandForThemselvesAndNamesComeBackWhole) {
    struct Case {
        std::string text, name;
    };
    for (const Case& c :
         std::vector<Case>{
             {"caf\xE9.txt", "caf\xE9.txt"},        // Latin-1 from an old file system
             {"\xC0\xAF", "\xC0\xAF"},              // overlong '/'
             {"\xED\xA0\x80", "\xED\xA0\x80"},      // a surrogate
             {"na\xC3\xAFve\xE9", "na\xEFve\xE9"},  // both in one text
             {"\xE2\x82", "\xE2\x82"},              // cut short
             {"\xE2\x82\xAC\xF4\x90\x80\x80", "\x80\xF4\x90\x80\x80"}})  // past U+10FFFF
    {
        // Case 6 traced: E2 82 AC is the euro sign and becomes byte 0x80, while F4 90 80 80 would
        // be above U+10FFFF and stays as four raw bytes.
        std::string name;
        ASSERT_TRUE(NameFromUtf8(c.text, name)) << c.text;
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(IsUtf8(c.text)) << c.text;
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(IsUtf8(NameToUtf8(all)));
    ASSERT_TRUE(NameFromUtf8(NameToUtf8(all), back));
    EXPECT_EQ(back, all);
}

TEST(NameText, ACharacterWithoutAByteIsRefusedWithOneLine) {
    LogRecorder log;
    std::string name = "unchanged";
    // The two CJK characters have no Windows-1252 byte, so the whole name is refused.
    EXPECT_FALSE(EntryNameFromText(&log, "art\\\xE6\x97\xA5\xE6\x9C\xAC.txt", name));
    EXPECT_EQ(name, "unchanged");
    // The log line quotes the full text and the first character without a byte.
    EXPECT_EQ(log.Flat(),
              (std::vector<std::string>{
                  "4:Can't use art\\\xE6\x97\xA5\xE6\x9C\xAC.txt as an entry name - names "
                  "in an archive are Windows-1252, which has no \xE6\x97\xA5"}));
    EXPECT_TRUE(EntryNameFromText(&log, "snd\\\xE2\x82\xACuro.wav", name));
    EXPECT_EQ(name, "snd\\\x80uro.wav");
    // The successful conversion adds no line, so the count stays at 1.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(NameText, PathsKeepTheirTextThroughTheSystemsForm) {
    for (const std::string text :
         {"", "plain/file.txt", "caf\xC3\xA9/\xE2\x82\xAC.big", "\xE6\x97\xA5\xE6\x9C\xAC\\x"}) {
        // Covers the empty path, non-ASCII folder names and a backslash inside a name.
        EXPECT_EQ(PathToUtf8(PathFromUtf8(text)), text);
    }
}

}  // namespace
