#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Lines of text that match a pattern, as grep finds them: each line is
// matched on its own, without its newline. Patterns are Perl-compatible
// regular expressions (PCRE2, compiled to machine code where it can), over
// bytes: ASCII letters, digits and classes, other bytes as themselves.

struct SearchOptions {
    bool ignoreCase = false;  // -i: ASCII letters in either case
    bool fixed = false;       // -F: the pattern is a string, not an expression
    bool words = false;       // -w: a match stands between non-word characters
};

// A line that matched: its number (from 1) and its bytes, without newline.
struct LineMatch {
    int64_t number = 0;
    std::string_view text;
};

class LinePattern {
public:
    // The pattern for `pattern` (several, one per line, when it holds
    // newlines); null with PCRE2's message and where it stopped in `error`.
    static std::unique_ptr<LinePattern> Compile(std::string_view pattern, SearchOptions options,
                                                std::string& error);
    ~LinePattern();
    LinePattern(const LinePattern&) = delete;
    LinePattern& operator=(const LinePattern&) = delete;

    // Calls `visit` for each line of `text` that matches, in order, until it
    // returns false. Any thread may search at once. False with the reason in
    // `error` when the search gave up (a pattern too costly for a line).
    bool Search(std::string_view text, const std::function<bool(const LineMatch&)>& visit,
                std::string& error) const;

private:
    struct Code;
    explicit LinePattern(std::unique_ptr<Code> compiled);
    std::unique_ptr<Code> code;
};

// Whether bytes are binary data to grep: they hold a NUL byte.
bool LooksBinary(std::string_view text);
