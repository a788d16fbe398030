#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The data the codec benchmark measures: sets generated from fixed seeds, so
// every run and every machine sees the same bytes, plus files the user names.

struct DataSet {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string source;  // for sets of real files: which files, for the table's notes
};

// Size of each generated set (8 MiB).
inline constexpr size_t kGeneratedSetSize = size_t{8} << 20;

// Game configuration text: [sections] and Object ... End blocks with keys,
// numbers, paths and comments.
DataSet MakeIniText();
// Fixed-layout 64-byte little-endian records: ids, positions, small counters,
// names.
DataSet MakeRecords();
// Uncompressed 32-bit BGRA pixels (as in a TGA): gradients, smooth value
// noise, shapes, a little grain.
DataSet MakePixels();
// Uniformly random bytes that no codec can shrink.
DataSet MakeIncompressible();

// Up to kGeneratedSetSize bytes of real files on this machine: C headers
// from /usr/include, and the shared libraries the benchmark itself runs
// with. Empty where there are none.
DataSet MakeSystemHeaders();
DataSet MakeLoadedLibraries();

// Reads the whole file at `path` into `set` (named after the file); false
// with `error` set when it cannot be read.
bool LoadFile(const std::string& path, DataSet& set, std::string& error);

// Cuts `bytes` into consecutive pieces of at most `chunkSize` bytes; the
// pieces point into `bytes`.
std::vector<std::span<const uint8_t>> SplitChunks(const std::vector<uint8_t>& bytes,
                                                  size_t chunkSize);
