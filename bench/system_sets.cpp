// Data sets made of real files on this machine: what mods are full of is
// text and compiled code, and these are the nearest of each that every
// Debian system with a compiler has.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "bench/data_sets.h"

namespace fs = std::filesystem;

namespace {

// Appends the file at `path` to `bytes`, at most up to `limit` bytes in all.
bool Append(const fs::path& path, std::vector<uint8_t>& bytes, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const size_t take = std::min(text.size(), limit - bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(take));
    return true;
}

}  // namespace

DataSet MakeSystemHeaders() {
    DataSet set{"headers", {}, ""};
    const fs::path root = "/usr/include";
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".h") paths.push_back(it->path());
    }
    // Byte order of the paths, so that one machine always measures the same bytes.
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    size_t used = 0;
    for (const fs::path& path : paths) {
        if (set.bytes.size() >= kGeneratedSetSize) break;
        if (Append(path, set.bytes, kGeneratedSetSize)) {
            if (used++ == 0) set.source = path.string();
        }
    }
    if (used > 0) {
        set.source = "headers: the first " + std::to_string(used) + " C headers under " +
                     root.string() + " in path order, from " + set.source + " on";
    }
    return set;
}

DataSet MakeLoadedLibraries() {
    DataSet set{"libraries", {}, ""};
    // The shared objects this process runs with, as the kernel maps them.
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> paths;
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            paths.insert(line.substr(slash));
        }
    }
    std::string names;
    size_t used = 0;
    for (const std::string& path : paths) {
        if (set.bytes.size() >= kGeneratedSetSize) break;
        if (!Append(path, set.bytes, kGeneratedSetSize)) continue;
        names += (used++ == 0 ? "" : ", ") + fs::path(path).filename().string();
    }
    if (used > 0) {
        set.source = "libraries: the " + std::to_string(used) +
                     " shared libraries codec_bench runs with (" + names + ")";
    }
    return set;
}
