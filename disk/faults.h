#pragma once

// The door's test machinery, kept apart from the calls it watches: the fault
// hook, the kill simulation, and the power-cut model that remembers what is
// not durable yet so that a simulated cut can drop it.

#include <cstdint>
#include <cstdio>
#include <string>

#include "disk/file_io.h"

namespace fileio::faults {

// True when this call is to fail. `changes` marks a call that changes the
// disk, which counts towards a simulated kill (and cut).
bool Injected(Op op, bool changes = false);
// The simulated kill has happened: nothing more reaches the disk.
bool Crashed();
void RecordCreation(const std::string& path, bool exclusive, bool followsLink, int permissions);

// The power-cut model's view of the changes, told before each is made while
// a cut is armed. Paths are as the door was given them.
bool Watching();
// Bytes of `path` are about to change (its old bytes are kept until the
// file is synced).
void BeforeWrite(const std::string& path);
void FileSynced(const std::string& path);
void Created(const std::string& path);
// Before the rename or removal; false when the model can't keep what it
// would need to take the change back (the call then fails).
bool BeforeRename(const std::string& from, const std::string& to);
bool BeforeRemove(const std::string& path);
// After the rename: carries the paths of open files and of kept bytes along,
// or forgets the change when nothing was renamed.
void Renamed(const std::string& from, const std::string& to, bool done);
void FolderSynced(const std::string& folder);

// Open files by path, so that a rename carries their path along.
void Opened(std::string* path);
void Closed(std::string* path);

}  // namespace fileio::faults
