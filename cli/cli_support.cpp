#include "cli/cli_support.h"

#include <cstdio>
#include <iostream>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "paths/name_text.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace cli {

bool StderrSink::IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

namespace {

// A progress line fits in 79 columns, so that it never wraps and a carriage
// return and spaces clear it on every terminal, the Windows console too.
constexpr size_t kProgressColumns = 79;

// The first `columns` characters of a UTF-8 text.
std::string Columns(const std::string& text, size_t columns) {
    size_t at = 0;
    for (size_t shown = 0; at < text.size(); ++at) {
        const bool starts = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts && shown++ == columns) break;
    }
    return text.substr(0, at);
}

}  // namespace

void StderrSink::ClearProgress() {
    if (!progressShown) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(kProgressColumns), "");
    progressShown = false;
}

void StderrSink::Write(const char* text, int level) {
    if (level & (LOG_ERROR | LOG_CRITICAL)) sawError = true;
    ClearProgress();
    const char* name = LogLevelName(level);
    if (*name != '\0') std::fprintf(stderr, "%s: ", name);
    std::fprintf(stderr, "%s\n", text);
}

void StderrSink::Progress(size_t done, size_t total, const std::string& name) {
    if (!terminal) return;
    ClearProgress();
    char count[48];
    std::snprintf(count, sizeof count, "[%zu/%zu] ", done + 1, total);
    std::fputs(Columns(count + name, kProgressColumns).c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void StderrSink::EndProgress() {
    ClearProgress();
}

Prompts::Answer CliPrompts::YesNo(const std::string& question) {
    if (policy == Policy::Replace) return Answer::Yes;
    if (policy == Policy::Skip || !isatty(fileno(stdin)) || !isatty(fileno(stderr))) {
        return Answer::No;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string reply;
    if (!std::getline(std::cin, reply)) return Answer::No;
    return !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y') ? Answer::Yes : Answer::No;
}

bool ParseArgs(const std::vector<std::string>& argv, const std::set<std::string>& flags,
               const std::set<std::string>& valued, Args& args) {
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            args.positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (flags.count(word)) {
            args.flags.insert(word);
        } else if (valued.count(word)) {
            if (i + 1 == argv.size()) {
                std::fprintf(stderr, "arkvue-cli: %s needs a value\n", word.c_str());
                return false;
            }
            args.values[word] = argv[++i];
        } else {
            std::fprintf(stderr, "arkvue-cli: unknown option %s\n", word.c_str());
            return false;
        }
    }
    return true;
}

bool IsWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    auto fold = [](char c) { return bigformat::FoldAscii(static_cast<unsigned char>(c)); };
    // Greedy matching with one backtrack point: the last '*' seen.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> ExpandNames(CBigFile& big, const std::vector<std::string>& names,
                                     CLogTarget* log, bool& missed) {
    std::vector<std::string> out;
    // Each entry once; names that differ in case are different entries.
    std::set<std::string> taken;
    missed = false;
    for (const std::string& text : names) {
        std::string name;
        if (!EntryNameFromText(log, text, name)) {
            missed = true;
            continue;
        }
        if (!IsWildcard(name)) {
            out.push_back(name);
            continue;
        }
        bool any = false;
        for (int i = 0; i < big.EntryCount(); ++i) {
            if (!WildcardMatch(name, big.Entries()[static_cast<size_t>(i)].name)) continue;
            any = true;
            const std::string& entry = big.Entries()[static_cast<size_t>(i)].name;
            if (taken.insert(entry).second) out.push_back(entry);
        }
        if (!any) {
            LogMessage(log, LOG_ERROR, "No entry matches %s", text.c_str());
            missed = true;
        }
    }
    return out;
}

namespace {

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string JsonString(const std::string& name) {
    return Quote(NameToUtf8(name));
}

std::string JsonPath(const std::string& path) {
    return Quote(IsUtf8(path) ? path : NameToUtf8(path));
}

}  // namespace cli
