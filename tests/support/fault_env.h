#pragma once

// An Env that wraps another to fail chosen calls, to simulate the program
// being killed, and to simulate a power cut: it remembers what is not
// durable yet so that a cut can drop it. Test programs that link it get one
// wrapping the system's Env, put in place before main; the functions below
// drive that one.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/env.h"

namespace fileio {

enum class Op { Open, Seek, Tell, Read, Write, Flush, Close, Remove, Rename, Sync, Truncate };

// Makes `times` calls of `op`, from the nth on (1 = the next one), fail as
// the disk would; the hook then disarms itself.
void FailNth(Op op, int n, int times = 1);
void ClearFaults();
// Calls of `op` since the last ClearFaults; lets a test walk a fault through
// every call an operation makes.
int CallCount(Op op);

// Simulates the program being killed at the nth call that changes the disk
// (an Open that creates or empties a file, Write, Flush, Sync, Truncate,
// Rename, Remove): that call and every later one fails without effect, and
// data written but not yet flushed are dropped at Close, as a kill drops
// them. ClearFaults brings the program back.
void CrashAtNth(int n);
// The same kill as a power cut as well: at that call, what was not durable
// is dropped. With seed 0 all of it: the bytes written to each file since
// its last sync, and the creates, renames and removals in each folder since
// that folder's last sync. Another seed drops a part of them chosen by it:
// writes torn at 4 KB pages, folder changes in any order, except that one
// that needs an earlier change of the same name goes with it.
void PowerCutAtNth(int n, unsigned seed = 0);
// Calls that change the disk since the last ClearFaults.
int ChangingCallCount();

// Every file created from RecordCreations on, as the system was asked to
// create it; ClearFaults clears and stops it.
void RecordCreations();
const std::vector<Creation>& Creations();

// Changes only the calls that can fail or that change the disk; the rest go
// straight through to the wrapped Env.
class FaultEnv final : public EnvWrapper {
public:
    explicit FaultEnv(Env& wrapped);
    ~FaultEnv() override;

    void FailNth(Op op, int n, int times);
    void Clear();
    int CallCount(Op op);
    void CrashAtNth(int n);
    void PowerCutAtNth(int n, unsigned seed);
    int ChangingCallCount();
    void RecordCreations();
    const std::vector<Creation>& Creations();

    std::unique_ptr<File> Open(const std::string& path, const char* mode, OpenAs how,
                               int permissions, Creation& asked) override;
    bool Rename(const std::string& from, const std::string& to,
                std::chrono::milliseconds wait) override;
    bool Remove(const std::string& path) override;
    bool SyncFolder(const std::string& folder) override;
    bool SyncHeldFolder(FolderHandle folder, const std::string& joined) override;
    std::unique_ptr<File> CreateIn(FolderHandle folder, const std::string& name,
                                   const std::string& joined, int permissions,
                                   Creation& asked) override;
    bool RenameIn(FolderHandle folder, const std::string& from, const std::string& to,
                  const std::string& joinedFrom, const std::string& joinedTo) override;
    bool RemoveIn(FolderHandle folder, const std::string& name, const std::string& joined) override;

    // The model's state and its hooks (fault_env.cpp); public for the
    // files it hands out.
    struct Model;

private:
    std::unique_ptr<File> Wrap(std::unique_ptr<File> file, const std::string& path);

    std::unique_ptr<Model> model;
};

// Puts `env` in place for the scope, and the Env that was there back after.
class ScopedEnv {
public:
    explicit ScopedEnv(Env& env) : before(&DefaultEnv()) { UseEnv(&env); }
    ~ScopedEnv() { UseEnv(before); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    Env* before;
};

}  // namespace fileio
