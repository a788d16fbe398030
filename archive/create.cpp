#include "archive/big_file.h"
#include "archive/big_format.h"

using namespace bigformat;

Result CBigFile::Create(const std::string& name) {
    const Attempt attempt(*this);
    Close();
    if (name.empty()) {
        LogFailure(&log, Failure::RefusedName, LOG_ERROR, "Nullpointer error or no name specified");
        return attempt(false);
    }
    // An empty archive is its header alone.
    uint8_t header[kHeaderSize];
    EncodeHeader(header, kHeaderSize, 0, kHeaderSize);
    auto write = [&](BinaryFile& out) { return out.Write(header, sizeof header); };
    if (fileio::Exists(env, name)) {
        // A file that is there already is replaced under its lock, in one
        // rename, so a program that edits it never loses its work to us.
        ArchiveStore old(&log, env);
        const auto opened = old.Open(name, ArchiveStore::Access::Edit, lockWait);
        if (opened == ArchiveStore::Opened::Refused) return attempt(false);
        std::string temp;
        Journal intent;
        intent.kind = Journal::Kind::Replace;
        if (opened != ArchiveStore::Opened::Editing ||
            old.ReplaceWith(write, intent, temp) != ArchiveStore::Replaced::Done) {
            LogFailure(&log, Failure::Io, LOG_ERROR, "Couldn't create file: %s", name.c_str());
            return attempt(false);
        }
    } else {
        // Made new: a link at the name (dangling, since nothing exists
        // through it) is never followed to create its target.
        BinaryFile out;
        if (!out.Create(env, name, 0666)) {
            LogFailure(&log, Failure::Io, LOG_ERROR, "Couldn't create file: %s", name.c_str());
            return attempt(false);
        }
        const bool written = write(out) && out.Sync();
        if (!out.Close() || !written) {
            LogFailure(&log, Failure::Io, LOG_ERROR, "Can't write %s", name.c_str());
            return attempt(false);
        }
    }
    return attempt(Open(name));
}
