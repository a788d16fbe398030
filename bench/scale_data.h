#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the scale benchmark works on: archives shaped like game archives
// (nested folders joined with backslashes, names of 20 to 80 characters,
// mostly small entries with a few of some megabytes, a quarter of the
// compressible ones stored as 10FB streams) and loose files to import, all
// from fixed seeds.

struct ScaleArchive {
    std::string path;
    size_t entries = 0;
    int64_t fileBytes = 0;
    int64_t unpackedBytes = 0;  // what an export of everything writes
    int64_t largestEntry = 0;   // unpacked
    int64_t directoryBytes = 0;
    size_t compressedEntries = 0;
    int64_t compressedUnpackedBytes = 0;  // what the 10FB entries unpack to
};

// The generated data the entries are cut from: text, records, pixels and
// noise, 8 MiB each. Built once; every archive and file draws on it.
class ScalePools {
public:
    ScalePools();
    // `size` bytes of the given kind (0 text, 1 records, 2 pixels, 3 noise),
    // starting at a place the generator picks.
    void Fill(int kind, uint64_t start, size_t size, std::vector<uint8_t>& out) const;

private:
    std::vector<std::vector<uint8_t>> pools;
};

// Writes an archive of `count` entries to `path`, one entry at a time, so
// that the writer never holds more than the largest entry.
// `compressedPercent` of the entries that compress are stored as 10FB.
ScaleArchive WriteScaleArchive(const ScalePools& pools, const std::string& path, size_t count,
                               uint64_t seed, int compressedPercent = 25);

// Writes an archive of entries with these names, each `size` bytes of text.
ScaleArchive WriteNamedArchive(const ScalePools& pools, const std::string& path,
                               const std::vector<std::string>& names, size_t size, uint64_t seed);

// Writes `count` files below `folder` (in a few subfolders) with sizes of
// the same spread as the entries; gives their total size.
int64_t WriteScaleFiles(const ScalePools& pools, const std::string& folder, size_t count,
                        uint64_t seed);

// Writes an archive of about `bytes` bytes (below the 15 MB limit of packing)
// and replaces it with its 10FB stream, as packed archives are stored; the
// unpacked archive stays beside it as `path` + ".plain".
ScaleArchive WritePackedArchive(const ScalePools& pools, const std::string& path, int64_t bytes);

// Writes an archive of `count` small entries (100 to 620 bytes of text,
// records and pixels) named as a game's textures, 1,000 to a folder:
// "Data\Art\Textures\groupNNN\tex_NNNNNN.tga".
ScaleArchive WriteGameFolders(const ScalePools& pools, const std::string& path, size_t count);

// Writes `count` files of 100 to 620 bytes below `folder`, 1,000 to a
// subfolder; gives their total size.
int64_t WriteSmallFiles(const ScalePools& pools, const std::string& folder, size_t count);
