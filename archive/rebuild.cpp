#include <algorithm>
#include <filesystem>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "paths/file_names.h"

using namespace bigformat;

namespace {

// Names in rebuilt order: bytes compared as unsigned with A-Z taken as a-z,
// a name that is the start of another first.
bool NameBefore(const BigEntry& a, const BigEntry& b) {
    auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
    };
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

}  // namespace

bool CBigFile::Rebuild() {
    if (!IsOpen()) return false;
    // Replacing the file would pull it away from the program that edits it.
    if (inUseElsewhere) {
        LogMessage(&log, LOG_ERROR, "%s is in use by another program and can't be rebuilt",
                   path.c_str());
        return false;
    }
    const int64_t headerSize = GetHeaderSize();
    const int64_t padded = AlignUp(headerSize);

    std::string temp = path;
    if (!MakeWorkingCopyName(temp)) {
        LogMessage(&log, LOG_ERROR, "Error while creating a temporary filename");
        return false;
    }
    BinaryFile out;
    if (!out.Open(temp, "wb")) {
        LogMessage(&log, LOG_ERROR, "Error while opening temporary file %s", temp.c_str());
        return false;
    }
    // Until the rename the archive stays open and untouched; a failure only
    // costs the temporary file.
    auto abandon = [&] {
        out.Close();
        fileio::Remove(temp);
        return false;
    };
    auto writeFailed = [&] {
        LogMessage(&log, LOG_ERROR, "Error while writing temporary file %s", temp.c_str());
        return abandon();
    };

    const std::vector<uint8_t> reserved(static_cast<size_t>(padded), 0);
    if (!out.Write(reserved.data(), reserved.size())) return writeFailed();

    std::vector<BigEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), NameBefore);
    static const uint8_t kZeros[kAlignment] = {};
    int64_t at = padded;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < sorted.size(); ++i) {
        BigEntry& entry = sorted[i];
        if (!ReadEntryData(entry, data)) return abandon();
        const int64_t aligned = AlignUp(at);
        if (!FitsFormat(aligned + entry.size)) return abandon();
        if (!out.Write(kZeros, static_cast<size_t>(aligned - at)) ||
            !out.Write(data.data(), data.size())) {
            return writeFailed();
        }
        entry.offset = static_cast<int32_t>(aligned);
        at = aligned + entry.size;
        if (progress) progress(i + 1, sorted.size());
    }

    std::vector<uint8_t> directory(kHeaderSize);
    EncodeHeader(directory.data(), static_cast<int32_t>(at), static_cast<int32_t>(sorted.size()),
                 static_cast<int32_t>(headerSize));
    for (BigEntry& entry : sorted) {
        entry.recordPos = static_cast<int32_t>(directory.size());
        const std::string record = EncodeRecord(entry.offset, entry.size, entry.name);
        directory.insert(directory.end(), record.begin(), record.end());
    }
    if (static_cast<int64_t>(directory.size()) > padded) {
        LogMessage(&log, LOG_ERROR, "Something when wrong while writing new header");
        return abandon();
    }
    if (!out.Seek(0) || !out.Write(directory.data(), directory.size())) return writeFailed();
    if (!out.Close()) return writeFailed();
    std::error_code ec;
    std::filesystem::permissions(temp, std::filesystem::status(path, ec).permissions(), ec);

    // One rename replaces the archive, so its name never stands empty.
    file.Close();
    if (!fileio::Rename(temp, path)) {
        LogMessage(&log, LOG_CRITICAL, "Can't rename temporary file %s to %s", temp.c_str(),
                   path.c_str());
        Close();
        return false;
    }
    if (!ReopenFile()) {
        LogMessage(&log, LOG_CRITICAL, "Can't reopen %s for working", path.c_str());
        Close();
        return false;
    }
    entries = std::move(sorted);
    fileSize = static_cast<int32_t>(at);
    return true;
}
