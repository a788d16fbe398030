#include "cli/cli_support.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/platform.h"
#include "disk/file_io.h"
#include "document/document.h"
#include "paths/name_text.h"

namespace cli {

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

namespace {

Verbosity chosenVerbosity = Verbosity::Normal;
unsigned chosenThreads = 0;

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

void SetVerbosity(Verbosity level) {
    chosenVerbosity = level;
}

void SetThreadSetting(unsigned setting) {
    chosenThreads = setting;
}

unsigned ThreadSetting() {
    return chosenThreads;
}

StderrSink::StderrSink() : terminal(IsTerminal(stderr)), verbosity(chosenVerbosity) {
    if (verbosity == Verbosity::Normal && !terminal) verbosity = Verbosity::Verbose;
}

void StderrSink::ClearProgress() {
    if (!progressShown) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(kProgressColumns), "");
    progressShown = false;
}

void StderrSink::Print(const char* text, int level) {
    ClearProgress();
    const char* name = LogLevelName(level);
    if (*name != '\0') std::fprintf(stderr, "%s: ", name);
    std::fprintf(stderr, "%s\n", Printable(text).c_str());
}

void StderrSink::Write(const char* text, int level) {
    // Quiet shows the failures' lines and nothing else.
    const bool failure = (level & (LOG_ERROR | LOG_CRITICAL)) != 0;
    if (verbosity == Verbosity::Quiet) {
        if (failure) Print(text, level);
        return;
    }
    if (verbosity == Verbosity::Verbose || level != LOG_INFO || !inBatch) {
        Print(text, level);
        return;
    }
    held = text;  // an item's line, unless it is the batch's last
}

void StderrSink::SetItemBytes(const std::function<std::vector<uint64_t>()>& measure) {
    bytesBefore.clear();
    if (!terminal || verbosity == Verbosity::Quiet) return;
    bytesBefore.assign(1, 0);
    for (const uint64_t b : measure()) bytesBefore.push_back(bytesBefore.back() + b);
}

void StderrSink::Progress(size_t done, size_t total, const std::string& name) {
    if (verbosity != Verbosity::Quiet) inBatch = true;
    held.clear();
    if (!terminal || verbosity == Verbosity::Quiet) return;
    const double now = Seconds();
    if (done == 0 || started < 0) started = now;
    // A tenth of a second between redraws: a terminal needn't show every one
    // of 100,000 items.
    if (progressShown && now - drawn < 0.1 && done + 1 < total) return;
    drawn = now;
    std::string line = "[" + std::to_string(done + 1) + "/" + std::to_string(total) + "] ";
    // What is left, by bytes when they are known, else by items.
    double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
    if (bytesBefore.size() == total + 1) {
        line += Megabytes(bytesBefore[done]) + " of " + Megabytes(bytesBefore[total]) + ", ";
        if (bytesBefore[total] > 0)
            part = static_cast<double>(bytesBefore[done]) / static_cast<double>(bytesBefore[total]);
    }
    if (part > 0 && now - started >= 1) {
        const auto left = static_cast<long>((now - started) * (1 - part) / part);
        char eta[32];
        std::snprintf(eta, sizeof eta, "%ld:%02ld left, ", left / 60, left % 60);
        line += eta;
    }
    ClearProgress();
    std::fputs(Columns(line + Printable(name), kProgressColumns).c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void StderrSink::EndProgress() {
    if (!held.empty()) Print(held.c_str(), LOG_INFO);
    held.clear();
    inBatch = false;
    ClearProgress();
}

Prompts::Answer CliPrompts::YesNo(const std::string& question) {
    if (policy == Policy::Replace) return Answer::Yes;
    if (policy == Policy::Skip || !IsTerminal(stdin) || !IsTerminal(stderr)) {
        return Answer::No;
    }
    sink.ClearProgress();
    std::fprintf(stderr, "%s [y/N] ", Printable(question).c_str());
    std::fflush(stderr);
    std::string reply;
    if (!std::getline(std::cin, reply)) return Answer::No;
    return !reply.empty() && (reply[0] == 'y' || reply[0] == 'Y') ? Answer::Yes : Answer::No;
}

namespace {

// Options with a short form beside the long one.
const std::map<std::string, std::string> kShortOptions = {
    {"--stdout", "-O"},      {"--keep-existing", "-k"},      {"--files-from", "-T"},
    {"--dereference", "-h"}, {"--ignore-case", "-i"},        {"--fixed-strings", "-F"},
    {"--word-regexp", "-w"}, {"--files-with-matches", "-l"}, {"--count", "-c"},
    {"--line-number", "-n"}};

// Marks the words CLI11 would read as lists (see ParseArgs).
constexpr char kMark = '\x1f';

std::string OptionSpec(const std::string& name) {
    const auto brief = kShortOptions.find(name);
    return brief == kShortOptions.end() ? name : brief->second + "," + name;
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& argv, const std::set<std::string>& flags,
               const std::set<std::string>& valued, Args& args) {
    // CLI11 reads the words: short options bundled or with their value
    // attached, --name=value, "--" before names that begin with '-'.
    CLI::App parser;
    parser.set_help_flag();  // the commands' help is printed before parsing
    std::map<std::string, CLI::Option*> given;
    std::map<std::string, std::string> values;
    for (const std::string& flag : flags) given[flag] = parser.add_flag(OptionSpec(flag));
    for (const std::string& name : valued) {
        given[name] = parser.add_option(OptionSpec(name), values[name]);
    }
    parser.add_option("words", args.positional);
    // -q and -v standing alone are taken before (main.cpp); these are the
    // ones bundled with other short options.
    CLI::Option* quiet = parser.add_flag("-q,--quiet");
    CLI::Option* verbose = parser.add_flag("-v,--verbose")->excludes(quiet);

    // CLI11 takes a word in brackets ("[a-z]", "[x].txt"'s kin) for a list;
    // here each is a name or a pattern. Such words pass with a mark before
    // them, as does every word that begins with the mark, so that taking one
    // mark off each gives back exactly what was typed.
    std::vector<std::string> reversed;
    for (auto word = argv.rbegin(); word != argv.rend(); ++word) {
        const bool marked = !word->empty() && ((*word)[0] == '[' || (*word)[0] == kMark);
        reversed.push_back(marked ? kMark + *word : *word);
    }
    try {
        parser.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "arkvue-cli: %s\n", e.what());
        return false;
    }
    if (quiet->count() != 0) SetVerbosity(Verbosity::Quiet);
    if (verbose->count() != 0) SetVerbosity(Verbosity::Verbose);

    auto unmarked = [](std::string word) {
        if (!word.empty() && word[0] == kMark) word.erase(0, 1);
        return word;
    };
    for (std::string& word : args.positional) word = unmarked(word);
    for (const auto& [name, option] : given) {
        if (option->count() == 0) continue;
        if (flags.count(name)) {
            args.flags.insert(name);
        } else {
            args.values[name] = unmarked(values[name]);
        }
    }
    return true;
}

std::vector<uint64_t> EntryBytes(const Document& doc, const std::vector<int>& indices) {
    std::vector<uint64_t> bytes;
    for (const int index : indices) {
        // An invalid index gives an all-zero entry.
        const EntryInfo e = doc.Entry(index);
        bytes.push_back(static_cast<uint64_t>(std::max(e.size, e.unpackedSize)));
    }
    return bytes;
}

std::vector<uint64_t> FileBytes(const std::vector<std::string>& paths) {
    std::vector<uint64_t> bytes;
    for (const std::string& path : paths) {
        bytes.push_back(
            static_cast<uint64_t>(std::max<int64_t>(fileio::SizeOf(fileio::SystemEnv(), path), 0)));
    }
    return bytes;
}

namespace {

// Keeps the lines that hold something, without a Windows line end, and
// without the byte-order mark Windows editors begin UTF-8 files with.
void TakeLine(std::string line, std::vector<std::string>& lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty()) lines.push_back(std::move(line));
}

}  // namespace

bool ReadNameList(const std::string& file, std::vector<std::string>& lines, CLogTarget* log) {
    if (file == "-") {
        for (std::string line; std::getline(std::cin, line);) TakeLine(std::move(line), lines);
        if (!std::cin.bad()) return true;
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", file.c_str());
        return false;
    }
    BinaryFile in;
    if (!in.Open(fileio::SystemEnv(), file, "rb")) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for reading", file.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    const int64_t length = in.Length();
    if (length >= 0) bytes.resize(static_cast<size_t>(length));
    if (length < 0 || !in.Read(bytes.data(), bytes.size())) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", file.c_str());
        return false;
    }
    std::string line;
    for (const uint8_t byte : bytes) {
        if (byte != '\n') {
            line.push_back(static_cast<char>(byte));
            continue;
        }
        TakeLine(std::move(line), lines);
        line.clear();
    }
    if (!line.empty()) TakeLine(std::move(line), lines);
    return true;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
        const bool c1 = code == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) code = static_cast<unsigned char>(text[++i]);
        if (!c1 && code >= 0x20 && code != 0x7F) {
            out += text[i];
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", code);
            out += escape;
        }
    }
    return out;
}

std::string PrintableName(const std::string& name) {
    return Printable(NameToUtf8(name));
}

namespace {

// The library escapes what JSON needs escaped.
std::string Quote(const std::string& text) {
    return nlohmann::json(text).dump();
}

}  // namespace

std::string JsonString(const std::string& name) {
    return Quote(NameToUtf8(name));
}

std::string JsonPath(const std::string& path) {
    return Quote(IsUtf8(path) ? path : NameToUtf8(path));
}

}  // namespace cli
