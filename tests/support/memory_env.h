#pragma once

// An Env whose files and folders live in memory, for tests that need some
// file to exist but no disk: every path is a name in one tree rooted at "/"
// (a relative path starts there too). It keeps what a POSIX system keeps
// for the door's calls: exclusive creation, second names, one-byte locks
// per open file, renames that replace a file in one step. It has no links
// to follow and nothing to sync; its clock moves only when a caller sleeps.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/env.h"

namespace fileio {

class MemoryEnv final : public Env {
public:
    MemoryEnv();
    ~MemoryEnv() override;

    // The bytes of the file `path`, or false when there is none.
    bool Contents(const std::string& path, std::vector<uint8_t>& bytes);
    // Every name there is, folders with a trailing '/', in order.
    std::vector<std::string> Names();

    std::unique_ptr<File> Open(const std::string& path, const char* mode, OpenAs how,
                               int permissions, Creation& asked) override;
    bool Rename(const std::string& from, const std::string& to,
                std::chrono::milliseconds wait) override;
    bool Remove(const std::string& path) override;
    bool Link(const std::string& from, const std::string& to) override;
    bool SyncFolder(const std::string& folder) override;
    bool Exists(const std::string& path) override;
    Kind KindOf(const std::string& path) override;
    int64_t SizeOf(const std::string& path) override;
    bool IsFolder(const std::string& path) override;
    int Permissions(const std::string& path) override;
    bool Identity(const std::string& path, FileId& id) override;
    bool SameFile(const std::string& a, const std::string& b) override;
    bool CreateFolders(const std::string& path) override;
    bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) override;
    bool ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries) override;
    bool MakeUniqueFile(const std::string& start, std::string& out) override;
    bool MakePrivateFolder(const std::string& start, std::string& out) override;
    FolderHandle OpenFolder(const std::string& path) override;
    Step OpenPart(FolderHandle folder, const std::string& part, const std::string& joined,
                  Make make, FolderHandle& out) override;
    void CloseFolder(FolderHandle folder) override;
    bool SyncHeldFolder(FolderHandle folder, const std::string& joined) override;
    bool SameFolder(FolderHandle a, FolderHandle b) override;
    Kind KindIn(FolderHandle folder, const std::string& name, const std::string& joined) override;
    std::unique_ptr<File> CreateIn(FolderHandle folder, const std::string& name,
                                   const std::string& joined, int permissions,
                                   Creation& asked) override;
    bool RenameIn(FolderHandle folder, const std::string& from, const std::string& to,
                  const std::string& joinedFrom, const std::string& joinedTo) override;
    bool RemoveIn(FolderHandle folder, const std::string& name, const std::string& joined) override;
    std::chrono::steady_clock::time_point Now() override;
    void SleepFor(std::chrono::milliseconds wait) override;

    struct Data;  // a file's bytes and locks, shared by its names and handles

private:
    struct Node {
        bool folder = false;
        std::shared_ptr<Data> data;  // files only
    };
    // The key of a path: absolute, '/' separated, "." and ".." resolved.
    static std::string Key(const std::string& path);
    Node* Find(const std::string& key);
    bool ParentIsFolder(const std::string& key);
    bool IsEmptyFolder(const std::string& key);

    std::recursive_mutex mutex;
    std::map<std::string, Node> nodes;
    std::map<FolderHandle, std::string> held;
    FolderHandle nextHandle = 1;
    uint64_t nextNode = 1;
    uint64_t made = 0;
    std::chrono::steady_clock::time_point clock;
};

}  // namespace fileio
