/*
 * Makes a fresh temporary folder for a test and removes it with everything inside when the object
 * is destroyed. Also holds helpers that read and write whole files by UTF-8 path.
 */
#include "tests/support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "disk/disk_path.h"
#include "paths/name_text.h"

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the random name already exists, so up to 100 names are
    // tried. Other failures throw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("arkvue-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            root = candidate;
            return;
        }
    }
    throw std::runtime_error("can't create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights are added first so that remove_all can enter folders a test left read-only.
    // Errors go to ec so the destructor never throws.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
}

std::filesystem::path WithoutLengthLimit(const std::filesystem::path& absolute) {
#ifdef _WIN32
    return L"\\\\?\\" + std::filesystem::path(absolute).make_preferred().wstring();
#else
    return absolute;
#endif
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + path);
    // Reads the whole file, byte for byte.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // This one check catches a failed open as well as a failed write.
    if (!out) throw std::runtime_error("can't write " + path);
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}
