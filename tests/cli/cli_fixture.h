#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/big_file.h"
#include "tests/support/temp_dir.h"

// The built arkvue-cli, run in a temporary folder on archives made there from
// code: its lines on standard error, its exit status, what it prints and the
// files it leaves behind.

using Lines = std::vector<std::string>;

// The separator the tool puts between a folder and a name it joins.
#ifdef _WIN32
inline const std::string kSep = "\\";
#else
inline const std::string kSep = "/";
#endif
// `text` with each '/' made that separator.
std::string Native(std::string text);
using Bytes8 = std::vector<uint8_t>;

// A word for the shell, quoted so it reaches the program as it is.
std::string Quote(const std::string& word);
Bytes8 Packed(Bytes8 bytes);
Bytes8 Unpacked(Bytes8 bytes);
// Text that compresses well, cut to `n` bytes.
Bytes8 Prose(size_t n, const std::string& words = "the quick brown fox jumps ");
// Bytes that hardly compress, fixed by the seed.
Bytes8 Noise(size_t n, uint32_t seed);

// Just enough JSON for the tool's output: objects, arrays, strings, integers,
// true and false.
struct Json {
    long long number = 0;
    bool flag = false;
    std::string text;  // UTF-8, escapes resolved
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // The member `key`; a test failure and an empty value when there is none.
    const Json& operator[](const std::string& key) const;
};

// The whole text as one JSON value.
bool ParseJson(const std::string& text, Json& v);

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    // Runs `arkvue-cli` with the words of `line` (split at spaces) in `dir`,
    // stdin from `input` or nothing: never a terminal.
    Outcome Cli(const std::string& line, const std::string& tag = "");
    // Runs two lines at the same time, each with its own output files.
    std::pair<Outcome, Outcome> CliTogether(const std::string& a, const std::string& b);
    // Runs `line` and checks its exit status and its whole standard error.
    void Expect(const std::string& line, int status, const std::string& err);
    std::string At(const std::string& name) const { return dir.File(name); }
    void Put(const std::string& name, const Bytes8& bytes);
    // The directory of a plain archive as the engine reads it.
    std::vector<BigEntry> Directory(const std::string& archive);
    // Each entry's stored bytes, by name.
    std::map<std::string, Bytes8> Contents(const std::string& archive);
    // Every file below the working folder, relative, with '/'.
    Lines Files() const;

    TempDir dir;        // the tool's working folder
    TempDir io;         // its standard output and error
    std::string input;  // a file for its standard input; none when empty
};
