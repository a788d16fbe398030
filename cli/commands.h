#pragma once

#include <set>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "disk/env.h"
#include "document/document.h"
#include "document/document_batches.h"

namespace cli {

// One run of a command: the document, the sink every line goes through, and
// the document's batches that write the same lines as the window.
struct Session {
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Closes the archive (packing a packed one back) and gives the exit
    // status: failed when `ok` is false or a close failed.
    int Finish(bool ok);
    int Finish(const Result& result) { return Finish(result.Ok()); }
    // Closes the archive before the command ends; a failed close fails it.
    void CloseArchive() { closeFailed = !doc.Close().Ok() || closeFailed; }

    // Ends a batch on standard error: its count stays, the progress line goes.
    void EndBatch() { sink.EndProgress(); }

    StderrSink sink;
    Document doc{fileio::SystemEnv()};
    DocumentBatches batches{doc};
    bool closeFailed = false;
};

// The names or paths of a command: its positional arguments from `from` on,
// then the lines of its -T file. False when that file can't be read (its
// error line is written).
bool Listed(const Args& args, size_t from, Session& session, std::vector<std::string>& out);

// The encoder a command's --best chooses.
Encoder EncoderOf(const Args& args);

struct Command {
    const char* name;
    const char* usage;  // what follows "arkvue-cli NAME"
    const char* help;
    std::set<std::string> flags;
    std::set<std::string> valued;
    size_t minArgs;
    size_t maxArgs;  // kAnyNumber for no limit
    int (*run)(const Args& args);
};

inline constexpr size_t kAnyNumber = static_cast<size_t>(-1);

// The commands in the order --help lists them.
const std::vector<Command>& Commands();

int List(const Args& args);
int Info(const Args& args);
int Verify(const Args& args);
int Create(const Args& args);
int Export(const Args& args);
int Import(const Args& args);
int Add(const Args& args);
int Delete(const Args& args);
int Compress(const Args& args);
int Decompress(const Args& args);
int Rename(const Args& args);
int Rebuild(const Args& args);
int Extract(const Args& args);
int Pack(const Args& args);
int Unpack(const Args& args);
int Edit(const Args& args);
int Overlay(const Args& args);
int Diff(const Args& args);
int Grep(const Args& args);

}  // namespace cli
