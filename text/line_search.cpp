#include "text/line_search.h"

#include <pcre2.h>

#include <cstring>
#include <vector>

struct LinePattern::Code {
    pcre2_code* compiled = nullptr;
    // Each line is matched alone, not the text at once: the expression has
    // something the two could answer differently (a start or end of the
    // text, a look that must not see, a verb).
    bool lineByLine = false;
    ~Code() { pcre2_code_free(compiled); }
};

namespace {

// An expression that matches the string as it is.
std::string Literal(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            out += "\\x00";
            continue;
        }
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || byte >= 0x80;
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

// Whether the text searched whole could miss a line that matches alone:
// what sees the start or end of the subject, or looks for what is not there
// (across a newline it sees one), or resets the start of the match.
bool SeesBeyondTheLine(std::string_view expression) {
    for (const std::string_view risky : {"\\A", "\\z", "\\Z", "\\G", "\\K", "(?!", "(?<!", "(*"}) {
        if (expression.find(risky) != std::string_view::npos) return true;
    }
    return false;
}

// What each thread keeps to match with: the match's place, and a stack of
// its own for compiled expressions that need more than the default.
struct Matcher {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    Matcher() { pcre2_jit_stack_assign(context, nullptr, stack); }
    ~Matcher() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // The start of the first match from `start` on, or -1 for none; below
    // -1, PCRE2's error.
    int64_t First(const pcre2_code* code, std::string_view subject, size_t start) {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                   subject.size(), start, 0, data, context);
        if (rc == PCRE2_ERROR_NOMATCH) return -1;
        if (rc < 0) return rc < -1 ? rc : -2;
        return static_cast<int64_t>(pcre2_get_ovector_pointer(data)[0]);
    }
};

std::string MessageOf(int code) {
    std::vector<PCRE2_UCHAR> text(256);
    pcre2_get_error_message(code, text.data(), text.size());
    return reinterpret_cast<const char*>(text.data());
}

}  // namespace

LinePattern::LinePattern(std::unique_ptr<Code> compiled) : code(std::move(compiled)) {}
LinePattern::~LinePattern() = default;

std::unique_ptr<LinePattern> LinePattern::Compile(std::string_view pattern, SearchOptions options,
                                                  std::string& error) {
    // Patterns on several lines are alternatives, as in grep.
    std::string expression;
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t end = pattern.find('\n', start);
        const std::string_view part = pattern.substr(start, end - start);
        if (!first) expression += '|';
        expression += "(?:" + (options.fixed ? Literal(part) : std::string(part)) + ")";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto code = std::make_unique<Code>();
    code->lineByLine = !options.fixed && SeesBeyondTheLine(expression);
    // Beside a newline a word's edge is where it is at a line's ends.
    if (options.words) expression = "(?<!\\w)(?:" + expression + ")(?!\\w)";

    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int status = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t flags = PCRE2_MULTILINE | (options.ignoreCase ? PCRE2_CASELESS : 0);
    code->compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()),
                                   expression.size(), flags, &status, &offset, context);
    pcre2_compile_context_free(context);
    if (code->compiled == nullptr) {
        error = MessageOf(status);
        return nullptr;
    }
    // Without machine code PCRE2 interprets the expression: slower, the same.
    pcre2_jit_compile(code->compiled, PCRE2_JIT_COMPLETE);
    return std::unique_ptr<LinePattern>(new LinePattern(std::move(code)));
}

bool LinePattern::Search(std::string_view text, const std::function<bool(const LineMatch&)>& visit,
                         std::string& error) const {
    thread_local Matcher matcher;
    const char* const base = text.data();
    int64_t number = 1;  // of the line that starts at `counted`
    size_t counted = 0;
    auto lineAt = [&](size_t lineStart, size_t lineEnd) {
        for (const char* p = base + counted;
             (p = static_cast<const char*>(std::memchr(p, '\n', lineStart - (p - base)))) !=
             nullptr;
             ++p) {
            ++number;
        }
        counted = lineStart;
        return LineMatch{number, text.substr(lineStart, lineEnd - lineStart)};
    };
    auto failed = [&](int64_t rc) {
        error = MessageOf(static_cast<int>(rc));
        return false;
    };

    size_t pos = 0;
    while (pos < text.size()) {
        size_t lineStart = pos;
        if (!code->lineByLine) {
            // The whole text from here: a match names the first line that
            // may match, the line alone says whether it does.
            const int64_t found = matcher.First(code->compiled, text, pos);
            if (found == -1) return true;
            if (found < -1) return failed(found);
            const auto at = static_cast<size_t>(found);
            if (at >= text.size() && text.back() == '\n') return true;  // past the last line
            const size_t newline = text.substr(pos, at - pos).rfind('\n');
            if (newline != std::string_view::npos) lineStart = pos + newline + 1;
        }
        const char* end =
            static_cast<const char*>(std::memchr(base + lineStart, '\n', text.size() - lineStart));
        const size_t lineEnd = end == nullptr ? text.size() : static_cast<size_t>(end - base);
        const int64_t alone =
            matcher.First(code->compiled, text.substr(lineStart, lineEnd - lineStart), 0);
        if (alone < -1) return failed(alone);
        if (alone >= 0 && !visit(lineAt(lineStart, lineEnd))) return true;
        pos = lineEnd + 1;
    }
    return true;
}

bool LooksBinary(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}
