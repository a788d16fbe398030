#pragma once

// What differs between POSIX systems and Windows, behind one set of calls:
// system_posix.cpp and system_windows.cpp each implement all of them, and
// only the build chooses between the two. The system's Env (system_env.cpp)
// is made of these calls and of folders.cpp's.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "disk/env.h"
#include "disk/file_io.h"

namespace fileio::system {

// How a stream is opened: a stdio mode, a new file, or a file of our own.
enum class How { Mode, CreateNew, Own };

// Opens `path` as a stdio stream in binary `mode`. `size` gets the file's
// length where the open learns it, else -1. Mode "rb" and "r+b" open
// regular files alone, never waiting on a FIFO or a device. `asked` gets
// what the system is asked to create, if anything.
std::FILE* OpenStream(const std::string& path, const char* mode, How how, int permissions,
                      int64_t& size, Creation& asked);

int Seek(std::FILE* f, int64_t offset, int whence);
// Reads exactly n bytes at `offset`; false on an error or the file's end
// before them. Where the system reads at a place in one call, the stream's
// own position and buffer stay as they were.
bool ReadAt(std::FILE* f, int64_t offset, void* buffer, size_t n);
int64_t Tell(std::FILE* f);
// The length the system records for a regular file; `regular` false for a
// pipe or a device, which have none.
int64_t RecordedSize(std::FILE* f, bool& regular);
bool SetPermissions(std::FILE* f, int permissions);
bool Sync(std::FILE* f);
// Starts writing the file's data to the disk without waiting; where the
// system has no such call, nothing.
void StartWriteBack(std::FILE* f);
bool Truncate(std::FILE* f, int64_t length);
// Drops what stdio holds for the stream unwritten, as a killed program
// loses it.
void DropBuffered(std::FILE* f);

// Advisory one-byte locks at `at`; `busy` tells a lock another holds from
// a failure.
bool Lock(std::FILE* f, int64_t at, bool exclusive, bool& busy);
void Unlock(std::FILE* f, int64_t at);
bool IsFileAt(std::FILE* f, const std::string& path);

bool Rename(const std::string& from, const std::string& to, std::chrono::milliseconds wait);
bool Remove(const std::string& path);
// A second name for the file `from` (for the power-cut model's stash).
bool Link(const std::string& from, const std::string& to);
bool SyncFolder(const std::string& folder);
int Permissions(const std::string& path);
// The device and the file number of what `path` names, not following a link.
bool Identity(const std::string& path, uint64_t& device, uint64_t& node);
// Creates a new empty file whose name is `start` and what the system makes
// unique; its path goes to `out`.
bool MakeUniqueFile(const std::string& start, std::string& out);
// Creates a new folder, readable by its owner alone where the system has
// modes, whose path starts with `start`.
bool MakePrivateFolder(const std::string& start, std::string& out);
// True when `made` (what follows the start) has the shape MakeUniqueFile gives.
bool IsUniqueSuffix(const std::string& made);
// The length of a name part as the system counts it (UTF-16 units on
// Windows, bytes elsewhere).
size_t NameUnits(const std::string& part);
// True for a link std::filesystem does not see as one: on Windows a
// symbolic link or a junction (MinGW's std::filesystem follows both);
// elsewhere always false, without asking the system.
bool IsUnseenLink(const std::string& path);

bool CanReplaceOpenFiles();

// What std::filesystem answers alike on every system (folders.cpp).
bool Exists(const std::string& path);
Kind KindOf(const std::string& path);
int64_t SizeOf(const std::string& path);
bool IsFolder(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);
bool CreateFolders(const std::string& path);
bool ListFolder(const std::string& folder, std::vector<FolderItem>& items);
bool ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries);
bool HasWindowsNames();
std::string NameKey(const std::string& path);

// Folders held open: a descriptor, or a Windows handle.
using Folder = FolderHandle;
// Opens `path` as a folder as the user named it, links followed.
Folder OpenFolder(const std::string& path);
// Opens `part` of `folder` (whose path is `joined`) without following a link;
// with `create` a missing part is made first.
Step OpenPart(Folder folder, const std::string& part, const std::string& joined, bool create,
              Folder& out);
void CloseFolder(Folder folder);
bool SyncHeldFolder(Folder folder);
// True when both handles hold one folder.
bool SameFolder(Folder a, Folder b);
// What `name` in `folder` holds, seen without following a link.
Kind KindIn(Folder folder, const std::string& name, const std::string& joined);
// Creates the new file `name` in `folder` (whose path is `joined`), failing
// when anything has the name, a link included.
std::FILE* CreateIn(Folder folder, const std::string& name, const std::string& joined,
                    int permissions, int64_t& size, Creation& asked);
bool RenameIn(Folder folder, const std::string& from, const std::string& to,
              const std::string& joinedFrom, const std::string& joinedTo);
bool RemoveIn(Folder folder, const std::string& name, const std::string& joined);

}  // namespace fileio::system
