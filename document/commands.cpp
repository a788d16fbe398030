/*
 * Carries out the archive commands as free functions over a Document, reaching its CBigFile
 * through EngineOf. Most of them build a CBigFile::Attempt from the engine before anything else.
 * Early failures return through that Attempt, while some commands hand back the engine's own
 * Result once their checks pass. Names arrive as UTF-8 and go through EntryNameFromText before the
 * engine sees them. Verify adds into one count a journal check, an overlap scan over the entries
 * sorted by offset, and a data check of each entry.
 */
#include "document/commands.h"

#include <algorithm>
#include <numeric>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "archive/whole_file.h"
#include "codec/codec10fb.h"
#include "disk/file_io.h"
#include "document/folder_tree.h"
#include "paths/entry_path.h"
#include "paths/name_text.h"

Result NewArchive(Document& doc, const std::string& path) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    if (!EngineOf(doc).Create(path)) return attempt(false);
    LogMessage(&doc.Log(), LOG_INFO, "Successfully created %s", path.c_str());
    return attempt(true);
}

Result RenameAt(Document& doc, int index, const std::string& newText) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    std::string name;
    // A name that can't be converted fails here, before the engine is asked to rename anything.
    if (!EntryNameFromText(&doc.Log(), newText, name)) return attempt(false);
    return EngineOf(doc).RenameEntry(index, name);
}

Result RenameNamed(Document& doc, const std::string& oldText, const std::string& newText) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    std::string name, newName;
    if (!EntryNameFromText(&doc.Log(), oldText, name) ||
        !EntryNameFromText(&doc.Log(), newText, newName))
        return attempt(false);
    CBigFile& big = EngineOf(doc);
    const int index = big.IndexForOperation(name, "rename");
    // A result of -1 means the engine found no entry for the operation.
    return index == -1 ? attempt(false) : big.RenameEntry(index, newName);
}

Result RenameFolder(Document& doc, const std::string& path, const std::string& newPathText) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    std::string newPath;
    if (!doc.CheckOpen() || !EntryNameFromText(&doc.Log(), newPathText, newPath))
        return attempt(false);
    std::vector<int> indices;
    std::vector<std::string> names;
    // Indices and new names are gathered before the single RenameEntries call. Each new name keeps
    // everything after the first path.size() bytes: path "art/", newPath "gfx/" and entry
    // "art/x.tga" give "gfx/x.tga".
    for (int i = 0; i < doc.EntryCount(); ++i) {
        const std::string name = doc.Entry(i).name;
        if (!FolderTree::IsBelow(name, path)) continue;
        indices.push_back(i);
        names.push_back(newPath + name.substr(path.size()));
    }
    // No entry lies below `path` any longer, so the command reports NotFound.
    if (indices.empty()) {
        LogFailure(&doc.Log(), Failure::NotFound, LOG_ERROR,
                   "Can't rename %s: it is no longer in %s", NameToUtf8(path).c_str(),
                   doc.Path().c_str());
        return attempt(false);
    }
    return EngineOf(doc).RenameEntries(indices, names);
}

Result Rebuild(Document& doc, const Progress& progress) {
    CBigFile& big = EngineOf(doc);
    big.SetProgress(progress);
    const Result result = big.Rebuild();
    // The callback is cleared afterwards, so the engine holds no progress callback of the caller's
    // once Rebuild returns.
    big.SetProgress({});
    return result;
}

namespace {

Compression CompressionOf(const Document& doc) {
    return doc.GetEncoder() == Encoder::Smallest ? Compression::kSmallest : Compression::kStandard;
}

// Each entry against the one reaching furthest before it, in offset order.
int ReportOverlaps(const std::vector<BigEntry>& entries, CLogTarget* log) {
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The sort is stable, so entries at the same offset keep their directory order and the later
    // one is the one reported.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
    int problems = 0;
    const BigEntry* reach = nullptr;
    for (size_t i : order) {
        const BigEntry& e = entries[i];
        // An empty entry covers no bytes, so it is neither checked nor taken as reach.
        if (e.size == 0) continue;
        // Sums are widened to 64 bits so that offset + size can't overflow int32. Example: with A
        // at [0,100), B at [50,60) and C at [70,80), B overlaps A. Reach stays A because 60 < 100,
        // so C is reported against A too.
        if (reach != nullptr && int64_t{reach->offset} + reach->size > e.offset) {
            LogFailure(log, Failure::Damaged, LOG_ERROR, "%s overlaps %s",
                       NameToUtf8(e.name).c_str(), NameToUtf8(reach->name).c_str());
            ++problems;
        }
        // Reach moves only to an entry that ends further on, so each entry is compared with the
        // furthest end before it and counted at most once.
        if (reach == nullptr || int64_t{e.offset} + e.size > int64_t{reach->offset} + reach->size) {
            reach = &e;
        }
    }
    return problems;
}

// The checks of one entry's data; true when it is a problem.
bool EntryProblem(CBigFile& big, size_t i, std::vector<uint8_t>& data, CLogTarget* log) {
    // `data` is reused across calls as the buffer for each entry's bytes.
    const BigEntry& e = big.Entries()[i];
    // Shared archives are extracted on Windows too.
    if (const std::string problem = WindowsNameProblem(e.name); !problem.empty()) {
        LogMessage(log, LOG_WARNING,
                   "%s can't be extracted on Windows: a file name there can't hold %s",
                   NameToUtf8(e.name).c_str(), problem.c_str());
    }
    // A stream of fewer than 8 bytes reads back as itself, not as what was
    // compressed into it.
    if (e.size > 0 && e.size < bigformat::kProbeSize &&
        big.ReadEntryBytes(static_cast<int>(i), data) && Is10FB(data.data(), data.size())) {
        LogMessage(log, LOG_WARNING, "%s holds a compressed stream too short to be read as one",
                   NameToUtf8(e.name).c_str());
    }
    // An entry stored as it is has nothing further to check.
    if (e.unpackedSize <= 0) return false;
    // An entry whose bytes can't be read counts as a problem.
    if (!big.ReadEntryBytes(static_cast<int>(i), data)) return true;
    if (Decompress10FB(data)) return false;
    LogFailure(log, Failure::Damaged, LOG_ERROR, "%s does not unpack to its %d bytes",
               NameToUtf8(e.name).c_str(), e.unpackedSize);
    return true;
}

}  // namespace

Result PackFile(Document& doc, const std::string& archive, const std::string& out) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    // Packing uses the document's encoder and the engine's thread count; the open archive's
    // entries play no part.
    return attempt(PackArchiveFile(doc.Disk(), archive, out, CompressionOf(doc),
                                   EngineOf(doc).GetThreads(), &doc.Log()));
}

Result UnpackFile(Document& doc, const std::string& archive, const std::string& out) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    return attempt(UnpackArchiveFile(doc.Disk(), archive, out, &doc.Log()));
}

Result SaveCopy(Document& doc, const std::string& out, CopyForm form) {
    const CBigFile::Attempt attempt(EngineOf(doc));
    if (!doc.CheckOpen()) return attempt(false);
    const std::string& path = doc.Path();
    // Writing onto either the working copy or the packed file would overwrite the very archive
    // being copied.
    if (fileio::SameFile(doc.Disk(), out, path) ||
        fileio::SameFile(doc.Disk(), out, doc.PackedPath())) {
        LogFailure(&doc.Log(), Failure::Refused, LOG_ERROR,
                   "%s is the open archive: a copy needs another file", out.c_str());
        return attempt(false);
    }
    // A packed copy packs the file at Path(); an unpacked one copies that file.
    return form == CopyForm::Packed ? PackFile(doc, path, out)
                                    : attempt(CopyArchiveFile(doc.Disk(), path, out, &doc.Log()));
}

VerifyReport Verify(Document& doc, const std::string& shownPath) {
    CBigFile& big = EngineOf(doc);
    CLogTarget* log = &doc.Log();
    VerifyReport report;
    // A journal left alone (its line said so at the open) keeps the archive
    // from being edited.
    report.problems = big.JournalLeftAlone().empty() ? 0 : 1;
    report.problems += ReportOverlaps(big.Entries(), log);
    std::vector<uint8_t> data;
    report.entries = big.Entries().size();
    // Only EntryProblem's true results raise the count; the warnings it logs do not.
    for (size_t i = 0; i < report.entries; ++i) {
        if (EntryProblem(big, i, data, log)) ++report.problems;
    }
    LogMessage(log, LOG_INFO, "Verified %s: %zu entries, %d problems", shownPath.c_str(),
               report.entries, report.problems);
    return report;
}

bool WouldBeReadOnly(const Document& doc, const std::string& path) {
    BinaryFile probe;
    // True when the file can't be opened "r+b", or when the document's own open left a journal
    // alone.
    return !probe.Open(doc.Disk(), path, "r+b") || !doc.JournalLeftAlone().empty();
}
