#pragma once

#include "archive/big_file.h"

// Reaches into the engine object where a test needs a state that only later
// operations produce.
struct CBigFileTestPeer {
    static void MarkModified(CBigFile& big) { big.MarkChanged(); }
    // Makes long batches commit after every `bytes` of pending writes.
    static void SetStepBytes(CBigFile& big, size_t bytes) { big.stepBytes = bytes; }
    // A directory set without a file, for the placement rule alone.
    static void SetLayout(CBigFile& big, std::vector<BigEntry> entries, int32_t fileSize) {
        big.directory.Load(std::move(entries));
        big.fileSize = fileSize;
    }
    // Directory changes one entry at a time, as the editing operations make them.
    static void AppendEntry(CBigFile& big) { big.directory.Append(""); }
    static void DropLastEntry(CBigFile& big) { big.directory.PopBack(); }
    static void SetExtent(CBigFile& big, size_t index, int64_t offset, int64_t size) {
        big.directory.SetExtent(index, offset, size);
    }
    static void SetFileSize(CBigFile& big, int32_t fileSize) { big.fileSize = fileSize; }
    // Sends the next lookups and placements the plain way, as if the
    // directory had changed in a way the indexes do not follow.
    static void ForgetIndexes(CBigFile& big) { big.directory.ForgetIndexes(); }
    // Every directory rewrite encodes each record it writes, rather than
    // copying the records that a rename or deletion only shifted.
    static void EncodeEveryRecord(CBigFile& big) { big.directory.SetCopyIntactRecords(false); }
    static int64_t ChoosePlace(const CBigFile& big, size_t index, int64_t size) {
        return big.directory.Place(index, size, big.fileSize);
    }
};
