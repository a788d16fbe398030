/*
 * Imports one disk file as an archive entry. Read and Prepare may take and pack the bytes ahead of
 * time, on any thread. Apply, on the engine's thread, refuses bad requests, takes the bytes (ahead
 * or now), finds or appends the entry, packs, and writes. The bytes pass through the engine's
 * shared import buffer. A failure after the entry is found restores the directory through `undo`.
 */
#include "archive/file_import.h"

#include <new>
#include <utility>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "disk/file_io.h"
#include "paths/name_text.h"

namespace {

// 16 << 20 is 16,777,216 bytes.
constexpr size_t kKeptImportBuffer = size_t{16} << 20;

// Lets the engine's import buffer go at the end of an import that made it
// larger than it keeps.
struct KeepSmall {
    std::vector<uint8_t>& buffer;
    ~KeepSmall() {
        // Assigning a fresh vector gives back the capacity; clear() would keep it.
        if (buffer.capacity() > kKeptImportBuffer) buffer = std::vector<uint8_t>();
    }
};

}  // namespace

FileImport::FileImport(CBigFile& engine, std::string path, bool pack)
    : big(&engine), diskPath(std::move(path)), compress(pack) {}

bool FileImport::Read() {
    // Only a file to compress is read ahead, and never the archive's own file.
    read = compress && !big->IsArchiveFile(diskPath) &&
           fileio::ReadWholeFile(big->env, diskPath, original);
    // A failed read may leave partial bytes; they are dropped so Holds reports nothing.
    if (!read) original = std::vector<uint8_t>();
    return read;
}

void FileImport::Prepare(Compression how) {
    if (!read) return;
    // A file too large to pack is stored as it is: nothing to do.
    if (static_cast<int64_t>(original.size()) >= k10FBPackLimit) {
        prepared = true;
        return;
    }
    try {
        // A copy: Compress10FB rewrites `stream`, and `original` stays for Pack to fall back on.
        stream = original;
        // One thread per file: the batch runs files side by side.
        converted = Compress10FB(stream, how, 1);
        prepared = true;
    } catch (const std::bad_alloc&) {
        // Release clears `read` and `prepared` stays false, so Ahead is false and Apply redoes the
        // work itself.
        Release();
    }
}

void FileImport::Release() {
    read = false;
    original = std::vector<uint8_t>();
    stream = std::vector<uint8_t>();
}

bool FileImport::Refused(const std::string& name, int at) {
    CLogTarget* log = &big->log;
    if (!big->IsOpen() || big->RefuseReadOnly() || (at != -1 && !big->CheckIndex(at))) return true;
    if (name.empty() || diskPath.empty()) {
        LogFailure(log, Failure::RefusedName, LOG_ERROR, "Nullpointer error or no name specified");
        return true;
    }
    // Reading stops at 258 characters: a longer name would make the archive
    // unreadable.
    if (name.size() > bigformat::kMaxNameLength) {
        LogFailure(log, Failure::RefusedName, LOG_ERROR,
                   "%s is longer than 258 characters and can't be a name in a BIG file",
                   NameToUtf8(name).c_str());
        return true;
    }
    return false;
}

bool FileImport::TakeBytes(std::vector<uint8_t>& data, int64_t& length) {
    CLogTarget* log = &big->log;
    BinaryFile in;
    // With bytes read ahead, no file is opened; `in` stays closed.
    if (!Ahead() && !in.Open(big->env, diskPath, "rb")) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't open %s for reading", diskPath.c_str());
        return false;
    }
    in.ReadDirectly();
    // With bytes read ahead, their count is the length; otherwise the file's size, -1 on failure.
    length = Ahead() ? static_cast<int64_t>(original.size()) : in.Size();
    if (length < 0) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", diskPath.c_str());
        return false;
    }
    if (!big->FitsFormat(int64_t{big->fileSize} + length)) return false;
    if (Ahead()) {
        // The swap hands the bytes to `data` without a copy; `original` takes the buffer's old
        // contents, which Release later drops.
        data.swap(original);
        return true;
    }
    try {
        data.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR, "Not enough memory to import %s",
                   diskPath.c_str());
        return false;
    }
    if (!in.Read(data.data(), data.size())) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", diskPath.c_str());
        return false;
    }
    in.Close();
    return true;
}

bool FileImport::Pack(std::vector<uint8_t>& data, int64_t length, int index) {
    CLogTarget* log = &big->log;
    if (length >= k10FBPackLimit) {
        LogMessage(log, LOG_WARNING, k10FBTooLargeLine, diskPath.c_str());
        return true;
    }
    // Set before compressing; when a later step fails, `undo` puts the entry back as it was.
    big->directory.SetUnpackedSize(static_cast<size_t>(index), static_cast<int32_t>(length));
    LogMessage(log, LOG_INFO, "Compressing %s", diskPath.c_str());
    bool compressed = false;
    if (Ahead()) {
        // Uses Prepare's outcome, made with the compression it was given and one thread.
        compressed = converted;
    } else {
        try {
            // A copy again, so `data` keeps the plain bytes when the stream can't be used.
            stream = data;
            compressed = Compress10FB(stream, big->compression, big->threads);
        } catch (const std::bad_alloc&) {
            compressed = false;
        }
    }
    if (!compressed) {
        LogFailure(log, Failure::TooLarge, LOG_ERROR, "Error while compressing %s",
                   diskPath.c_str());
        return false;
    }
    if (ReadsBackAsStream(stream)) {
        data.swap(stream);
    } else {
        LogMessage(log, LOG_WARNING,
                   "%s is too short for a compressed entry and is stored uncompressed",
                   diskPath.c_str());
    }
    return true;
}

Result FileImport::Apply(const std::string& name, int at) {
    const CBigFile::Attempt attempt(*big);
    if (Refused(name, at)) return attempt(false);
    // The buffer stays with the engine: a folder of many files would
    // otherwise cost an allocation and a release per file; a large file's
    // is not kept for the files after it.
    std::vector<uint8_t>& data = big->importScratch;
    const KeepSmall keepSmall{data};
    int64_t length = 0;
    if (!TakeBytes(data, length)) return attempt(false);

    Directory& directory = big->directory;
    // Looks the entry up by name only when no index was given; -1 means no such entry.
    int index = at != -1 ? at : big->GetEntry(name);
    const bool added = index == -1;
    if (added) index = static_cast<int>(directory.Append(name));
    // A failed import leaves the directory as it was: no new entry, no
    // changed size.
    auto undo = [&, before = directory.At(static_cast<size_t>(index))] {
        // With no archive open, the directory is left as it is.
        if (!big->HasOpenArchive()) return;
        if (added) {
            directory.PopBack();
        } else {
            directory.Restore(static_cast<size_t>(index), before);
        }
    };
    const bool packed = !compress || Pack(data, length, index);
    // Frees the read-ahead vectors before the write; `data` already holds the bytes to store.
    Release();
    if (!packed) {
        undo();
        return attempt(false);
    }
    if (!big->WriteEntryData(index, data)) {
        LogFailure(&big->log, Failure::Io, LOG_ERROR, "Error while importing %s to %s",
                   diskPath.c_str(), NameToUtf8(name).c_str());
        undo();
        return attempt(false);
    }
    return attempt(true);
}
