#pragma once

// A folder below one the user chose, reached without following a link: the
// one walk that extraction, export and the files written ahead of them go
// through, so that nothing prepared in the folder (a link, a FIFO, a file
// where a folder goes) can send a write elsewhere. Each part is opened
// relative to the part above it and held open while it is used; files are
// created and renamed relative to the held folder. The Env sees every call
// with the joined path too, as the door's other calls.

#include <string>
#include <vector>

#include "disk/file_io.h"

namespace fileio {

class HeldFolder {
public:
    // How the walk ended: at the folder, or at the part `Stop()` names.
    enum class Reached { Folder, Missing, Link, NotFolder, Failed };

    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    ~HeldFolder();

    // Opens `root` as the user named it (links followed; "" is the current
    // folder), then each of `parts` below it without following a link; with
    // Make::Missing what is missing is made, the root as named. Empty and "."
    // parts stay where they are.
    // The walk and every later call go through `env`.
    Reached Open(Env& env, const std::string& root, const std::vector<std::string>& parts,
                 Make make);
    bool IsOpen() const { return reached == Reached::Folder; }
    Reached Result() const { return reached; }
    // The path of the part where the walk stopped (a link, a file), or of
    // the folder once open.
    const std::string& Stop() const { return path; }
    const std::string& Path() const { return path; }
    // `name` in this folder, as a path.
    std::string PathOf(const std::string& name) const;
    // The parts it was opened with, for reuse by the next item.
    const std::vector<std::string>& Parts() const { return parts; }

    // What `name` in the folder holds, without following a link; a folder
    // for "" and ".".
    Kind KindOf(const std::string& name) const;
    // As fileio::Rename and fileio::Remove, both names in this folder.
    bool Rename(const std::string& from, const std::string& to, Durable durable) const;
    bool Remove(const std::string& name, Durable durable) const;
    // Makes a create, rename or removal in the folder durable.
    bool Sync() const;
    // True when both hold one folder.
    bool SameAs(const HeldFolder& other) const;

private:
    friend class ::BinaryFile;
    void Close();

    Reached reached = Reached::Failed;
    std::string path;
    std::vector<std::string> parts;
    // From the root down: on Windows the folders above are what keep the
    // joined path reaching this one.
    std::vector<FolderHandle> chain;
    Env* env = nullptr;  // the Env `chain` was opened through
};

}  // namespace fileio
