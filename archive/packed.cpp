#include <filesystem>
#include <new>
#include <vector>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "codec/codec10fb.h"
#include "paths/file_names.h"

// A packed archive is one 10FB stream that unpacks to a BIG archive. It is
// never edited itself: opening unpacks it into a working copy, every edit
// goes to the copy, and closing either drops the copy or packs it back.

namespace {

// Reads the whole file behind `in`, which is at position 0.
bool ReadAll(BinaryFile& in, int64_t length, std::vector<uint8_t>& data) {
    data.resize(static_cast<size_t>(length));
    return in.Read(data.data(), data.size());
}

}  // namespace

bool CBigFile::OpenPacked(const std::string& name, BinaryFile& in, int64_t& length) {
    std::string work = name;
    // Without a free name beside the archive the copy goes to the temporary
    // folder: the archive's own name must never be emptied for it.
    const bool besideIsFree = MakeWorkingCopyName(work);

    std::vector<uint8_t> data;
    try {
        if (!ReadAll(in, length, data)) {
            LogMessage(&log, LOG_ERROR, "Can't read %s", name.c_str());
            return false;
        }
    } catch (const std::bad_alloc&) {
        LogMessage(&log, LOG_ERROR, "Not enough memory to unpack %s", name.c_str());
        return false;
    }
    in.Close();

    BinaryFile copy;
    if (!besideIsFree || !copy.Open(work, "w+b")) {
        if (!MakeTempFileName(work, "big") || !copy.Open(work, "w+b")) {
            LogMessage(&log, LOG_ERROR, "Could not create temporary file %s", work.c_str());
            return false;
        }
    }
    if (!Decompress10FB(data) || data.size() < bigformat::kHeaderSize) {
        LogMessage(&log, LOG_ERROR, "Error while decompressing %s", work.c_str());
        return false;
    }
    if (!copy.Write(data.data(), data.size()) || !copy.Flush() || !copy.Seek(0)) {
        LogMessage(&log, LOG_ERROR, "Can't write %s", work.c_str());
        return false;
    }
    LogMessage(&log, LOG_INFO, "%s is packed and will be unpacked to %s", name.c_str(),
               work.c_str());
    packedPath = name;
    path = work;
    length = static_cast<int64_t>(data.size());
    in = std::move(copy);
    return true;
}

void CBigFile::ClosePacked() {
    // After a failed header update the copy may be damaged: the packed file
    // keeps what it had, and the copy stays for whatever can be saved.
    if (headerFailed) {
        LogMessage(&log, LOG_ERROR, "Changes to %s stay unpacked in %s", packedPath.c_str(),
                   path.c_str());
        return;
    }
    // A changed copy may go only once the packed file holds all of it.
    if (modified && !PackBack()) return;
    file.Close();
    if (!fileio::Remove(path)) {
        LogMessage(&log, LOG_ERROR, "Can't delete working file %s", path.c_str());
    }
}

bool CBigFile::PackBack() {
    const int64_t size = file.Length();
    if (size >= k10FBPackLimit) {
        LogMessage(&log, LOG_ERROR,
                   "Can't compress files which are greater than 15 MB. Leaving uncompresseddata "
                   "in file %s",
                   path.c_str());
        return false;
    }
    // A packed file we may not write stays as it is, although a rename could
    // replace it.
    if (BinaryFile target; !target.Open(packedPath, "r+b")) {
        LogMessage(&log, LOG_ERROR,
                   "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                   packedPath.c_str(), path.c_str());
        return false;
    }

    std::vector<uint8_t> data;
    bool packed = false;
    try {
        packed = size > 0 && ReadAll(file, size, data);
        if (packed) {
            LogMessage(&log, LOG_INFO, "Compressing...");
            packed = Compress10FB(data);
        }
    } catch (const std::bad_alloc&) {
        packed = false;
    }
    if (!packed) {
        LogMessage(&log, LOG_ERROR,
                   "Error while compressing file. Uncompressed file will remain in %s",
                   path.c_str());
        return false;
    }

    // The stream goes to a new file beside the packed one, which it replaces
    // in one rename once it is complete; until then the old packed file is
    // untouched.
    std::string staging = packedPath;
    BinaryFile out;
    if (!MakeWorkingCopyName(staging) || !out.Open(staging, "wb")) {
        LogMessage(&log, LOG_ERROR,
                   "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                   packedPath.c_str(), path.c_str());
        return false;
    }
    const bool written = out.Write(data.data(), data.size());
    if (!out.Close() || !written) {
        fileio::Remove(staging);
        LogMessage(&log, LOG_ERROR, "Can't write %s. Uncompressed datas will still remain in %s",
                   packedPath.c_str(), path.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::permissions(staging, std::filesystem::status(packedPath, ec).permissions(),
                                 ec);
    if (!fileio::Rename(staging, packedPath)) {
        fileio::Remove(staging);
        LogMessage(&log, LOG_ERROR,
                   "Can't open file %s for writing. Uncompressed datas will still remain in %s",
                   packedPath.c_str(), path.c_str());
        return false;
    }
    LogMessage(&log, LOG_INFO, "Compressed file %s to %s", path.c_str(), packedPath.c_str());
    return true;
}
