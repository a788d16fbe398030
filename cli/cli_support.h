#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document/prompts.h"
#include "log/log_target.h"

class Document;

namespace cli {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// How much goes to standard error: errors only (-q), every line (-v, or
// any standard error that is not a terminal), or on a terminal by default
// the progress line, warnings, errors and each batch's final line.
enum class Verbosity { Quiet, Normal, Verbose };
void SetVerbosity(Verbosity level);

// -j N (--threads N): how many threads work may use; 0, the default, means
// every core the process may use.
void SetThreadSetting(unsigned setting);
unsigned ThreadSetting();

// Writes lines to standard error as the output pane shows them ("error: "
// and the other level prefixes). On a terminal it also keeps one progress
// line up to date below them: count, bytes, time left and the item's name.
class StderrSink : public CLogTarget {
public:
    StderrSink();
    void Write(const char* text, int level) override;
    void Progress(size_t done, size_t total, const std::string& name);
    // The bytes of each item of the coming batch, for the progress line;
    // `measure` runs only when there is one to draw (a folder of 20,000
    // files costs a call to the system per file).
    void SetItemBytes(const std::function<std::vector<uint64_t>()>& measure);
    // Ends a batch, or the run: the last line held back (a batch's count)
    // is shown, and the progress line goes.
    void EndProgress();
    // Clears the progress line, so that something else can be written there.
    void ClearProgress();

private:
    void Print(const char* text, int level);
    bool progressShown = false;
    bool terminal;
    Verbosity verbosity;
    // By default on a terminal: a batch's item lines give way to the
    // progress line; the last one waits to see whether it is the final line.
    bool inBatch = false;
    std::string held;
    std::vector<uint64_t> bytesBefore;  // running sums of the item bytes
    double started = -1;                // seconds, at the batch's first item
    double drawn = -1;                  // seconds, when the line was last drawn
};

// Answers the replace question from the options, else from the terminal;
// with neither, the answer is No. Other questions are never asked here.
class CliPrompts : public NoFileDialogs {
public:
    enum class Policy { Ask, Replace, Skip };
    // `sink`'s progress line is cleared before a question.
    CliPrompts(Policy chosen, StderrSink& progress) : policy(chosen), sink(progress) {}

    Answer YesNo(const std::string& question) override;
    Answer YesNoCancel(const std::string& question) override { return YesNo(question); }

private:
    Policy policy;
    StderrSink& sink;
};

// The parsed command line of one command: its positional arguments and its
// options (long names, whichever form was typed). `--` ends the options.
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

// What the progress line counts for each item: the entries' unpacked sizes,
// the files' sizes (0 for one that can't be read).
std::vector<uint64_t> EntryBytes(const Document& doc, const std::vector<int>& indices);
std::vector<uint64_t> FileBytes(const std::vector<std::string>& paths);

// The lines of a names file (-T): one name or path per line, "-" for standard
// input; empty lines are skipped and a line's trailing CR dropped. False, with
// an error line, when the file can't be read.
bool ReadNameList(const std::string& file, std::vector<std::string>& lines, CLogTarget* log);

// UTF-8 text with its control characters (C0, DEL, C1) escaped: \n, \t, \r,
// else \xNN with the character's code. What an entry name brings to a
// terminal then can neither drive it nor start a line.
std::string Printable(const std::string& text);
// An entry name in UTF-8, escaped so.
std::string PrintableName(const std::string& name);

// An entry name as a JSON string, in UTF-8.
std::string JsonString(const std::string& name);
// A file path as a JSON string: as it is when it is UTF-8, else as if it were
// an entry name.
std::string JsonPath(const std::string& path);

}  // namespace cli
