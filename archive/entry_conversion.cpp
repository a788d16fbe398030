/*
 * Runs one conversion either in a single Apply or split into Read, Prepare and Apply. Read
 * resolves the entry and holds its stored bytes, and Prepare converts them in `held` and sets
 * `converted` and `prepared`. Apply looks the entry up again and uses the held result only when
 * Read held bytes, Prepare finished and the index still matches. Otherwise it reads and converts
 * afresh with the engine's own compression and thread count. Either way `held` is emptied before
 * the checks, and the result goes to the engine's WriteEntryData.
 */
#include "archive/entry_conversion.h"

#include <algorithm>
#include <new>
#include <utility>

#include "archive/big_file.h"
#include "paths/name_text.h"

EntryConversion::EntryConversion(CBigFile& engine, Way kind, int at)
    : big(&engine), way(kind), index(at) {}

EntryConversion::EntryConversion(CBigFile& engine, Way kind, std::string entryName)
    : big(&engine), way(kind), byName(true), name(std::move(entryName)) {}

bool EntryConversion::Read() {
    // For a named conversion, this is the index Apply later compares against.
    if (byName) index = big->FindQuietly(name);
    read = big->ReadQuietly(index, held);
    return read;
}

int64_t EntryConversion::Footprint() const {
    // Compress counts the held bytes twice, for input and output. Decompress adds the stream's
    // declared size, so 1000 held bytes declaring 4000 give 5000; a negative declared size counts
    // as zero.
    if (way == Way::Compress) return 2 * Holds();
    return Holds() + std::max(0, Get10FBSize(held.data(), held.size()));
}

void EntryConversion::Prepare(Compression how) {
    if (!read) return;
    wasStream = Is10FB(held.data(), held.size());
    // One thread per entry: the batch runs entries side by side, and a
    // stream is the same for any number of threads.
    try {
        converted =
            way == Way::Compress ? !wasStream && Compress10FB(held, how, 1) : Decompress10FB(held);
        prepared = true;
    } catch (const std::bad_alloc&) {
        // Its turn reads it again, and says what fails.
        Release();
    }
}

Result EntryConversion::Apply() {
    const CBigFile::Attempt attempt(*big);
    const int at = byName ? big->IndexForOperation(name, Verb()) : index;
    // A named conversion looks its name up again here, since the entries may have changed since
    // Read.
    if ((byName && at == -1) || !big->CheckIndex(at) || big->RefuseReadOnly())
        return attempt(false);
    // What Read took is this entry's only if nothing changed it since.
    const bool ahead = read && prepared && at == index;
    std::vector<uint8_t> data;
    if (ahead) data.swap(held);
    Release();
    if (!ahead) {
        if (!big->ReadEntryData(big->directory.At(static_cast<size_t>(at)), data))
            return attempt(false);
        wasStream = Is10FB(data.data(), data.size());
    }
    const std::string shown = NameToUtf8(big->directory.At(static_cast<size_t>(at)).name);
    CLogTarget* log = &big->log;
    if (way == Way::Compress) {
        if (wasStream) {
            LogFailure(log, Failure::Refused, LOG_ERROR, "%s is already compressed", shown.c_str());
            return attempt(false);
        }
        // A held result is used as it stands; otherwise compression runs here with the engine's
        // settings.
        if (!(ahead ? converted : Compress10FB(data, big->compression, big->threads))) {
            LogFailure(log, Failure::TooLarge, LOG_ERROR, "Error while compressing %s",
                       shown.c_str());
            return attempt(false);
        }
        // Even a successful compression is refused when its output doesn't read back as a 10FB
        // stream, and the entry stays as it was.
        if (!ReadsBackAsStream(data)) {
            LogFailure(log, Failure::Refused, LOG_ERROR,
                       "%s is too short for a compressed entry and stays uncompressed",
                       shown.c_str());
            return attempt(false);
        }
    } else {
        if (!wasStream) {
            LogFailure(log, Failure::Refused, LOG_ERROR, "%s is not compressed", shown.c_str());
            return attempt(false);
        }
        if (!(ahead ? converted : Decompress10FB(data))) {
            LogFailure(log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
                       shown.c_str());
            return attempt(false);
        }
    }
    return big->WriteEntryData(at, data);
}

void EntryConversion::Release() {
    held = std::vector<uint8_t>();
    read = false;
}
