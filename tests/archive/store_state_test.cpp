#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>

#include "archive/store.h"
#include "disk/file_io.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// Random sequences of opens (each access), writes, commits (some with the
// archive's writes failing), discards, replacements and closes, beside a
// second store that edits, commits or reads the same archive; after every
// step the store's answers must match a small model of what it is doing. In
// debug builds the store checks its own state at every call besides.

namespace {

using Data = std::vector<uint8_t>;
using Access = ArchiveStore::Access;
using Replaced = ArchiveStore::Replaced;
constexpr std::chrono::milliseconds kNoWait{0};

enum class Phase { Closed, Reading, Following, Editing };
enum class Holds { Nothing, Writer, Reader };
// The other program's turn opens it to edit or read, or closes it.
enum Op {
    kOpen,
    kWrite,
    kCommit,
    kFaultyCommit,
    kDiscard,
    kReplace,
    kClose,
    kStopBlocking,
    kOtherTurn,
    kOtherCommit
};

struct Model {
    Phase phase = Phase::Closed;
    bool inUseElsewhere = false;
    bool stranded = false;  // a failed commit's journal stood: commits refused
    bool journal = false;   // and stands still, until an open or a replacement
    Data committed, current;
    std::vector<bool> dirty;
    Holds other = Holds::Nothing;
    bool otherOnName = false;  // the other's file is still the archive's

    bool OtherHolds(Holds h) const { return other == h && otherOnName; }
    size_t Pending() const {
        return static_cast<size_t>(std::count(dirty.begin(), dirty.end(), true));
    }
    void Drop() {
        current = committed;
        dirty.assign(current.size(), false);
    }
    // Whether a commit journals old bytes, which only a rollback puts back.
    bool Overwrites() const {
        for (size_t i = 0; i < committed.size() && i < current.size(); ++i)
            if (dirty[i] && current[i] != committed[i]) return true;
        return false;
    }
};

class StoreStateTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(StoreStateTest, AnswersMatchTheModel) {
    std::mt19937 rng(GetParam());
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto bytes = [&](size_t n) {
        Data d(n);
        for (uint8_t& b : d) b = static_cast<uint8_t>(below(4));  // often equal to the old
        return d;
    };
    TempDir dir;
    const std::string path = dir.File("a.big");
    Model m;
    m.committed = BuildArchive({{"one", bytes(30)}, {"two", bytes(50)}});
    WriteBytes(path, m.committed);
    m.Drop();
    LogRecorder log, otherLog;
    ArchiveStore store(&log, fileio::DefaultEnv()), other(&otherLog, fileio::DefaultEnv());

    for (int step = 0; step < 300; ++step) {
        // Opens, writes and the other program's turns more often than closes.
        static constexpr Op kOps[] = {
            kOpen,  kOpen,         kOpen,      kWrite,        kWrite,       kWrite,
            kWrite, kCommit,       kCommit,    kFaultyCommit, kDiscard,     kReplace,
            kClose, kStopBlocking, kOtherTurn, kOtherTurn,    kOtherCommit, kOtherCommit};
        const Op op = kOps[below(static_cast<int>(std::size(kOps)))];
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
            case kOpen: {
                const Access access = static_cast<Access>(below(3));
                const auto opened = store.Open(path, access, kNoWait);
                m.Drop();
                m.stranded = m.journal = m.inUseElsewhere = false;
                m.phase = Phase::Editing;
                if (access == Access::Read) {
                    m.phase = Phase::Reading;
                } else if (m.OtherHolds(Holds::Writer)) {
                    m.phase = access == Access::Edit ? Phase::Closed : Phase::Reading;
                    m.inUseElsewhere = access == Access::EditOrRead;
                }
                const auto expected = m.phase == Phase::Closed    ? ArchiveStore::Opened::Refused
                                      : m.phase == Phase::Editing ? ArchiveStore::Opened::Editing
                                                                  : ArchiveStore::Opened::Reading;
                EXPECT_EQ(opened, expected);
                break;
            }
            case kWrite: {
                const size_t at =
                    static_cast<size_t>(below(static_cast<int>(m.current.size()) + 8));
                const Data d = bytes(1 + static_cast<size_t>(below(40)));
                const bool editing = m.phase == Phase::Editing;
                EXPECT_EQ(store.Write(static_cast<int64_t>(at), d.data(), d.size()), editing);
                if (!editing) break;
                if (at + d.size() > m.current.size()) {
                    m.current.resize(at + d.size());
                    m.dirty.resize(at + d.size());
                }
                std::copy(d.begin(), d.end(), m.current.begin() + static_cast<ptrdiff_t>(at));
                std::fill_n(m.dirty.begin() + static_cast<ptrdiff_t>(at), d.size(), true);
                break;
            }
            case kCommit:
            case kFaultyCommit: {
                // With every write after the journal's failing, a commit that
                // overwrites bytes can't roll back, and its journal stands.
                const bool faulty = op == kFaultyCommit;
                if (faulty) fileio::FailNth(fileio::Op::Write, 2, 1000);
                // Writes that change nothing commit without a word to the disk.
                bool ok = m.Pending() == 0 ||
                          (!m.stranded &&
                           (m.current == m.committed || (!faulty && !m.OtherHolds(Holds::Reader))));
                EXPECT_EQ(store.Commit(), ok);
                fileio::ClearFaults();
                if (ok) {
                    m.committed = m.current;
                    m.dirty.assign(m.current.size(), false);
                } else if (faulty && !m.stranded && !m.OtherHolds(Holds::Reader)) {
                    m.stranded = m.journal = m.Overwrites();
                }
                break;
            }
            case kDiscard:
                store.Discard();
                m.Drop();
                break;
            case kReplace: {
                // Windows renames over no file another program holds open;
                // the window's and the command line's tests cover that refusal.
                if (!fileio::CanReplaceOpenFiles() && m.otherOnName) break;
                const Data next = bytes(20 + static_cast<size_t>(below(200)));
                const bool writes = below(4) != 0;
                std::string newFile;
                Journal intent;
                intent.kind = Journal::Kind::Replace;
                const Replaced got = store.ReplaceWith(
                    [&](BinaryFile& out) { return writes && out.Write(next.data(), next.size()); },
                    intent, newFile);
                m.Drop();
                Replaced expected = writes ? Replaced::Done : Replaced::CantWrite;
                if (m.phase == Phase::Closed || m.inUseElsewhere)
                    expected = Replaced::NoName;
                else
                    m.journal = false;  // replaced by the replacement's own
                EXPECT_EQ(got, expected);
                if (got == Replaced::Done) {
                    m.phase = Phase::Editing;
                    m.committed = next;
                    m.Drop();
                    m.otherOnName = false;
                }
                break;
            }
            case kClose:
                store.Close();
                m.phase = Phase::Closed;
                m.inUseElsewhere = m.stranded = false;
                m.Drop();
                break;
            case kStopBlocking:
                store.StopBlockingWriters();
                if (m.phase == Phase::Reading) m.phase = Phase::Following;
                break;
            case kOtherTurn:
                if (m.other != Holds::Nothing) {
                    other.Close();
                    m.other = Holds::Nothing;
                } else if (below(2) == 0) {
                    const bool editing =
                        other.Open(path, Access::Edit, kNoWait) == ArchiveStore::Opened::Editing;
                    EXPECT_EQ(editing, m.phase != Phase::Editing);
                    if (editing) m.other = Holds::Writer;
                } else {
                    // A reader waits for a commit in flight: a journal that stands looks so.
                    const bool reading =
                        other.Open(path, Access::Read, kNoWait) == ArchiveStore::Opened::Reading;
                    EXPECT_EQ(reading, !(m.journal && m.phase == Phase::Editing));
                    if (reading) m.other = Holds::Reader;
                }
                m.otherOnName = m.other != Holds::Nothing;
                if (m.otherOnName) m.journal = false;  // finished by the other's open
                break;
            case kOtherCommit: {
                // The other program changes a byte: only a reader that holds
                // writers back keeps it from committing.
                if (!m.OtherHolds(Holds::Writer)) break;
                const int64_t at = below(static_cast<int>(m.committed.size()));
                const uint8_t b = static_cast<uint8_t>(0x80 + below(0x80));
                const bool ok = m.phase != Phase::Reading;
                EXPECT_TRUE(other.Write(at, &b, 1));
                EXPECT_EQ(other.Commit(), ok);
                other.Discard();
                if (ok)
                    m.committed[static_cast<size_t>(at)] = m.current[static_cast<size_t>(at)] = b;
            }
        }
        ASSERT_EQ(store.IsOpen(), m.phase != Phase::Closed);
        ASSERT_EQ(store.IsEditing(), m.phase == Phase::Editing);
        ASSERT_EQ(store.IsInUseElsewhere(), m.inUseElsewhere);
        ASSERT_EQ(ReadBytes(path), m.committed);
        if (m.phase == Phase::Closed) continue;
        ASSERT_EQ(store.PendingBytes(), m.Pending());
        ASSERT_EQ(store.Length(), static_cast<int64_t>(m.current.size()));
        Data seen(m.current.size());
        ASSERT_TRUE(store.Read(0, seen.data(), seen.size()));
        ASSERT_EQ(seen, m.current);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreStateTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
