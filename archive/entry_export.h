#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/directory.h"
#include "disk/held_folder.h"
#include "log/result.h"

class CBigFile;

// Exporting one entry to a file, in steps: Read takes the entry's stored
// bytes without a line (on the engine's thread); Prepare unpacks them and
// Stage writes them to a working copy beside the file they are for (on any
// thread, touching nothing but this object and that new file); Apply, at the
// export's turn on the engine's thread, checks what an export always checks
// and then only renames the working copy into place. Apply alone does all of
// it, which is what ExportEntryIn runs; after the other steps it writes the
// same lines and the same file.
class EntryExport {
public:
    EntryExport(CBigFile& big, int index);

    // False (and nothing held) when the entry can't be read now.
    bool Read();
    void Prepare();
    // Where Stage may write: the file `file` in `folder`, whose path the
    // export's lines name `destination`. A turn that goes elsewhere writes
    // its own file.
    void AimAt(std::shared_ptr<const fileio::HeldFolder> folder, std::string file,
               std::string destination);
    // Writes the working copy, under a name `usable` accepts; nothing
    // written when a step fails, and Apply writes the file itself.
    void Stage(const std::function<bool(const std::string&)>& usable);
    // Removes a working copy that no turn took; the batch calls it once
    // the export's turn is over.
    void Release();
    int64_t Holds() const { return static_cast<int64_t>(data.size()); }
    int64_t Footprint() const;

    // Exports to the file `file` in `folder`, which a walk below the folder
    // the user chose reached, or where it stopped, which is this export's
    // failure; `destination` is the path the lines name.
    Result Apply(const fileio::HeldFolder& folder, const std::string& file,
                 const std::string& destination);

private:
    // Written ahead of this turn, when it was, in the folder this turn
    // reached: that file holds what this turn would write, and only its
    // rename is left. When that fails, the turn writes the file itself and
    // says what fails.
    bool UseStaged(const fileio::HeldFolder& folder, const std::string& file,
                   const std::string& destination);
    // The entry's bytes as the file gets them: from Read and Prepare, or
    // read and unpacked now; false, with its line, when that fails.
    bool TakeContents(const BigEntry& entry, std::vector<uint8_t>& bytes);

    CBigFile* big;
    int index;
    bool read = false;      // `data` holds the entry's stored bytes...
    bool stream = false;    // ...of an entry stored as a 10FB stream...
    bool prepared = false;  // ...unpacked by Prepare when they were one...
    bool unpacked = false;  // ...which it could
    std::vector<uint8_t> data;
    std::shared_ptr<const fileio::HeldFolder> aimFolder;
    std::string aimFile, aimDestination;
    std::string staged;  // the working copy's name in `aimFolder`
};
