#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Helpers shared by the fuzz targets: a private folder for the files a
// target writes, and a byte reader that turns the input into decisions.

namespace fuzz {

// A folder of this process's own below the temporary folder, emptied on
// every call.
std::filesystem::path FreshFolder();

// Hands out the input's bytes in turn; past the end it gives zeros.
class Input {
public:
    Input(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    size_t Below(size_t n) { return n == 0 ? 0 : (size_t{Byte()} << 8 | Byte()) % n; }
    std::vector<uint8_t> Bytes(size_t n);
    std::string Name(size_t maxLength);
    bool Empty() const { return at >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size);
// The file's bytes; empty when it can't be read.
void ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

}  // namespace fuzz
