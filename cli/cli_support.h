#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document/prompts.h"
#include "log/log_target.h"

class CBigFile;

namespace cli {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// Writes every line to standard error as the output pane shows it ("error: "
// and the other level prefixes), and remembers whether anything failed. On a
// terminal it also keeps one progress line up to date below them.
class StderrSink : public CLogTarget {
public:
    void Write(const char* text, int level) override;
    void Progress(size_t done, size_t total, const std::string& name);
    void EndProgress();
    bool SawError() const { return sawError; }

private:
    void ClearProgress();
    bool sawError = false;
    bool progressShown = false;
    bool terminal = IsTerminal(stderr);
    static bool IsTerminal(std::FILE* stream);
};

// Answers the replace question from the options, else from the terminal;
// with neither, the answer is No. Other questions are never asked here.
class CliPrompts : public NoFileDialogs {
public:
    enum class Policy { Ask, Replace, Skip };
    explicit CliPrompts(Policy policy) : policy(policy) {}

    Answer YesNo(const std::string& question) override;
    Answer YesNoCancel(const std::string& question) override { return YesNo(question); }

private:
    Policy policy;
};

// The parsed command line of one command: its positional arguments and its
// options. `--` ends the options.
struct Args {
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::string Value(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};

// Splits `argv` into `args`; options not in `flags` or `valued` are an error,
// which is written to standard error.
bool ParseArgs(const std::vector<std::string>& argv, const std::set<std::string>& flags,
               const std::set<std::string>& valued, Args& args);

// Matches `name` against a pattern with '*' and '?', without regard to ASCII
// case; every other character, '\' too, stands for itself.
bool WildcardMatch(const std::string& pattern, const std::string& name);
bool IsWildcard(const std::string& name);

// The entries meant by `names` (UTF-8 text, as typed): a wildcard stands for
// every matching entry (in directory order, each entry once), a plain name for
// itself. A wildcard that matches nothing, or a name with a character no entry
// name can hold, is one error line through `log` and sets `missed`.
std::vector<std::string> ExpandNames(CBigFile& big, const std::vector<std::string>& names,
                                     CLogTarget* log, bool& missed);

// An entry name as a JSON string, in UTF-8.
std::string JsonString(const std::string& name);
// A file path as a JSON string: as it is when it is UTF-8, else as if it were
// an entry name.
std::string JsonPath(const std::string& path);

}  // namespace cli
