#include "cli/cli_support.h"

#include <cstdio>
#include <iostream>

#include "archive/big_file.h"
#include "archive/big_format.h"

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

void StderrSink::ClearProgress() {
    if (!progressShown) return;
    std::fputs("\r\033[K", stderr);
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
    std::fprintf(stderr, "[%zu/%zu] %s", done + 1, total, name.c_str());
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
    for (const std::string& name : names) {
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
            LogMessage(log, LOG_ERROR, "No entry matches %s", name.c_str());
            missed = true;
        }
    }
    return out;
}

namespace {

bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                more = 1;
            } else if ((lead & 0xF0) == 0xE0) {
                more = 2;
            } else if ((lead & 0xF8) == 0xF0) {
                more = 3;
            } else {
                return false;
            }
        }
        if (text.size() - i <= more) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// `text` quoted and escaped; with `latin1`, every byte of 0x80 and above is
// the Latin-1 letter of that value, written in UTF-8.
std::string Quote(const std::string& text, bool latin1) {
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
        } else if (byte < 0x80 || !latin1) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out + "\"";
}

}  // namespace

std::string JsonString(const std::string& text) {
    return Quote(text, true);
}

std::string JsonPath(const std::string& path) {
    return Quote(path, !IsUtf8(path));
}

}  // namespace cli
