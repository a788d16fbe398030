#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds BIG archive bytes from code, laid out as the engine writes them:
// header, records, three zero bytes, padding to 16, then each entry's data
// in directory order. Tests change the bytes afterwards to make damage.
struct BuildEntry {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> BuildArchive(const std::vector<BuildEntry>& entries);

// Where BuildArchive puts entry i's data.
std::vector<int32_t> BuiltOffsets(const std::vector<BuildEntry>& entries);

// An entry of a hand-made layout: its name, where its data lie, the data.
struct PlacedEntry {
    std::string name;
    int32_t offset;
    std::vector<uint8_t> data;
};

// An archive of `length` bytes: header and records as the engine writes them,
// zeros up to the padded directory end, `fill` behind it wherever no data lie.
std::vector<uint8_t> LayoutArchive(const std::vector<PlacedEntry>& entries, size_t length,
                                   uint8_t fill = 0);
