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

Session::Session() {
    big.log.AttachChild(&sink);
    batches.SetProgress([this](size_t done, size_t total, const std::string& name) {
        sink.Progress(done, total, name);
        return true;
    });
}

Session::~Session() {
    big.Close();
    big.log.DetachChild(&sink);
}

int Session::Finish(bool ok) {
    big.Close();
    sink.EndProgress();
    return ok && !sink.SawError() ? kOk : kFailed;
}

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
         "ARCHIVE FOLDER NAME...",
         "Exports the named entries into FOLDER, 10FB entries decompressed. Creates no\n"
         "folders: names with folder parts need those folders to exist.",
         {},
         {},
         3,
         kAnyNumber,
         Export},
        {"extract",
         "ARCHIVE [-o FOLDER] [NAME...]",
         "Extracts all entries, or the named ones, below FOLDER (default: the current\n"
         "folder), creating the folders of names such as art\\x.tga.",
         {},
         {"-o"},
         1,
         kAnyNumber,
         Extract},
        {"import",
         "ARCHIVE FILE... [--replace | --skip]",
         "Imports files as entries named after the files. An entry that exists already is\n"
         "replaced with --replace, skipped with --skip, else asked about on a terminal.",
         {"--replace", "--skip"},
         {},
         2,
         kAnyNumber,
         Import},
        {"add",
         "ARCHIVE PATH... [--as NAME] [--prefix P] [--compress] [--replace | --skip]",
         "Adds files and whole folders (recursively, entry names relative to each folder,\n"
         "joined with backslashes). --as names a single file's entry, --prefix goes before\n"
         "every name, --compress stores files below 15 MB as 10FB.",
         {"--compress", "--replace", "--skip"},
         {"--as", "--prefix"},
         2,
         kAnyNumber,
         Add},
        {"delete", "ARCHIVE NAME...", "Deletes the named entries.", {}, {}, 2, kAnyNumber, Delete},
        {"compress",
         "ARCHIVE NAME...",
         "Stores the named entries as 10FB streams.",
         {},
         {},
         2,
         kAnyNumber,
         Compress},
        {"decompress",
         "ARCHIVE NAME...",
         "Stores the named 10FB entries uncompressed.",
         {},
         {},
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
         "ARCHIVE [OUT]",
         "Turns a plain archive below 15 MB into a packed one (one 10FB stream); in place\n"
         "unless OUT is given.",
         {},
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
    };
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
        "usage: arkvue-cli COMMAND ARCHIVE [ARGS] [OPTIONS]\n\n"
        "Commands:\n");
    for (const cli::Command& c : cli::Commands()) std::printf("  %-10s %s\n", c.name, c.usage);
    std::printf(
        "\nA NAME with '*' or '?' matches entry names without regard to case ('\\' is a\n"
        "plain character); other names go to the archive as they are. Every progress and\n"
        "error line goes to standard error as the window's output pane shows it; list and\n"
        "info write their results to standard output. Exit status: 0 when everything\n"
        "succeeded, 1 when the archive could not be opened or anything failed, 2 for a\n"
        "usage error. 'arkvue-cli COMMAND --help' describes one command.\n");
}

int Run(int argc, char** argv) {
    const std::vector<std::string> words = cli::CommandLineWords(argc, argv);
    if (words.empty()) {
        PrintUsage(stderr);
        return cli::kUsage;
    }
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
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            std::printf("usage: arkvue-cli %s %s\n\n%s\n", command.name, command.usage,
                        command.help);
            return cli::kOk;
        }
        cli::Args args;
        std::set<std::string> flags = command.flags;
        if (!cli::ParseArgs(rest, flags, command.valued, args) ||
            args.positional.size() < command.minArgs || args.positional.size() > command.maxArgs ||
            (args.Has("--replace") && args.Has("--skip"))) {
            std::fprintf(stderr, "usage: arkvue-cli %s %s\n", command.name, command.usage);
            return cli::kUsage;
        }
        return command.run(args);
    }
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
