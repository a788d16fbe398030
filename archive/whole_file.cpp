#include "archive/whole_file.h"

#include <algorithm>
#include <functional>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/store.h"
#include "disk/file_io.h"
#include "log/log_target.h"
#include "paths/file_names.h"

namespace {

// Reads the file whole; with `asStream`, a 10FB stream's file only as far
// as its declared size can need (all of it when it holds no stream).
bool ReadWhole(fileio::Env& env, const std::string& path, std::vector<uint8_t>& data,
               CLogTarget* log, bool asStream = false) {
    BinaryFile in;
    int64_t length = in.Open(env, path, "rb") ? in.Length() : -1;
    if (length < 0) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for reading", path.c_str());
        return false;
    }
    uint8_t head[k10FBHeaderSize] = {};
    const auto headSize = static_cast<size_t>(std::min<int64_t>(length, sizeof head));
    if (asStream && (!in.Read(head, headSize) || !in.Seek(0))) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    if (asStream && Is10FB(head, headSize))
        length = std::min(length, Max10FBStreamSize(Get10FBSize(head, headSize)));
    data.resize(static_cast<size_t>(length));
    if (!in.Read(data.data(), data.size())) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    return true;
}

// Puts `data` in `path`'s place with one rename, so `path` never holds half a
// file: under the lock that `held` has on it already, under a lock of its own
// when it is another existing file, or as a new file with `permissions`. A
// journal beside `path` names the new file meanwhile, so that nothing stays
// behind after a kill.
bool ReplaceWhole(fileio::Env& env, const std::string& path,
                  const std::function<bool(BinaryFile&)>& write, ArchiveStore& held,
                  int permissions, CLogTarget* log) {
    std::string temp;
    if (!held.IsOpen() && fileio::Exists(env, path)) {
        const auto opened = held.Open(path, ArchiveStore::Access::Edit, kDefaultLockWait);
        if (opened == ArchiveStore::Opened::Refused) return false;
    }
    if (held.IsEditing()) {
        Journal intent;
        intent.kind = Journal::Kind::Replace;
        if (held.ReplaceWith(write, intent, temp) == ArchiveStore::Replaced::Done) return true;
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", path.c_str());
        return false;
    }
    switch (held.CreateWith(path, write, temp, permissions)) {
        case ArchiveStore::Replaced::Done:
            return true;
        case ArchiveStore::Replaced::NoName:
        case ArchiveStore::Replaced::CantCreate:
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for writing", path.c_str());
            return false;
        default:
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", path.c_str());
            return false;
    }
}

bool ReplaceWhole(fileio::Env& env, const std::string& path, const std::vector<uint8_t>& data,
                  ArchiveStore& held, int permissions, CLogTarget* log) {
    return ReplaceWhole(
        env, path, [&](BinaryFile& out) { return out.Write(data.data(), data.size()); }, held,
        permissions, log);
}

// Holds the archive for writing, as an editing command does, when the
// command is to replace it. A missing archive is left for the read to report.
bool HoldForReplacing(fileio::Env& env, const std::string& archive, const std::string& out,
                      ArchiveStore& held, CLogTarget* log) {
    if (out != archive || !fileio::Exists(env, archive)) return true;
    switch (held.Open(archive, ArchiveStore::Access::Edit, kDefaultLockWait)) {
        case ArchiveStore::Opened::Editing:
            return true;
        case ArchiveStore::Opened::Refused:  // the store has said why
            return false;
        default:
            LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for writing", archive.c_str());
            return false;
    }
}

}  // namespace

bool PackArchiveFile(fileio::Env& env, const std::string& archive, const std::string& out,
                     Compression how, unsigned threads, CLogTarget* log) {
    CBigFile big(env);
    big.log.AttachChild(log);
    ArchiveStore held(log, env);
    if (!HoldForReplacing(env, archive, out, held, log)) return false;
    // Only a readable archive is packed, and never twice.
    if (!big.Open(archive, CBigFile::Access::Read)) return false;
    if (!big.PackedPath().empty()) {
        LogFailure(log, Failure::Refused, LOG_ERROR, "%s is packed already", archive.c_str());
        return false;
    }
    // Read while the open archive keeps other programs' commits out, and
    // only when it can be packed at all: an archive may hold 2 GB.
    std::vector<uint8_t> data;
    const bool fits = fileio::SizeOf(env, archive) < k10FBPackLimit;
    const bool read = fits && ReadWhole(env, archive, data, log);
    big.Close();
    if (fits && !read) return false;
    if (!fits || static_cast<int64_t>(data.size()) >= k10FBPackLimit) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR, k10FBTooLargeLine, archive.c_str());
        return false;
    }
    if (!Compress10FB(data, how, threads)) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR, "Error while compressing %s",
                   archive.c_str());
        return false;
    }
    // A new file keeps the archive's access, as cp gives it.
    if (!ReplaceWhole(env, out, data, held, fileio::PermissionsOf(env, archive), log)) return false;
    LogMessage(log, LOG_INFO, "Packed %s to %s", archive.c_str(), out.c_str());
    return true;
}

bool CopyArchiveFile(fileio::Env& env, const std::string& archive, const std::string& out,
                     CLogTarget* log) {
    ArchiveStore held(log, env);
    BinaryFile in;
    if (!HoldForReplacing(env, archive, out, held, log)) return false;
    const int64_t length = in.Open(env, archive, "rb") ? in.Length() : -1;
    if (length < 0) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for reading", archive.c_str());
        return false;
    }
    // A piece at a time: an archive may hold 2 GB.
    bool readFailed = false;
    auto copy = [&](BinaryFile& to) {
        std::vector<uint8_t> piece(size_t{1} << 20);
        for (int64_t left = length; left > 0;) {
            const auto n = static_cast<size_t>(std::min<int64_t>(left, piece.size()));
            if (!in.Read(piece.data(), n)) return !(readFailed = true);
            if (!to.Write(piece.data(), n)) return false;
            left -= static_cast<int64_t>(n);
        }
        return true;
    };
    if (!ReplaceWhole(env, out, copy, held, fileio::PermissionsOf(env, archive), log)) {
        if (readFailed) LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", archive.c_str());
        return false;
    }
    LogMessage(log, LOG_INFO, "Copied %s to %s", archive.c_str(), out.c_str());
    return true;
}

bool UnpackArchiveFile(fileio::Env& env, const std::string& archive, const std::string& out,
                       CLogTarget* log) {
    ArchiveStore held(log, env);
    std::vector<uint8_t> data;
    if (!HoldForReplacing(env, archive, out, held, log)) return false;
    if (!ReadWhole(env, archive, data, log, true)) return false;
    if (!Is10FB(data.data(), data.size())) {
        LogFailure(log, Failure::Refused, LOG_ERROR, "%s is not packed", archive.c_str());
        return false;
    }
    if (!Decompress10FB(data) || data.size() < bigformat::kHeaderSize ||
        !std::equal(data.begin(), data.begin() + 4, bigformat::kMagic)) {
        LogFailure(log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
                   archive.c_str());
        return false;
    }
    // A new file keeps the archive's access, as cp gives it.
    if (!ReplaceWhole(env, out, data, held, fileio::PermissionsOf(env, archive), log)) return false;
    LogMessage(log, LOG_INFO, "Unpacked %s to %s", archive.c_str(), out.c_str());
    return true;
}
