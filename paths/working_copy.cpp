#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "paths/file_names.h"
#include "disk/disk_path.h"
#include "paths/name_text.h"
#include "paths/path_parts.h"

#ifdef _WIN32
#include <windows.h>
#endif

#if defined(__unix__) || defined(__APPLE__)
#include <stdlib.h>
#include <unistd.h>
#define ARKVUE_HAVE_MKSTEMP 1
#endif

namespace {

constexpr size_t kMaxNamePart = 255;

// Anything under the name (a file, a folder, a link, one we may not read)
// makes it taken; so does a name whose state cannot be found out.
bool IsFree(const std::string& name) {
    // A name part no file system takes (some report it as simply missing).
    const size_t cut = name.find_last_of("\\/");
    const std::string part = name.substr(cut == std::string::npos ? 0 : cut + 1);
    // Counted as the system counts: UTF-16 units on Windows, bytes elsewhere.
    if (PathFromUtf8(part).native().size() > kMaxNamePart) return false;
    std::error_code ec;
    return std::filesystem::symlink_status(PathFromUtf8(name), ec).type() ==
           std::filesystem::file_type::not_found;
}

constexpr int kNumberedCandidates = 99;  // ~name00 to ~name98

#ifndef ARKVUE_HAVE_MKSTEMP
// Creates the file only when nothing has its name (never opens one that is
// there). msvcrt, which MinGW programs use, has no "x" mode for fopen.
bool CreateNew(const std::string& path) {
#ifdef _WIN32
    HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
#else
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
#endif
}
#endif

}  // namespace

namespace {

// Candidate `number` of MakeWorkingCopyName: -1 for ~name.ext, 0 to 98 for
// ~name00.ext to ~name98.ext.
std::string WorkingCopyCandidate(const std::string& path, int number) {
    // The parts of %P, %f and %e, without the templates' length limit: a
    // working copy may be as long as the system allows.
    const PathParts parts = SplitPath(path);
    std::string candidate = parts.drive;
    if (!parts.drive.empty() && !parts.folder.empty()) candidate += path[2];  // the drive's own
    candidate += parts.folder;
    candidate += parts.separator;
    candidate += '~';
    candidate += parts.name;
    if (number >= 0) {
        char digits[16];  // room for any int, though only 00 to 98 are asked for
        std::snprintf(digits, sizeof digits, "%.2i", number);
        candidate += digits;
    }
    candidate += '.';
    candidate += parts.extension;
    return candidate;
}

}  // namespace

bool MakeWorkingCopyName(std::string& path) {
    if (path.empty()) return false;
    for (int number = -1; number < kNumberedCandidates; ++number) {
        std::string candidate = WorkingCopyCandidate(path, number);
        if (IsFree(candidate)) {
            path = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool IsBareName(std::string_view name) {
#ifdef _WIN32
    // A drive ("C:x") or a stream of another file ("a.big:x").
    if (name.find(':') != std::string_view::npos) return false;
#endif
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsWorkingCopyNameOf(const std::string& path, std::string_view name) {
    if (path.empty() || !IsBareName(name)) return false;
    // Compared as the system names the file: the candidate's last part.
    const std::string archive = PathToUtf8(PathFromUtf8(path).filename());
    if (archive.empty() || name == archive) return false;
    for (int number = -1; number < kNumberedCandidates; ++number) {
        const std::string candidate = WorkingCopyCandidate(path, number);
        const size_t cut = candidate.find_last_of("\\/");
        if (candidate.compare(cut == std::string::npos ? 0 : cut + 1, std::string::npos, name) == 0)
            return true;
    }
    return false;
}

bool MakeTempFileName(std::string& out, const char* prefix) {
    const std::string folder = TemporaryFolder();
    if (folder.empty()) return false;
    const std::string start = folder + (prefix != nullptr ? prefix : "tmp");
#ifdef ARKVUE_HAVE_MKSTEMP
    std::vector<char> name(start.begin(), start.end());
    for (char c : std::string_view("XXXXXX")) name.push_back(c);
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    close(fd);
    out = name.data();
    return true;
#else
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[16];
        std::snprintf(number, sizeof number, "%04X.tmp", random() & 0xFFFF);
        const std::string candidate = start + number;
        if (CreateNew(candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
#endif
}

bool IsTempFileName(const std::string& path, const char* prefix) {
    const std::string folder = TemporaryFolder();
    const std::string start = prefix != nullptr ? prefix : "tmp";
    if (folder.empty() || path.size() <= folder.size() ||
        path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string_view name = std::string_view(path).substr(folder.size());
    if (name.size() <= start.size() || name.compare(0, start.size(), start) != 0) return false;
    const std::string_view made = name.substr(start.size());
#ifdef ARKVUE_HAVE_MKSTEMP
    // mkstemp's six letters and digits.
    return made.size() == 6 && std::all_of(made.begin(), made.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
#else
    return made.size() == 8 && made.substr(4) == ".tmp" &&
           std::all_of(made.begin(), made.begin() + 4,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
#endif
}
