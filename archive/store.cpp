#include "archive/store.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "archive/big_format.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

namespace {

using Slot = BinaryFile::LockSlot;

// A journal is at most the old contents of a 2 GB archive with a header per
// page; anything larger is no journal of ours.
constexpr int64_t kMaxJournalLength = 2 * bigformat::kMaxFileLength + (int64_t{1} << 24);

// A journal opened where it lies: only a regular file of our own, never
// through a link or from a FIFO, and no larger than a journal can be. Its
// pages are read from the file as they are needed.
class JournalFile {
public:
    enum class Opened { Yes, Missing, NotOwn, Failed };
    Opened Open(fileio::Env& env, const std::string& name) {
        const fileio::Kind kind = fileio::KindOf(env, name);
        if (kind == fileio::Kind::Missing) return Opened::Missing;
        if (kind != fileio::Kind::File) return Opened::NotOwn;
        if (!file.OpenOwn(env, name, "rb")) {
            // A second name, say.
            return fileio::KindOf(env, name) == fileio::Kind::Missing ? Opened::Missing
                                                                      : Opened::NotOwn;
        }
        source.size = file.Size();
        if (source.size < 0) return Opened::Failed;
        if (source.size > kMaxJournalLength) return Opened::NotOwn;
        source.read = [this](int64_t at, uint8_t* out, size_t n) {
            return file.ReadAt(at, out, n);
        };
        return Opened::Yes;
    }
    journal::Source source;

private:
    BinaryFile file;
};

// The file a name stands for, links followed: its journal and the files that
// replace it lie beside it, whatever name reaches it.
std::string Resolved(const std::string& name) {
    const std::string resolved = fileio::RealPath(name);
    return resolved.empty() ? name : resolved;
}

uint32_t ChecksumOf(BinaryFile& f) {
    std::vector<uint8_t> block(1 << 16);
    uint32_t crc = 0;
    if (!f.Seek(0)) return 0;
    for (size_t got; (got = f.ReadSome(block.data(), block.size())) > 0;)
        crc = journal::Crc32(block.data(), got, crc);
    return crc;
}

// Names in a journal: a file beside the archive by its name alone, one of
// our temporary files by its full path (journal.h, Accepts).
std::string ForJournal(fileio::Env& env, const std::string& archive, const std::string& name) {
    if (name.empty() || IsTempFileName(name, "big")) return name;
    // However the name reached the folder ("~a.big", "./~a.big", a path
    // through a link), beside the archive is by name alone.
    const std::string folder = fileio::ParentOf(fileio::AbsolutePath(name));
    if (fileio::SameFile(env, folder, fileio::ParentOf(archive))) return fileio::NameOf(name);
    return name;
}

std::string FromJournal(const std::string& archive, const std::string& name) {
    if (name.empty() || !IsBareName(name)) return name;
    return fileio::Join(fileio::ParentOf(archive), name);
}

// A name a journal may act on holds a regular file of ours, or nothing.
bool FileOrNothing(fileio::Env& env, const std::string& name) {
    const fileio::Kind kind = fileio::KindOf(env, name);
    return name.empty() || kind == fileio::Kind::Missing || kind == fileio::Kind::File;
}

}  // namespace

ArchiveStore::Opened ArchiveStore::Open(const std::string& name, Access access,
                                        std::chrono::milliseconds wait, Role as) {
    Close();
    lockWait = wait;
    refused = false;
    role = as;
    Become(State::Opening);
    if (!OpenLocked(name, access, wait)) {
        // Nothing to open, but maybe what a killed program's CreateWith left.
        if (!refused && fileio::KindOf(*env, name) == fileio::Kind::Missing)
            ClearUnfinishedCreate(name);
        const bool said = refused;
        Reset();
        return said ? Opened::Refused : Opened::Failed;
    }
    path = name;
    committedLength = length = file.Length();
    if (length < 0) {
        Reset();
        return Opened::Failed;
    }
    if (!leftAlone.empty())
        LogMessage(log, LOG_WARNING,
                   "%s was left alone: this program did not write it. %s is opened read-only",
                   leftAlone.c_str(), name.c_str());
    return state == State::Editing ? Opened::Editing : Opened::Reading;
}

void ArchiveStore::ReportLeftAlone() const {
    LogFailure(log, Failure::Refused, LOG_ERROR,
               "Can't change %s: this program did not write %s. Remove that file to edit the "
               "archive",
               path.c_str(), leftAlone.c_str());
}

bool ArchiveStore::OpenFile(BinaryFile& f, const std::string& name, const char* mode) const {
    return role == Role::WorkingCopy ? f.OpenOwn(*env, name, mode) : f.Open(*env, name, mode);
}

bool ArchiveStore::OpenLocked(const std::string& name, Access access,
                              std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    realPath = Resolved(name);
    auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };
    // A journal, or the replacement of one that a killed program left.
    auto journalThere = [&] {
        return fileio::KindOf(*env, JournalPath()) != fileio::Kind::Missing ||
               fileio::KindOf(*env, JournalPath() + "-new") != fileio::Kind::Missing;
    };
    bool toldWaiting = false;
    bool triedRecovery = false;  // a reader tries once: a failure is said once
    bool editing = false;        // holds the writer lock
    auto opened = [&] {
        Become(editing ? State::Editing : State::Reading);
        return true;
    };
    // Each turn opens what the name stands for now: a program that held the
    // lock may have put a new file in its place.
    for (int turn = 0; turn < 1000; ++turn) {
        editing = inUseElsewhere = false;
        const bool writable = access != Access::Read && OpenFile(file, name, "r+b");
        if (!writable && !OpenFile(file, name, "rb")) return false;
        if (writable) {
            bool locked = file.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive);
            if (!locked && access == Access::Edit && left().count() > 0) {
                if (!toldWaiting)
                    LogMessage(log, LOG_WARNING, "Waiting for another program to finish with %s",
                               name.c_str());
                toldWaiting = true;
                locked = file.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive, left());
            }
            if (!locked && access == Access::Edit) {
                LogFailure(log, Failure::Locked, LOG_ERROR,
                           "%s is in use by another program and can't be changed now",
                           name.c_str());
                refused = true;
                file.Close();
                return false;
            }
            if (locked && !file.IsFileAt(name)) continue;
            editing = locked;
            inUseElsewhere = !locked;
        }
        path = name;
        if (editing && journalThere()) {
            switch (Recover(file)) {
                case Recovered::Done:
                    break;
                case Recovered::InFlight:
                    file.Close();
                    // Its name holds the new file once the rename is done.
                    if (left().count() > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        continue;
                    }
                    LogFailure(log, Failure::Locked, LOG_ERROR,
                               "%s is in use by another program and can't be changed now",
                               name.c_str());
                    refused = true;
                    return false;
                case Recovered::Failed:
                    file.Close();
                    refused = true;
                    return false;
                case Recovered::LeftAlone:
                    if (access == Access::Edit) {
                        ReportLeftAlone();
                        file.Close();
                        refused = true;
                        return false;
                    }
                    // Read as it is; other programs may still edit it.
                    file.Unlock(Slot::kWriterSlot);
                    editing = false;
                    break;
            }
        }
        if (editing) return opened();
        // A reader finishes a killed writer's work when no writer is alive,
        // and otherwise waits for the commit in flight.
        if (!triedRecovery && leftAlone.empty() && journalThere()) {
            triedRecovery = true;
            BinaryFile writer;
            if (OpenFile(writer, name, "r+b") &&
                writer.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive) &&
                writer.IsFileAt(name)) {
                Recover(writer);
            }
        }
        if (!file.Lock(Slot::kDataSlot, fileio::LockKind::Shared, left())) break;
        if (!file.IsFileAt(name)) continue;
        if (!leftAlone.empty()) return opened();
        // Only a rollback journal makes the archive's bytes unsafe to read.
        Journal j;
        const Found found = Inspect(file.Size(), j);
        if (found == Found::Foreign) leftAlone = JournalPath();
        if (found != Found::Ours || j.kind != Journal::Kind::Rollback) return opened();
        file.Unlock(Slot::kDataSlot);
        if (left().count() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    LogFailure(log, Failure::Locked, LOG_ERROR,
               "%s is being changed by another program and can't be read now", name.c_str());
    refused = true;
    file.Close();
    return false;
}

ArchiveStore::Found ArchiveStore::Inspect(int64_t archiveLength, Journal& j) {
    JournalFile in;
    switch (in.Open(*env, JournalPath())) {
        case JournalFile::Opened::Missing:
            return Found::None;
        case JournalFile::Opened::NotOwn:
            return Found::Foreign;
        case JournalFile::Opened::Failed:
            return Found::Unreadable;
        case JournalFile::Opened::Yes:
            break;
    }
    int64_t pagesAt = 0;
    switch (journal::DecodeHeader(in.source, j, pagesAt)) {
        case journal::Header::Unfinished:
            return Found::Unfinished;
        case journal::Header::Foreign:
            return Found::Foreign;
        case journal::Header::Valid:
            break;
    }
    if (!journal::Accepts(j, in.source, pagesAt, realPath, archiveLength,
                          role == Role::WorkingCopy))
        return Found::Foreign;
    j.newFile = FromJournal(realPath, j.newFile);
    j.workingCopy = FromJournal(realPath, j.workingCopy);
    return FileOrNothing(*env, j.newFile) && FileOrNothing(*env, j.workingCopy) ? Found::Ours
                                                                                : Found::Foreign;
}

ArchiveStore::Recovered ArchiveStore::Recover(BinaryFile& target) {
    const std::string journalPath = JournalPath();
    // A replacement journal that never took the old one's place; only a file
    // of ours goes.
    const std::string replacement = journalPath + "-new";
    Journal j;
    const Found found = Inspect(target.Size(), j);
    if (found == Found::Foreign || !FileOrNothing(*env, replacement)) {
        leftAlone = found == Found::Foreign ? journalPath : replacement;
        return Recovered::LeftAlone;
    }
    if (found == Found::Unreadable) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", journalPath.c_str());
        return Recovered::Failed;
    }
    if (fileio::KindOf(*env, replacement) == fileio::Kind::File) fileio::Remove(*env, replacement);
    if (found == Found::None) return Recovered::Done;
    // A new file that its program still holds is a replacement in flight,
    // not a killed one: on Windows the old file is closed before the rename.
    if (found == Found::Ours && !j.newFile.empty()) {
        BinaryFile newFile;
        if (newFile.OpenOwn(*env, j.newFile, "r+b") &&
            !newFile.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive))
            return Recovered::InFlight;
    }
    if (found == Found::Unfinished) {
        // Cut short before it was complete: the archive was not touched yet.
        if (!RemoveJournal()) return Recovered::Failed;
        LogMessage(log, LOG_WARNING, "Removed the unfinished journal of %s; the archive was intact",
                   path.c_str());
        return Recovered::Done;
    }
    if (!target.Lock(Slot::kDataSlot, fileio::LockKind::Exclusive, lockWait)) {
        LogFailure(log, Failure::Locked, LOG_ERROR,
                   "%s is being read by another program and can't be restored now", path.c_str());
        return Recovered::Failed;
    }
    bool ok = true;
    switch (j.kind) {
        case Journal::Kind::Rollback: {
            // Closed before its removal: Windows removes no open file.
            JournalFile in;
            ok = in.Open(*env, journalPath) == JournalFile::Opened::Yes &&
                 RollBack(target, in.source);
        }
            ok = ok && RemoveJournal();
            if (ok)
                LogMessage(log, LOG_WARNING,
                           "%s was restored to its state before an edit that did not finish",
                           path.c_str());
            break;
        case Journal::Kind::Replace:
            if (fileio::Exists(*env, j.newFile)) ok = fileio::Remove(*env, j.newFile);
            ok = ok && RemoveJournal();
            if (ok)
                LogMessage(log, LOG_WARNING,
                           "Removed %s, left by a replacement of %s that did not finish",
                           j.newFile.c_str(), path.c_str());
            break;
        case Journal::Kind::Packed: {
            // The new packed file reached its place when it is gone from its
            // own name and the packed file holds its bytes.
            bool packedBack = false;
            if (!j.newFile.empty()) {
                if (fileio::Exists(*env, j.newFile))
                    ok = fileio::Remove(*env, j.newFile);
                else
                    packedBack = ChecksumOf(target) == j.newFileChecksum;
            }
            ok = ok && FinishCopy(j, packedBack);
            ok = ok && RemoveJournal();
            break;
        }
    }
    target.Unlock(Slot::kDataSlot);
    if (!ok) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't restore %s from %s", path.c_str(),
                   journalPath.c_str());
        return Recovered::Failed;
    }
    return Recovered::Done;
}

bool ArchiveStore::FinishCopy(const Journal& j, bool packedBack) {
    const bool there = fileio::Exists(*env, j.workingCopy);
    // A copy in the temporary folder is ours only when it is the very file
    // the journal's program made there: its name alone is a guess away.
    if (IsTempFileName(j.workingCopy, "big")) {
        fileio::FileId id;
        const bool made = (j.copyDevice != 0 || j.copyNode != 0) &&
                          fileio::IdentityOf(*env, j.workingCopy, id) &&
                          id.device == j.copyDevice && id.node == j.copyNode;
        if (!made) {
            if (there)
                LogMessage(log, LOG_WARNING, "%s was left alone: it may not be the copy of %s",
                           j.workingCopy.c_str(), path.c_str());
            return true;
        }
    }
    if (j.dirty && !packedBack) {
        if (!there) return true;
        ArchiveStore copy(log, *env);  // finishes the copy's own journal
        copy.Open(j.workingCopy, Access::Edit, std::chrono::milliseconds(0), Role::WorkingCopy);
        copy.Close();
        LogMessage(log, LOG_WARNING,
                   "%s holds changes to %s that were never packed back; it was kept",
                   j.workingCopy.c_str(), path.c_str());
        return true;
    }
    // No committed change in it, or all of them packed back: the copy and
    // whatever its own commits left beside it go unread, whatever state a
    // cut left them in.
    const std::string copyJournal = journal::PathFor(j.workingCopy);
    for (const std::string& name : {copyJournal + "-new", copyJournal, j.workingCopy}) {
        if (fileio::KindOf(*env, name) == fileio::Kind::File && !fileio::Remove(*env, name))
            return false;
    }
    return true;
}

bool ArchiveStore::RollBack(BinaryFile& target, const journal::Source& in) {
    Journal j;
    int64_t pagesAt = 0;
    if (journal::DecodeHeader(in, j, pagesAt) != journal::Header::Valid) return false;
    std::vector<uint8_t> piece;
    bool ok = true;
    const bool read = journal::WalkPages(in, pagesAt, [&](int64_t offset, int64_t at, uint32_t n) {
        for (uint32_t done = 0; ok && done < n;) {
            const size_t take = std::min<size_t>(size_t{1} << 20, n - done);
            piece.resize(take);
            ok = in.read(at + done, piece.data(), take) && target.Seek(offset + done) &&
                 target.Write(piece.data(), take);
            done += static_cast<uint32_t>(take);
        }
        return ok;
    });
    return read && ok && target.Truncate(j.length) && target.Sync();
}

bool ArchiveStore::Read(int64_t offset, uint8_t* bytes, size_t n) {
    CheckState();
    if (n == 0) return true;
    const int64_t end = offset + static_cast<int64_t>(n);
    if (!file.IsOpen() || offset < 0 || end > length) return false;
    // A reader that lets writers commit reads what they wrote since.
    if (Holding() == State::Following) file.DropReadBuffer();
    const size_t fromFile =
        static_cast<size_t>(std::clamp<int64_t>(committedLength - offset, 0, n));
    if (fromFile > 0 && !file.ReadAt(offset, bytes, fromFile)) return false;
    std::fill(bytes + fromFile, bytes + n, uint8_t{0});
    auto it = dirty.upper_bound(offset);
    if (it != dirty.begin()) --it;
    for (; it != dirty.end() && it->first < end; ++it) {
        const int64_t from = std::max(offset, it->first);
        const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
        if (from < to)
            std::memcpy(bytes + (from - offset), it->second.data() + (from - it->first),
                        static_cast<size_t>(to - from));
    }
    return true;
}

bool ArchiveStore::Write(int64_t offset, const uint8_t* bytes, size_t n) {
    CheckState();
    if (!IsEditing() || offset < 0) return false;
    if (n == 0) return true;
    const int64_t end = offset + static_cast<int64_t>(n);
    auto rangeEnd = [](const auto& it) {
        return it->first + static_cast<int64_t>(it->second.size());
    };
    // The first range that overlaps or touches the write.
    auto it = dirty.upper_bound(offset);
    // Appends that don't fit where a range has room start a range of their
    // own: a vector grown by doubling would hold up to twice what it keeps.
    // Small ranges still grow: copying them costs little.
    constexpr size_t kSmallRange = size_t{64} << 10;
    constexpr size_t kLargeWrite = size_t{1} << 20;
    constexpr size_t kAppendRoom = size_t{4} << 20;
    const bool appendsToLarge = [&] {
        if (it == dirty.begin() || rangeEnd(std::prev(it)) != offset) return false;
        const std::vector<uint8_t>& range = std::prev(it)->second;
        return range.size() >= kSmallRange && range.size() + n > range.capacity() &&
               (it == dirty.end() || it->first > end);
    }();
    if (!appendsToLarge && it != dirty.begin() && rangeEnd(std::prev(it)) >= offset) --it;
    try {
        if (it == dirty.end() || it->first > end) {
            // A range that starts at the end of the file takes the appends
            // that follow: room for them at once spares copies as it grows.
            // A large write keeps a range of its own size.
            std::vector<uint8_t> range;
            if (offset >= length) range.reserve(n >= kLargeWrite ? n : kAppendRoom);
            range.assign(bytes, bytes + n);
            dirty.emplace(offset, std::move(range));
            pendingBytes += n;
        } else {
            // Grow that range in place (appends stay amortised linear), take
            // in the ranges the write reaches, then copy the write over.
            // Every allocation happens before anything changes, so a failure
            // leaves the pending writes as they were.
            const int64_t begin = std::min(offset, it->first);
            auto last = it;
            while (std::next(last) != dirty.end() && std::next(last)->first <= end) ++last;
            const int64_t newEnd = std::max(end, rangeEnd(last));
            const size_t before = it->second.size();
            std::vector<uint8_t> grown;
            std::vector<uint8_t>* merged = &it->second;
            if (offset < it->first) {
                grown.assign(static_cast<size_t>(newEnd - begin), 0);
                std::memcpy(grown.data() + (it->first - begin), it->second.data(), before);
                merged = &grown;
            } else {
                // Grows geometrically, and leaves the range as it was when it throws.
                it->second.resize(static_cast<size_t>(newEnd - begin));  // zeros for gaps
            }
            size_t taken = before;
            for (auto next = std::next(it); next != dirty.end() && next->first <= end;) {
                std::memcpy(merged->data() + (next->first - begin), next->second.data(),
                            next->second.size());
                taken += next->second.size();
                next = dirty.erase(next);
            }
            std::memcpy(merged->data() + (offset - begin), bytes, n);
            pendingBytes += merged->size() - taken;
            if (merged == &grown) {
                dirty.erase(it);
                dirty.emplace(begin, std::move(grown));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    length = std::max(length, end);
    return true;
}

bool ArchiveStore::Commit() {
    CheckState();
    if (dirty.empty()) return true;
    if (!IsEditing()) return false;
    // A commit that could neither finish nor be undone left its journal: only
    // the next open may roll it back, and no other commit may replace it.
    if (journalStands) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't save the changes to %s", path.c_str());
        return false;
    }
    Journal j;
    j.length = committedLength;
    std::vector<uint8_t> bytes;
    // Only the blocks that differ from what the file holds are journaled and
    // written: a directory rewritten for one new record changes its header
    // and its end, not the megabytes between. Ranges that lie close together
    // (entries compressed in place, by the thousand) are read at once, and
    // written as one piece with the old bytes between them: a read and a
    // write for each of them cost more than the rest of the commit.
    constexpr int64_t kGap = 4096;
    constexpr int64_t kGroupBytes = int64_t{1} << 20;
    struct Piece {
        int64_t at;
        size_t from;  // in `staged`
        size_t n;
    };
    std::vector<Piece> changed;
    std::vector<uint8_t> staged;
    std::vector<uint8_t> old;  // the file's bytes from `oldAt`
    int64_t oldAt = 0;
    // Queues bytes for `at`, joined to the piece before when the bytes
    // between are old ones at hand.
    auto stage = [&](int64_t at, const uint8_t* p, size_t n) {
        if (!changed.empty()) {
            Piece& last = changed.back();
            const int64_t lastEnd = last.at + static_cast<int64_t>(last.n);
            const int64_t gap = at - lastEnd;
            if (gap >= 0 && gap <= kGap && lastEnd >= oldAt &&
                at <= oldAt + static_cast<int64_t>(old.size())) {
                const uint8_t* between = old.data() + (lastEnd - oldAt);
                staged.insert(staged.end(), between, between + gap);
                staged.insert(staged.end(), p, p + n);
                last.n += static_cast<size_t>(gap) + n;
                return;
            }
        }
        changed.push_back({at, staged.size(), n});
        staged.insert(staged.end(), p, p + n);
    };
    bool read = true;
    try {
        bytes = journal::Encode(j);
        // Room for every page at once: a grown buffer would be copied and
        // zeroed again and again.
        size_t room = bytes.size();
        for (const auto& [at, data] : dirty)
            if (at < committedLength) room += data.size() + 16;
        bytes.reserve(room);
        auto rangeEnd = [](const auto& it) {
            return it->first + static_cast<int64_t>(it->second.size());
        };
        for (auto it = dirty.begin(); it != dirty.end() && read;) {
            auto last = it;
            int64_t groupEnd = rangeEnd(it);
            for (auto next = std::next(last);
                 next != dirty.end() && next->first - groupEnd <= kGap &&
                 rangeEnd(next) - it->first <= kGroupBytes;
                 next = std::next(last)) {
                last = next;
                groupEnd = std::max(groupEnd, rangeEnd(next));
            }
            oldAt = it->first;
            old.resize(static_cast<size_t>(
                std::max<int64_t>(0, std::min(groupEnd, committedLength) - oldAt)));
            read = old.empty() || file.ReadAt(oldAt, old.data(), old.size());
            for (const auto end = std::next(last); read && it != end; ++it) {
                const auto& [at, data] = *it;
                const size_t inFile = static_cast<size_t>(std::clamp<int64_t>(
                    committedLength - at, 0, static_cast<int64_t>(data.size())));
                const uint8_t* was = old.data() + (at - oldAt);
                constexpr size_t kBlock = 4096;
                for (size_t from = 0; from < inFile;) {
                    size_t to = from;
                    while (to < inFile) {
                        const size_t n = std::min(kBlock, inFile - to);
                        if (std::memcmp(was + to, data.data() + to, n) == 0) break;
                        to += n;
                    }
                    if (to > from) {
                        journal::EncodePage(at + static_cast<int64_t>(from), was + from, to - from,
                                            bytes);
                        stage(at + static_cast<int64_t>(from), data.data() + from, to - from);
                        from = to;
                    } else {
                        from += std::min(kBlock, inFile - from);
                    }
                }
                // Past the committed end everything is new and needs no old bytes.
                if (inFile < data.size())
                    stage(at + static_cast<int64_t>(inFile), data.data() + inFile,
                          data.size() - inFile);
            }
        }
    } catch (const std::bad_alloc&) {
        read = false;
    }
    if (!read) {
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't read %s", path.c_str());
        return false;
    }
    auto done = [&] {
        dirty.clear();
        pendingBytes = 0;
        committedLength = length;
        return true;
    };
    if (changed.empty()) return done();
    if (beforeFirstCommit && !firstCommitDone) {
        if (!beforeFirstCommit()) return false;
        firstCommitDone = true;
    }
    Become(State::Committing);
    if (!LockData()) {
        Become(State::Editing);
        return false;
    }
    if (!WriteJournal(bytes)) {
        file.Unlock(Slot::kDataSlot);
        Become(State::Editing);
        return false;
    }
    bool written = true;
    for (const Piece& piece : changed) {
        written = file.Seek(piece.at) && file.Write(staged.data() + piece.from, piece.n);
        if (!written) break;
    }
    written = written && file.Sync();
    // A commit stands once its journal is gone.
    if (!written || !RemoveJournal()) {
        // Put the committed state back; when even that fails the journal
        // stays for the next open.
        // The old bytes are in the journal just written.
        if (RollBack(file, journal::Source::Of(bytes)) && RemoveJournal()) {
            file.DropReadBuffer();
        } else {
            journalStands = true;
        }
        file.Unlock(Slot::kDataSlot);
        Become(State::Editing);
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't save the changes to %s", path.c_str());
        return false;
    }
    file.Unlock(Slot::kDataSlot);
    Become(State::Editing);
    return done();
}

bool ArchiveStore::LockData() {
    if (file.Lock(Slot::kDataSlot, fileio::LockKind::Exclusive, lockWait)) return true;
    LogFailure(log, Failure::Locked, LOG_ERROR,
               "%s is being read by another program and can't be changed now", path.c_str());
    return false;
}

bool ArchiveStore::WouldAccept(const std::vector<uint8_t>& bytes) const {
    const journal::Source in = journal::Source::Of(bytes);
    Journal j;
    int64_t pagesAt = 0;
    return journal::DecodeHeader(in, j, pagesAt) == journal::Header::Valid &&
           journal::Accepts(j, in, pagesAt, realPath, committedLength, role == Role::WorkingCopy);
}

bool ArchiveStore::WriteJournal(const std::vector<uint8_t>& bytes) {
    const std::string journalPath = JournalPath();
    // A journal the next open would refuse strands the archive read-only
    // until the user removes it by hand: none is ever written. Builds with
    // tests stop at once, so that the test at hand names the writer.
    if (!WouldAccept(bytes)) {
#ifdef ARKVUE_STRICT_CHECKS
        std::fprintf(stderr, "A journal for %s that its next open would refuse\n",
                     realPath.c_str());
        std::abort();
#endif
        LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", journalPath.c_str());
        return false;
    }
    // A journal that stands already is replaced in one rename: rewritten in
    // place, a kill could leave neither the old one nor the new.
    const bool replacing = fileio::KindOf(*env, journalPath) != fileio::Kind::Missing;
    const std::string written = replacing ? journalPath + "-new" : journalPath;
    // A replacement a killed program left is ours to drop; anything else
    // under the name makes the create fail.
    if (replacing && fileio::KindOf(*env, written) == fileio::Kind::File)
        fileio::Remove(*env, written);
    BinaryFile out;
    // Its name is made durable once its bytes are: by the rename, or a sync.
    const bool created =
        out.Create(*env, written, fileio::PermissionsOf(*env, realPath), fileio::Durable::No);
    const bool ok = created && out.Write(bytes.data(), bytes.size()) && out.Sync() && out.Close() &&
                    (replacing ? fileio::Rename(*env, written, journalPath, lockWait)
                               : fileio::SyncFolderOf(*env, journalPath));
    if (ok) return true;
    out.Close();
    if (created && replacing) fileio::Remove(*env, written);
    LogFailure(log, Failure::Io, LOG_ERROR, "Can't write %s", journalPath.c_str());
    return false;
}

bool ArchiveStore::RemoveJournal() {
    const std::string journalPath = JournalPath();
    // Made durable: a journal that came back after a power cut would undo a
    // commit that was reported done.
    if (fileio::Remove(*env, journalPath)) return true;
    // Gone, but maybe not durably yet: the removal's sync may have failed.
    if (!fileio::Exists(*env, journalPath)) return fileio::SyncFolderOf(*env, journalPath);
    // An empty journal does not check out, which is as good as none.
    BinaryFile emptied;
    return emptied.OpenOwn(*env, journalPath, "r+b") && emptied.Truncate(0) && emptied.Sync();
}

bool ArchiveStore::WriteIntent(Journal intent) {
    CheckState();
    intent.newFile = ForJournal(*env, realPath, intent.newFile);
    intent.workingCopy = ForJournal(*env, realPath, intent.workingCopy);
    return WriteJournal(journal::Encode(intent));
}

bool ArchiveStore::RemoveIntent() {
    CheckState();
    return RemoveJournal();
}

ArchiveStore::Replaced ArchiveStore::ReplaceWith(const std::function<bool(BinaryFile&)>& write,
                                                 Journal intent, std::string& newFile,
                                                 const std::function<void()>& afterRename) {
    CheckState();
    dirty.clear();
    pendingBytes = 0;
    length = committedLength;
    newFile = realPath;
    // A file opened for reading only because it may not be written is still
    // replaced: nobody edits it, and the new one can be written.
    if (inUseElsewhere || !MakeWorkingCopyName(*env, newFile)) return Replaced::NoName;
    replacedFrom = state;
    Become(State::Replacing);
    intent.newFile = newFile;
    if (!WriteIntent(intent)) {
        Become(replacedFrom);
        return Replaced::CantCreate;
    }
    BinaryFile out;
    const int permissions = fileio::PermissionsOf(*env, realPath);
    // The rename makes its name durable.
    if (!out.Create(*env, newFile, permissions, fileio::Durable::No)) {
        RemoveJournal();
        Become(replacedFrom);
        return Replaced::CantCreate;
    }
    auto abandon = [&](Replaced why) {
        out.Close();
        fileio::Remove(*env, newFile);
        RemoveJournal();
        // The old file stays as it was, unless it was closed for the rename.
        if (file.IsOpen())
            Become(replacedFrom);
        else
            Reset();
        return why;
    };
    // Nobody else knows the new file yet; its lock is the archive's from the
    // rename on.
    // It takes the archive's place, and its mode with it.
    if (!out.Lock(Slot::kWriterSlot, fileio::LockKind::Exclusive) || !write(out) || !out.Sync() ||
        !out.SetPermissions(permissions))
        return abandon(Replaced::CantWrite);
    // Some systems (Windows) rename over no file that is open, ours
    // included: the new file's lock keeps other writers out meanwhile (see
    // Recover).
    if (!fileio::CanReplaceOpenFiles()) file.Close();
    if (!fileio::Rename(*env, newFile, realPath, lockWait)) return abandon(Replaced::CantRename);
    file = std::move(out);
    committedLength = length = file.Length();
    Become(State::Editing);
    if (afterRename) afterRename();
    RemoveJournal();
    return Replaced::Done;
}

void ArchiveStore::Close() {
    CheckState();
    Reset();
}

void ArchiveStore::StopBlockingWriters() {
    CheckState();
    file.Unlock(Slot::kDataSlot);
    if (state == State::Reading) Become(State::Following);
}

void ArchiveStore::Discard() {
    CheckState();
    dirty.clear();
    pendingBytes = 0;
    length = committedLength;
}

void ArchiveStore::Reset() {
    file.Close();
    path.clear();
    realPath.clear();
    leftAlone.clear();
    journalStands = false;
    inUseElsewhere = false;
    committedLength = length = 0;
    dirty.clear();
    pendingBytes = 0;
    beforeFirstCommit = nullptr;
    firstCommitDone = false;
    Become(State::Closed);
}

bool ArchiveStore::CanBecome(State to) const {
    switch (to) {
        case State::Closed:
            // Closing, or a failure that lets go of the file; never halfway
            // through a commit.
            return state != State::Committing;
        case State::Opening:
        case State::Creating:
            return state == State::Closed;
        case State::Reading:
        case State::Following:
            if (state == State::Replacing) return to == replacedFrom;
            return to == State::Reading ? state == State::Opening : state == State::Reading;
        case State::Editing:
            return state == State::Opening || state == State::Committing ||
                   state == State::Replacing;
        case State::Committing:
            return state == State::Editing;
        case State::Replacing:
            return state == State::Reading || state == State::Following || state == State::Editing;
    }
    return false;
}

void ArchiveStore::Become(State to) {
    assert(CanBecome(to));
    state = to;
    CheckState();
}

void ArchiveStore::CheckState() const {
#ifndef NDEBUG
    const bool nothingPending = dirty.empty() && pendingBytes == 0 && length == committedLength;
    // Pending bytes lie below the length, and are counted.
    assert(dirty.empty() == (pendingBytes == 0));
    assert(length >= committedLength);
    assert(dirty.empty() ||
           dirty.rbegin()->first + static_cast<int64_t>(dirty.rbegin()->second.size()) <= length);
    // Facts that only some states have.
    assert(!inUseElsewhere || state == State::Opening || state == State::Reading ||
           state == State::Following);
    assert(!journalStands || IsEditing());
    switch (state) {
        case State::Closed:
            assert(!file.IsOpen());
            assert(path.empty() && realPath.empty() && leftAlone.empty());
            assert(nothingPending && length == 0);
            break;
        case State::Opening:
        case State::Creating:
            assert(nothingPending);
            assert(state == State::Opening || !file.IsOpen());
            break;
        case State::Reading:
        case State::Following:
            assert(file.IsOpen() && !path.empty());
            assert(nothingPending);
            break;
        case State::Editing:
            assert(file.IsOpen() && !path.empty());
            break;
        case State::Committing:
            assert(file.IsOpen() && !path.empty());
            assert(!dirty.empty());
            break;
        case State::Replacing:
            assert(!path.empty() && !realPath.empty());
            assert(nothingPending);
            assert(replacedFrom == State::Reading || replacedFrom == State::Following ||
                   replacedFrom == State::Editing);
            break;
    }
#endif
}
