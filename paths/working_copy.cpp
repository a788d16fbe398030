#include <algorithm>
#include <cstdio>
#include <vector>

#include "disk/file_io.h"
#include "paths/file_names.h"
#include "paths/path_parts.h"

namespace {

constexpr size_t kMaxNamePart = 255;

// Anything under the name (a file, a folder, a link, one we may not read)
// makes it taken; so does a name whose state cannot be found out.
bool IsFree(fileio::Env& env, const std::string& name) {
    // A name part no file system takes (some report it as simply missing).
    const size_t cut = name.find_last_of("\\/");
    const std::string part = name.substr(cut == std::string::npos ? 0 : cut + 1);
    if (fileio::NameUnits(part) > kMaxNamePart) return false;
    return fileio::KindOf(env, name) == fileio::Kind::Missing;
}

constexpr int kNumberedCandidates = 99;  // ~name00 to ~name98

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

bool MakeWorkingCopyName(fileio::Env& env, std::string& path) {
    if (path.empty()) return false;
    for (int number = -1; number < kNumberedCandidates; ++number) {
        std::string candidate = WorkingCopyCandidate(path, number);
        if (IsFree(env, candidate)) {
            path = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool IsBareName(std::string_view name) {
    // A drive ("C:x") or a stream of another file ("a.big:x").
    if (fileio::HasWindowsNames() && name.find(':') != std::string_view::npos) return false;
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsWorkingCopyNameOf(const std::string& path, std::string_view name) {
    if (path.empty() || !IsBareName(name)) return false;
    // Compared as the system names the file: the candidate's last part.
    const std::string archive = fileio::NameOf(path);
    if (archive.empty() || name == archive) return false;
    for (int number = -1; number < kNumberedCandidates; ++number) {
        const std::string candidate = WorkingCopyCandidate(path, number);
        const size_t cut = candidate.find_last_of("\\/");
        if (candidate.compare(cut == std::string::npos ? 0 : cut + 1, std::string::npos, name) == 0)
            return true;
    }
    return false;
}

bool MakeTempFileName(fileio::Env& env, std::string& out, const char* prefix) {
    const std::string folder = fileio::TemporaryFolder();
    if (folder.empty()) return false;
    return fileio::MakeUniqueFile(env, folder + (prefix != nullptr ? prefix : "tmp"), out);
}

bool IsTempFileName(const std::string& path, const char* prefix) {
    const std::string folder = fileio::TemporaryFolder();
    const std::string start = prefix != nullptr ? prefix : "tmp";
    if (folder.empty() || path.size() <= folder.size() ||
        path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string_view name = std::string_view(path).substr(folder.size());
    if (name.size() <= start.size() || name.compare(0, start.size(), start) != 0) return false;
    return fileio::IsUniqueSuffix(std::string(name.substr(start.size())));
}
