/*
 * Exports entries to disk and reads their unpacked contents. Export finds the entry by name,
 * ExportEntry opens the destination's parent folder, and ExportEntryIn hands the work to an
 * EntryExport's Apply. ReadEntryContents reads the stored bytes and unpacks 10FB streams.
 */
#include <new>
#include <utility>

#include "archive/big_file.h"
#include "archive/entry_export.h"
#include "codec/codec10fb.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

Result CBigFile::Export(const std::string& name, const std::string& destination) {
    const Attempt attempt(*this);
    const int index = IndexForOperation(name, "export");
    return index == -1 ? attempt(false) : ExportEntry(index, destination);
}

bool CBigFile::IsArchiveFile(const std::string& file) const {
    // Checks both the archive's path and its packed file's path; an empty path is skipped, so it
    // never matches.
    for (const std::string* own : {&path, &packed.Path()})
        if (!own->empty() && fileio::SameFile(env, file, *own)) return true;
    return false;
}

Result CBigFile::ExportEntry(int index, const std::string& destination) {
    fileio::HeldFolder folder;
    // An empty destination leaves the folder unopened and the file name empty for Apply.
    if (!destination.empty())
        folder.Open(env, fileio::ParentOf(destination), {}, fileio::Make::Nothing);
    return ExportEntryIn(index, folder, fileio::NameOf(destination), destination);
}

// The export itself runs as an operation in steps (entry_export.cpp).
Result CBigFile::ExportEntryIn(int index, const fileio::HeldFolder& folder, const std::string& name,
                               const std::string& destination) {
    return EntryExport(*this, index).Apply(folder, name, destination);
}

Result CBigFile::ReadEntryContents(int index, std::vector<uint8_t>& data) {
    const Attempt attempt(*this);
    if (!ReadEntryBytes(index, data)) return attempt(false);
    const BigEntry& entry = directory.At(static_cast<size_t>(index));
    // An unpackedSize of zero marks bytes stored as they are; a positive one marks a 10FB stream.
    if (entry.unpackedSize > 0 && !Decompress10FB(data)) {
        LogFailure(&log, Failure::Damaged, LOG_ERROR, "Error while decompressing %s",
                   NameToUtf8(entry.name).c_str());
        return attempt(false);
    }
    return attempt(true);
}
