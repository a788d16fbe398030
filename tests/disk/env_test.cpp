#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "disk/file_io.h"
#include "disk/held_folder.h"
#include "tests/support/fault_env.h"
#include "tests/support/memory_env.h"
#include "tests/support/temp_dir.h"

// The Envs the door runs on: the in-memory one answers the door's calls as
// the system does, and the engine runs on it, also under the fault wrapper.

namespace {

using Data = std::vector<uint8_t>;

// What a run of door calls saw and left: each call's answer, then each
// file's bytes and each folder's listing.
struct Calls {
    std::vector<std::string> answers;
    std::map<std::string, Data> files;
};

const char* const kNames[] = {"a", "b", "sub/c", "sub/d", "deep/x/e"};

// The same random calls through the door below `root`, on whatever Env is
// in place.
Calls DoorCalls(const std::string& root, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&] { return fileio::Join(root, kNames[rng() % std::size(kNames)]); };
    Calls run;
    fileio::CreateFolders(fileio::DefaultEnv(), fileio::Join(root, "sub"));
    for (int step = 0; step < 60; ++step) {
        const std::string path = pick(), other = pick();
        Data bytes(rng() % 300);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        std::string answer;
        switch (rng() % 8) {
            case 0: {
                BinaryFile f;
                const bool made = f.Create(fileio::DefaultEnv(), path, 0644);
                answer = "create " + std::to_string(made) +
                         std::to_string(made && f.Write(bytes.data(), bytes.size()) && f.Close());
                break;
            }
            case 1: {
                BinaryFile f;
                const bool opened = f.Open(fileio::DefaultEnv(), path, "r+b");
                const int64_t at = opened ? f.Length() / 2 : 0;
                answer = "patch " + std::to_string(opened) +
                         std::to_string(opened && f.Seek(at) &&
                                        f.Write(bytes.data(), bytes.size()) && f.Sync());
                break;
            }
            case 2:
                answer =
                    "rename " + std::to_string(fileio::Rename(fileio::DefaultEnv(), path, other));
                break;
            case 3:
                answer = "remove " + std::to_string(fileio::Remove(fileio::DefaultEnv(), path));
                break;
            case 4:
                answer = "folders " + std::to_string(fileio::CreateFolders(fileio::DefaultEnv(),
                                                                           fileio::ParentOf(path)));
                break;
            case 5: {
                Data read;
                const bool whole = fileio::ReadWholeFile(fileio::DefaultEnv(), path, read);
                answer =
                    "read " + std::to_string(whole) + " " + std::to_string(read.size()) + " " +
                    std::to_string(fileio::SizeOf(fileio::DefaultEnv(), path)) + " " +
                    std::to_string(static_cast<int>(fileio::KindOf(fileio::DefaultEnv(), path)));
                break;
            }
            case 6: {
                BinaryFile f;
                const bool opened = f.OpenOwn(fileio::DefaultEnv(), path, "r+b");
                answer = "own " + std::to_string(opened) +
                         std::to_string(opened && f.Truncate(static_cast<int64_t>(bytes.size())));
                break;
            }
            default: {
                fileio::HeldFolder held;
                const auto reached =
                    held.Open(fileio::DefaultEnv(), root, {"deep", "x"}, fileio::Make::Missing);
                BinaryFile f;
                const bool made = f.CreateIn(held, "e", 0644);
                const bool renamed = held.Rename("e", "f", fileio::Durable::Yes);
                answer = "held " + std::to_string(static_cast<int>(reached)) +
                         std::to_string(made) + std::to_string(renamed);
                break;
            }
        }
        run.answers.push_back(answer);
    }
    for (const char* folder : {"", "sub", "deep", "deep/x"}) {
        std::vector<fileio::FolderEntry> entries;
        fileio::ListFolderKinds(fileio::DefaultEnv(), fileio::Join(root, folder), entries);
        for (const auto& e : entries) {
            const std::string name = std::string(folder) + "/" + e.name;
            if (e.kind == fileio::Kind::File)
                fileio::ReadWholeFile(fileio::DefaultEnv(), fileio::Join(root, name),
                                      run.files[name]);
            else
                run.files[name + "/"];
        }
    }
    return run;
}

TEST(MemoryEnvTest, AnswersTheDoorAsTheSystemDoes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const Calls onDisk = DoorCalls(dir.File("root"), seed);
        fileio::MemoryEnv memory;
        Calls inMemory;
        {
            fileio::ScopedEnv use(memory);
            inMemory = DoorCalls("/work/root", seed);
        }
        EXPECT_EQ(inMemory.answers, onDisk.answers);
        EXPECT_EQ(inMemory.files, onDisk.files);
    }
}

// An archive made, edited and read again without a disk.
Data Entries(CBigFile& big) {
    Data all;
    for (int i = 0; i < big.EntryCount(); ++i) {
        Data data;
        EXPECT_TRUE(big.ReadEntryContents(i, data));
        const std::string& name = big.EntryAt(i).name;
        all.insert(all.end(), name.begin(), name.end());
        all.insert(all.end(), data.begin(), data.end());
    }
    return all;
}

bool WriteFile(const std::string& path, const std::string& text,
               fileio::Env& env = fileio::DefaultEnv()) {
    BinaryFile f;
    return f.Create(env, path, 0644) && f.Write(text.data(), text.size()) && f.Close();
}

// Two engines, each handed an Env of its own, at once: each works on its
// own files alone, and neither the process's default Env nor the disk
// sees any of it.
TEST(MemoryEnvTest, TheEngineRunsOnTheEnvItIsGiven) {
    fileio::MemoryEnv memories[2];
    std::unique_ptr<CBigFile> engines[2];
    for (int k = 0; k < 2; ++k) {
        fileio::Env& env = memories[k];
        ASSERT_TRUE(fileio::CreateFolders(env, "/mods"));
        ASSERT_TRUE(WriteFile("/mods/units.ini", std::string(5000, 'u' + k), env));
        ASSERT_TRUE(WriteFile("/mods/readme.txt", "hello", env));
        engines[k] = std::make_unique<CBigFile>(env);
    }
    Data before[2];
    for (int k = 0; k < 2; ++k) {
        CBigFile& big = *engines[k];
        ASSERT_TRUE(big.Create("/mods/mod.big"));
        ASSERT_TRUE(big.ImportFile("Data\\units.ini", "/mods/units.ini", true));
        if (k == 0) {
            ASSERT_TRUE(big.ImportFile("readme.txt", "/mods/readme.txt", false));
        }
    }
    for (int k = 0; k < 2; ++k) {
        CBigFile& big = *engines[k];
        if (k == 0) {
            ASSERT_TRUE(big.RenameEntry(big.GetEntry("readme.txt"), "Docs\\readme.txt"));
        }
        ASSERT_TRUE(big.Commit());
        before[k] = Entries(big);
        ASSERT_TRUE(big.Export("Data\\units.ini", "/mods/out.ini"));
        engines[k].reset();
    }
    EXPECT_NE(before[0], before[1]);
    for (int k = 0; k < 2; ++k) {
        CBigFile again(memories[k]);
        ASSERT_TRUE(again.Open("/mods/mod.big"));
        EXPECT_EQ(Entries(again), before[k]);
        EXPECT_EQ(again.EntryAt(again.GetEntry("Data\\units.ini")).unpackedSize, 5000);
        again.Close();
        Data exported;
        ASSERT_TRUE(memories[k].Contents("/mods/out.ini", exported));
        EXPECT_EQ(exported, Data(5000, static_cast<uint8_t>('u' + k)));
        // Nothing of the work is left beside the archive.
        EXPECT_EQ(memories[k].Names(),
                  (std::vector<std::string>{"/mods/", "/mods/mod.big", "/mods/out.ini",
                                            "/mods/readme.txt", "/mods/units.ini"}));
    }
    EXPECT_FALSE(fileio::Exists(fileio::DefaultEnv(), "/mods/mod.big"));
}

// The archive's entries before and after an edit; with a cut armed the
// edit may stop anywhere.
struct Edit {
    Data before, after;
    bool done = false;
};

Edit Prepare(fileio::Env& env) {
    fileio::ScopedEnv use(env);
    Edit edit;
    EXPECT_TRUE(fileio::CreateFolders(fileio::DefaultEnv(), "/m"));
    EXPECT_TRUE(WriteFile("/m/a.txt", std::string(3000, 'a')));
    EXPECT_TRUE(WriteFile("/m/b.txt", "bbbb"));
    CBigFile big;
    EXPECT_TRUE(big.Create("/m/x.big"));
    EXPECT_TRUE(big.ImportFile("a.txt", "/m/a.txt", false));
    EXPECT_TRUE(big.Commit());
    edit.before = Entries(big);
    return edit;
}

// Edits, then rebuilds alone: a rebuild after edits leaves the archive
// marked changed, and the close's header update then moves the first entry.
void RunEdit(fileio::Env& env, Edit& edit) {
    fileio::ScopedEnv use(env);
    CBigFile edited, rebuilt;
    edit.done = edited.Open("/m/x.big") && edited.ImportFile("b.txt", "/m/b.txt", true) &&
                edited.CompressEntry("a.txt") && edited.Commit();
    edited.Close();
    edit.done = edit.done && rebuilt.Open("/m/x.big") && rebuilt.Rebuild();
}

// The entries as the next open finds them; `frees` gets the bytes a
// rebuild would free.
Data Reopened(int64_t& frees) {
    CBigFile big;
    EXPECT_TRUE(big.Open("/m/x.big"));
    frees = big.FileSize() - big.RebuiltLength();
    return Entries(big);
}

// A power cut at each change of an edit, on the memory Env through a fault
// Env of its own: the archive opens afterwards with its entries as they
// were before the edit or as the edit leaves them.
TEST(MemoryEnvTest, APowerCutInMemoryLosesNothing) {
    fileio::MemoryEnv plain;
    Edit whole = Prepare(plain);
    RunEdit(plain, whole);
    ASSERT_TRUE(whole.done);
    {
        fileio::ScopedEnv use(plain);
        int64_t frees = -1;
        whole.after = Reopened(frees);
        ASSERT_EQ(frees, 0);
    }
    ASSERT_NE(whole.after, whole.before);
    // Seed 0 drops all that was not durable, another a part chosen by it.
    for (const unsigned seed : {0u, 7u}) {
        for (int cut = 1;; ++cut) {
            SCOPED_TRACE(testing::Message() << "cut " << cut << ", seed " << seed);
            fileio::MemoryEnv memory;
            fileio::FaultEnv faults(memory);
            Edit edit = Prepare(faults);
            faults.PowerCutAtNth(cut, seed + static_cast<unsigned>(cut) * (seed != 0));
            RunEdit(faults, edit);
            const bool reached = faults.ChangingCallCount() >= cut;
            faults.Clear();
            fileio::ScopedEnv use(faults);
            int64_t frees = -1;
            const Data now = Reopened(frees);
            EXPECT_TRUE(now == edit.before || now == whole.after);
            // A rebuild that said it was done stays done.
            if (edit.done) {
                EXPECT_EQ(frees, 0);
            }
            if (!reached) {
                EXPECT_TRUE(edit.done);
                EXPECT_EQ(now, whole.after);
                break;
            }
        }
    }
}

}  // namespace
