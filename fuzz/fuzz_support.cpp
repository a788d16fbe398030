/*
 * Gives each fuzz run an emptied scratch folder and reads and writes whole files in it. Folder
 * holds one path for the whole process; the first FreshFolder call sets it to a per-process name
 * under the temporary folder and registers RemoveFolder, so the folder is deleted at exit. Every
 * call then removes and recreates it, so a run never sees the files of the run before. Input hands
 * out the fuzz bytes through a single cursor, which Byte, Bytes and Name all advance.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

}  // namespace

std::filesystem::path FreshFolder() {
    std::filesystem::path& folder = Folder();
    if (folder.empty()) {
        folder =
            std::filesystem::temp_directory_path() / ("arkvue-fuzz-" + std::to_string(getpid()));
        std::atexit(RemoveFolder);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    return folder;
}

std::vector<uint8_t> Input::Bytes(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n && at < size; ++i) out.push_back(data[at++]);
    return out;
}

std::string Input::Name(size_t maxLength) {
    static const char kLetters[] = "abcXYZ_.\\/~09";
    std::string name;
    // n runs from 1 to maxLength, because Below(maxLength) gives 0 to maxLength-1; with maxLength
    // 0, Below gives 0, so a name always has at least one letter. sizeof kLetters - 1 leaves the
    // terminating NUL out of the choice.
    for (size_t n = 1 + Below(maxLength); n > 0; --n)
        name += kLetters[Byte() % (sizeof kLetters - 1)];
    return name;
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
