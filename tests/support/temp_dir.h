#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_path.h"
#include "paths/name_text.h"

// A fresh folder below the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return root; }
    // A path inside the folder, as the engine takes it: UTF-8, with the
    // system's own separators.
    std::string File(const std::string& name) const {
        return PathToUtf8((root / PathFromUtf8(name)).make_preferred());
    }

private:
    std::filesystem::path root;
};

// The same absolute path, walked by Windows past its 260 characters too.
std::filesystem::path WithoutLengthLimit(const std::filesystem::path& absolute);

// Paths in UTF-8, as the engine's.
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& text);
