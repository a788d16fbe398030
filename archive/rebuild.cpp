#include <algorithm>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "paths/file_names.h"

using namespace bigformat;

namespace {

// Names in rebuilt order: bytes compared as unsigned with A-Z taken as a-z,
// a name that is the start of another first.
bool NameBefore(const BigEntry& a, const BigEntry& b) {
    auto fold = [](char c) { return FoldAscii(static_cast<unsigned char>(c)); };
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

int64_t Padding(int64_t size) {
    return AlignUp(size) - size;
}

}  // namespace

int64_t CBigFile::RebuiltLength() const {
    // Each entry starts aligned, so the gap behind it depends only on its own
    // size; the last one in rebuilt order has none behind it.
    const std::vector<BigEntry>& entries = directory.Entries();
    int64_t length = AlignUp(GetHeaderSize());
    for (const BigEntry& e : entries) length += e.size + Padding(e.size);
    const BigEntry* last = nullptr;  // of equal names, the last one stays last
    for (const BigEntry& e : entries)
        if (last == nullptr || !NameBefore(e, *last)) last = &e;
    if (last != nullptr) length -= Padding(last->size);
    return length;
}

Result CBigFile::Rebuild() {
    const Attempt attempt(*this);
    if (!IsOpen()) return attempt(false);
    // Replacing the file would pull it away from the program that edits it.
    if (store->IsInUseElsewhere() || (packed.IsOpen() && packed.File().IsInUseElsewhere())) {
        LogFailure(&log, Failure::Locked, LOG_ERROR,
                   "%s is in use by another program and can't be rebuilt", path.c_str());
        return attempt(false);
    }
    if (!Commit()) return attempt(false);
    const int64_t headerSize = GetHeaderSize();
    const int64_t padded = AlignUp(headerSize);

    std::vector<BigEntry> sorted = directory.Entries();
    std::stable_sort(sorted.begin(), sorted.end(), NameBefore);
    int64_t at = padded;
    bool reported = false;  // a failure that has its own line already
    // Until the rename the archive stays open and untouched; a failure only
    // costs the temporary file.
    auto write = [&](BinaryFile& out) {
        const std::vector<uint8_t> reserved(static_cast<size_t>(padded), 0);
        if (!out.Write(reserved.data(), reserved.size())) return false;
        static const uint8_t kZeros[kAlignment] = {};
        std::vector<uint8_t> data;
        for (size_t i = 0; i < sorted.size(); ++i) {
            BigEntry& entry = sorted[i];
            const int64_t aligned = AlignUp(at);
            if (!ReadEntryData(entry, data) || !FitsFormat(aligned + entry.size)) {
                reported = true;
                return false;
            }
            if (!out.Write(kZeros, static_cast<size_t>(aligned - at)) ||
                !out.Write(data.data(), data.size())) {
                return false;
            }
            entry.offset = static_cast<int32_t>(aligned);
            at = aligned + entry.size;
            if (progress) progress(i + 1, sorted.size(), entry.name);
        }
        std::vector<uint8_t> head(kHeaderSize);
        EncodeHeader(head.data(), static_cast<int32_t>(at), static_cast<int32_t>(sorted.size()),
                     static_cast<int32_t>(headerSize));
        for (BigEntry& entry : sorted) {
            entry.recordPos = static_cast<int32_t>(head.size());
            const std::string record = EncodeRecord(entry.offset, entry.size, entry.name);
            head.insert(head.end(), record.begin(), record.end());
        }
        if (static_cast<int64_t>(head.size()) > padded) {
            LogFailure(&log, Failure::Io, LOG_ERROR,
                       "Something when wrong while writing new header");
            reported = true;
            return false;
        }
        return out.Seek(0) && out.Write(head.data(), head.size());
    };

    // One rename replaces the archive, so its name never stands empty.
    Journal intent;
    intent.kind = Journal::Kind::Replace;
    std::string temp;
    switch (store->ReplaceWith(write, intent, temp)) {
        case ArchiveStore::Replaced::Done:
            break;
        case ArchiveStore::Replaced::NoName:
            LogFailure(&log, Failure::Io, LOG_ERROR, "Error while creating a temporary filename");
            return attempt(false);
        case ArchiveStore::Replaced::CantCreate:
            LogFailure(&log, Failure::Io, LOG_ERROR, "Error while opening temporary file %s",
                       temp.c_str());
            return attempt(false);
        case ArchiveStore::Replaced::CantWrite:
            if (!reported)
                LogFailure(&log, Failure::Io, LOG_ERROR, "Error while writing temporary file %s",
                           temp.c_str());
            return attempt(false);
        case ArchiveStore::Replaced::CantRename:
            LogFailure(&log, Failure::Io, LOG_CRITICAL, "Can't rename temporary file %s to %s",
                       temp.c_str(), path.c_str());
            Become(State::Failed);  // nothing is left to write back
            Close();
            return attempt(false);
    }
    directory.Load(std::move(sorted));
    fileSize = static_cast<int32_t>(at);
    if (state == State::Reading && store->IsEditing()) Become(State::Editing);
    return attempt(true);
}
