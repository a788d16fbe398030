/*
 * Entry point of the command-line tool. main calls Run and turns any escaping std::exception into
 * one line and status 1. Run removes the global -q, -v and -j options, answers --help and
 * --version, and finds the command named by the first remaining word in the table that Commands
 * builds. It then parses the rest against that command's flags and valued options, checks the
 * argument counts and option conflicts, and calls the command's run function. Session ties one
 * Document to the output sink and the batch runner for a single command; Finish ends it and gives
 * the exit status.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/platform.h"

// arkvue-cli COMMAND ARCHIVE [ARGS] [OPTIONS]: every archive operation for
// scripts, with the lines the window's output pane would show on standard
// error.

namespace cli {

// Attaching the sink as a child of the document's log sends document lines to it. The thread count
// is read here, so TakeGlobalOptions must have set it before any command builds a Session. The
// progress callback always returns true.
Session::Session() {
    doc.Log().AttachChild(&sink);
    doc.SetThreads(ThreadSetting());
    batches.SetProgress([this](size_t done, size_t total, const std::string& name) {
        sink.Progress(done, total, name);
        return true;
    });
}

// Undoes the constructor in reverse: the archive is closed while the sink is still attached, so
// lines logged on close still reach it.
Session::~Session() {
    doc.Close();
    doc.Log().DetachChild(&sink);
}

// CloseArchive runs before the status is computed because closeFailed is read afterwards. Example:
// ok is true but closing fails, which gives kFailed.
int Session::Finish(bool ok) {
    CloseArchive();
    sink.EndProgress();
    return ok && !closeFailed ? kOk : kFailed;
}

// out first gets the positionals from index `from` onward; then, if -T was given, ReadNameList
// reads that file into it. Returns false only when that read fails. `from` must not exceed the
// positional count. With -T, Run lowers the minimum by one: for example, delete with just ARCHIVE
// and -T gives an empty range from index 1, so every name comes from the file.
bool Listed(const Args& args, size_t from, Session& session, std::vector<std::string>& out) {
    out.assign(args.positional.begin() + static_cast<std::ptrdiff_t>(from), args.positional.end());
    const auto file = args.values.find("--files-from");
    return file == args.values.end() || ReadNameList(file->second, out, &session.sink);
}

Encoder EncoderOf(const Args& args) {
    return args.Has("--best") ? Encoder::Smallest : Encoder::Standard;
}

// Built once, on the first call, and shared after that; --help lists commands in this order. Each
// entry holds the name, usage, help text, plain flags, valued options, the minimum and maximum
// positional counts including the archive, and the function Run calls.
const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"list",
         "ARCHIVE [--json]",
         "Lists the directory in directory order: name, offset, size and whether the entry\n"
         "is packed (with its uncompressed size). --json prints one JSON object.",
         {"--json"},
         {},
         1,
         1,
         List},
        {"info",
         "ARCHIVE [--json]",
         "Shows the file length, the header fields as stored, whether the archive is\n"
         "packed and the bytes of dead space left by earlier edits.",
         {"--json"},
         {},
         1,
         1,
         Info},
        {"create",
         "ARCHIVE",
         "Creates a new, empty archive (an existing file is replaced).",
         {},
         {},
         1,
         1,
         Create},
        {"export",
         "ARCHIVE FOLDER NAME... [-T FILE]",
         "Exports the named entries into FOLDER, 10FB entries decompressed. Creates no\n"
         "folders: names with folder parts need those folders to exist.",
         {},
         {"--files-from"},
         3,
         kAnyNumber,
         Export},
        {"extract",
         "ARCHIVE [-o FOLDER] [-O] [-k] [-T FILE] [NAME...]",
         "Extracts all entries, or the named ones, below FOLDER (default: the current\n"
         "folder), creating the folders of names such as art\\x.tga. Existing files are\n"
         "overwritten; -k (--keep-existing) leaves them as they are, with a line each.\n"
         "-O (--stdout) writes the entries' unpacked contents, in order, to standard\n"
         "output instead, and nothing else goes there.",
         {"--stdout", "--keep-existing"},
         {"-o", "--files-from"},
         1,
         kAnyNumber,
         Extract},
        {"import",
         "ARCHIVE FILE... [-T FILE] [--compress [--best]] [--replace | --skip]",
         "Imports files as entries named after the files. An entry that exists already is\n"
         "replaced with --replace, skipped with --skip, else asked about on a terminal.\n"
         "--compress stores files below 15 MB as 10FB; --best with it makes the smallest\n"
         "streams it can find, several times more slowly, and packs a packed archive back\n"
         "the same way.",
         {"--compress", "--best", "--replace", "--skip"},
         {"--files-from"},
         2,
         kAnyNumber,
         Import},
        {"add",
         "ARCHIVE PATH... [-T FILE] [-h] [--as NAME] [--prefix P] "
         "[--compress [--best]] [--replace | --skip]",
         "Adds files and whole folders (recursively, entry names relative to each folder,\n"
         "joined with backslashes), creating the archive when it does not exist. --as\n"
         "names a single file's entry, --prefix goes before every name, --compress stores\n"
         "files below 15 MB as 10FB. --best with it makes the smallest streams it can\n"
         "find, several times more slowly, and packs a packed archive back the same way.\n"
         "Links inside a folder are skipped, each with a warning, as tar does; -h\n"
         "(--dereference) adds what they lead to, reading no folder twice through links.\n"
         "A file named on the command line is added wherever it leads.",
         {"--compress", "--best", "--replace", "--skip", "--dereference"},
         {"--as", "--prefix", "--files-from"},
         2,
         kAnyNumber,
         Add},
        {"delete",
         "ARCHIVE NAME... [-T FILE]",
         "Deletes the named entries.",
         {},
         {"--files-from"},
         2,
         kAnyNumber,
         Delete},
        {"compress",
         "ARCHIVE NAME... [-T FILE] [--best]",
         "Stores the named entries as 10FB streams. --best makes the smallest streams it\n"
         "can find, several times more slowly, and packs a packed archive back the same\n"
         "way.",
         {"--best"},
         {"--files-from"},
         2,
         kAnyNumber,
         Compress},
        {"decompress",
         "ARCHIVE NAME... [-T FILE]",
         "Stores the named 10FB entries uncompressed.",
         {},
         {"--files-from"},
         2,
         kAnyNumber,
         Decompress},
        {"rename", "ARCHIVE NAME NEWNAME", "Renames one entry.", {}, {}, 3, 3, Rename},
        {"rebuild",
         "ARCHIVE",
         "Rewrites the archive compact and sorted by name, dropping dead space.",
         {},
         {},
         1,
         1,
         Rebuild},
        {"verify",
         "ARCHIVE",
         "Checks every record, overlapping entries and every 10FB entry; exit status 1 when\n"
         "anything is wrong.",
         {},
         {},
         1,
         1,
         Verify},
        {"pack",
         "ARCHIVE [OUT] [--best]",
         "Turns a plain archive below 15 MB into a packed one (one 10FB stream); in place\n"
         "unless OUT is given. --best makes the smallest stream it can find, several\n"
         "times more slowly.",
         {"--best"},
         {},
         1,
         2,
         Pack},
        {"unpack",
         "ARCHIVE [OUT]",
         "Turns a packed archive into a plain one; in place unless OUT "
         "is given.",
         {},
         {},
         1,
         2,
         Unpack},
        {"edit",
         "ARCHIVE NAME",
         "Opens the entry, unpacked, in $VISUAL or $EDITOR (else vi, Notepad on Windows)\n"
         "and waits; when the file was changed, replaces the entry with it, stored as it\n"
         "was (compressed or not). The archive is free for other programs meanwhile.\n"
         "A name too long for a file is cut, keeping its extension, with a line saying\n"
         "so. An interruption (Ctrl-C, SIGTERM) that ends the editor ends the edit, with\n"
         "status 130 or 143: a changed file stays where a line says, else nothing is left.",
         {},
         {},
         2,
         2,
         Edit},
        {"overlay",
         "ARCHIVE...|FOLDER [--first-wins] [--conflicts] [--json] [--extract DIR]",
         "Reads archives as one set, as a game does: a FOLDER stands for its *.big files\n"
         "by name (in any case), archives named one by one keep their order. Each name\n"
         "(one whatever its case and separator) is won by the last archive that holds it,\n"
         "or the first with --first-wins. Prints a line per name, in name order: the\n"
         "name, a tab, the winning archive, then a tab and each archive it overrides.\n"
         "--conflicts prints only names more than one archive holds. --extract DIR\n"
         "writes the winners below DIR, as extract does, instead.",
         {"--first-wins", "--conflicts", "--json"},
         {"--extract"},
         1,
         kAnyNumber,
         Overlay},
        {"diff",
         "A B [NAME...] [--stored] [--json]",
         "Compares two archives by name. Prints a line per name that differs, in name\n"
         "order: a letter, a tab and the name. A: only in B; D: only in A; M: the unpacked\n"
         "contents differ. Entries with the same unpacked bytes are the same however they\n"
         "are stored; --stored also prints T for those stored differently. With NAMEs,\n"
         "prints those entries' unified diffs instead (as diff -u, labelled a/NAME and\n"
         "b/NAME), or \"Binary entries NAME differ\". Exit status: 0 when the same, 1 when\n"
         "different, 2 for trouble.",
         {"--stored", "--json"},
         {},
         2,
         kAnyNumber,
         Diff},
        {"grep",
         "PATTERN ARCHIVE...|FOLDER [-i] [-F] [-w] [-l] [-c] [-n] [--json]",
         "Searches the unpacked contents of every entry, line by line, as grep -r would\n"
         "search the extracted files: PATTERN is a Perl-compatible regular expression.\n"
         "Prints NAME:LINE (-n: NAME:NUMBER:LINE), with ARCHIVE: before when several\n"
         "archives are searched; \"Binary entry NAME matches\" for an entry holding a NUL\n"
         "byte. -i (--ignore-case), -F (--fixed-strings): PATTERN is a plain string,\n"
         "-w (--word-regexp): matches whole words only, -l (--files-with-matches):\n"
         "the names of entries that match, -c (--count): each entry's count of lines\n"
         "that match. --json prints one JSON object per line. Exit status: 0 when a\n"
         "line matched, 1 when none did, 2 for trouble.",
         {"--ignore-case", "--fixed-strings", "--word-regexp", "--files-with-matches", "--count",
          "--line-number", "--json"},
         {},
         2,
         kAnyNumber,
         Grep},
    };
    // Returns the same table on every call, so callers can keep references into it.
    return kCommands;
}

}  // namespace cli

namespace {

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: arkvue-cli COMMAND ARCHIVE [ARGS] [OPTIONS]   (arkvue-cli --help)\n");
}

void PrintHelp() {
    std::printf(
        "arkvue-cli: BIG archive operations for scripts and build pipelines.\n\n"
        "usage: arkvue-cli [-q | -v] [-j N] COMMAND ARCHIVE [ARGS] [OPTIONS]\n\n"
        "Commands:\n");
    // %-10s pads each command name to ten columns so the usage texts line up.
    for (const cli::Command& c : cli::Commands()) std::printf("  %-10s %s\n", c.name, c.usage);
    std::printf(
        "\nA NAME is an entry's name, '/' standing for '\\' too; the same name in other\n"
        "letter case is taken when the exact one is missing. A NAME with '*' or '?'\n"
        "matches entry names without regard to case. -T FILE (--files-from FILE) reads\n"
        "more names or paths from FILE, one per line ('-': standard input).\n"
        "\n"
        "Lines go to standard error as the window's output pane shows them; list and info\n"
        "write their results to standard output. On a terminal, long work shows one\n"
        "progress line (count, bytes, time left), then each batch's final line, with\n"
        "warnings and errors as they happen. -v (--verbose), or standard error that is\n"
        "not a terminal, gives every line; -q (--quiet) gives errors only. Exit status: 0\n"
        "when everything succeeded, 1 when the archive could not be opened or anything\n"
        "failed, 2 for a usage error. 'arkvue-cli COMMAND --help' describes one command.\n"
        "-j N (--threads N) lets work use N threads; the default, 0, is every core the\n"
        "process may use. The output never depends on it.\n");
}

// A thread count as -j takes it: 0 to 1024.
bool ParseThreads(const std::string& text, unsigned& threads) {
    // The length limit of four digits keeps stoul from overflowing; an empty text, as with -j as
    // the last word, is refused. Example: "1025" passes the length test but fails the range test
    // below.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // threads is written even when the value is out of range; the caller drops it when false is
    // returned.
    threads = static_cast<unsigned>(std::stoul(text));
    return threads <= 1024;
}

// Takes -q, -v and -j N (--threads N), which every command accepts anywhere
// before "--", out of `words`; false, with a line, when they are wrong.
bool TakeGlobalOptions(std::vector<std::string>& words) {
    // Global options are removed wherever they appear before "--", so "delete -q a.big x" and "-q
    // delete a.big x" behave alike. Every other word keeps its order in rest.
    bool quiet = false, verbose = false;
    std::vector<std::string> rest;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The "--" word itself falls through to rest, so the command's own parser also sees the
        // end of options.
        optionsEnded = optionsEnded || word == "--";
        std::string count;
        if (optionsEnded) {
            rest.push_back(word);
            continue;
        } else if (word == "-q" || word == "--quiet") {
            quiet = true;
            continue;
        } else if (word == "-v" || word == "--verbose") {
            verbose = true;
            continue;
        } else if (word == "-j" || word == "--threads") {
            // The count is the next word, which is consumed; with -j as the last word the count
            // stays empty and is refused.
            count = i + 1 < words.size() ? words[++i] : std::string();
        } else if (word.rfind("-j", 0) == 0 || word.rfind("--threads=", 0) == 0) {
            // Attached forms: "-j4" gives "4" from index 2 and "--threads=8" gives "8" from index
            // 10. Any word starting with "-j" lands here, so "-jx" yields "x" and is refused.
            count = word.substr(word[1] == 'j' ? 2 : 10);
        } else {
            rest.push_back(word);
            continue;
        }
        unsigned threads = 0;
        if (!ParseThreads(count, threads)) {
            std::fprintf(stderr,
                         "arkvue-cli: -j takes a number of threads from 0 (every core) to 1024\n");
            return false;
        }
        // Each valid -j is applied at once, so the last one given wins.
        cli::SetThreadSetting(threads);
    }
    words.swap(rest);
    // With both -q and -v, quiet is set, but the function still returns false.
    cli::SetVerbosity(quiet     ? cli::Verbosity::Quiet
                      : verbose ? cli::Verbosity::Verbose
                                : cli::Verbosity::Normal);
    if (quiet && verbose) std::fprintf(stderr, "arkvue-cli: -q and -v exclude each other\n");
    return !(quiet && verbose);
}

int Run(int argc, char** argv) {
    std::vector<std::string> words = cli::CommandLineWords(argc, argv);
    if (!TakeGlobalOptions(words)) {
        PrintUsage(stderr);
        return cli::kUsage;
    }
    if (words.empty()) {
        PrintUsage(stderr);
        return cli::kUsage;
    }
    // --help is only recognised as the first word once the global options are gone.
    if (words[0] == "--help" || words[0] == "-h") {
        PrintHelp();
        return cli::kOk;
    }
    if (words[0] == "--version") {
        std::printf("arkvue-cli %s\n", ARKVUE_VERSION);
        return cli::kOk;
    }
    for (const cli::Command& command : cli::Commands()) {
        if (words[0] != command.name) continue;
        // Everything after the command name goes to that command, the archive included.
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        // -h asks for help, unless the command has a -h of its own.
        const bool ownH = command.flags.count("--dereference") != 0;
        if (!rest.empty() && (rest[0] == "--help" || (rest[0] == "-h" && !ownH))) {
            std::printf("usage: arkvue-cli %s %s\n\n%s\n", command.name, command.usage,
                        command.help);
            return cli::kOk;
        }
        cli::Args args;
        // A parse failure is checked together with the counts below, so it prints the same usage
        // line.
        const bool parsed = cli::ParseArgs(rest, command.flags, command.valued, args);
        // Names or paths from -T may stand for all of them on the line.
        const size_t least = args.values.count("--files-from") != 0 && command.minArgs > 1
                                 ? command.minArgs - 1
                                 : command.minArgs;
        // With -T the minimum drops by one when it is above 1: delete needs 1 instead of 2, and
        // export needs 2 instead of 3. A minimum of 1 stays 1.
        if (!parsed || args.positional.size() < least || args.positional.size() > command.maxArgs ||
            (args.Has("--replace") && args.Has("--skip"))) {
            std::fprintf(stderr, "usage: arkvue-cli %s %s\n", command.name, command.usage);
            return cli::kUsage;
        }
        // Alone, --best would do nothing: the files go in uncompressed.
        if (args.Has("--best") && command.flags.count("--compress") != 0 &&
            !args.Has("--compress")) {
            // Only commands that accept --compress are checked; compress and pack take --best
            // without it.
            std::fprintf(
                stderr,
                "arkvue-cli: --best needs --compress: it chooses how files are compressed\n");
            std::fprintf(stderr, "usage: arkvue-cli %s %s\n", command.name, command.usage);
            return cli::kUsage;
        }
        // The command's own return value becomes the process exit status.
        return command.run(args);
    }
    // Reached only when no table entry has this name.
    std::fprintf(stderr, "arkvue-cli: unknown command %s\n", words[0].c_str());
    PrintUsage(stderr);
    return cli::kUsage;
}

}  // namespace

// The engine reports failures as lines and results; whatever still escapes
// (running out of memory outside the engine's checks) ends the command with
// one line and status 1 rather than an abort.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "arkvue-cli: %s\n", e.what());
        return cli::kFailed;
    }
}
