/*
 * Answers questions about names, folders and paths through std::filesystem. Each path goes through
 * PathFromUtf8 on the way in and PathToUtf8 on the way out. Every filesystem query takes an
 * error_code, so a failure comes back as false, -1, Kind::Other or an empty string rather than as
 * an exception. The fileio::system calls here are the portable half that the system's Env forwards
 * to; the rest only shape path strings.
 */
#include <filesystem>
#include <system_error>

#include "disk/disk_path.h"
#include "disk/file_io.h"
#include "disk/system.h"

// Names, folders and paths: what std::filesystem answers alike on every
// system, always through the UTF-8 conversion and never throwing.

namespace fs = std::filesystem;

namespace fileio {
namespace system {

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(PathFromUtf8(path), ec);
}

Kind KindOf(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at a link itself, so a link to a folder is Link, not Folder. An error
    // other than a missing path gives file_type::none, and so Kind::Other.
    switch (fs::symlink_status(PathFromUtf8(path), ec).type()) {
        case fs::file_type::not_found:
            return Kind::Missing;
        case fs::file_type::regular:
            return Kind::File;
        case fs::file_type::directory:
            return Kind::Folder;
        case fs::file_type::symlink:
            return Kind::Link;
        default:
            // On Windows a junction or another reparse point is no plain file.
            return Kind::Other;
    }
}

int64_t SizeOf(const std::string& path) {
    // One look: file_size refuses whatever is not a regular file.
    std::error_code ec;
    // file_size follows links and sets ec for a folder, a device or a missing path, so -1 covers
    // all of these; 0 means a real empty file.
    const uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(PathFromUtf8(path), ec);
}

bool CreateFolders(const std::string& path) {
    std::error_code ec;
    const fs::path native = PathFromUtf8(path);
    // Most calls find the folder there already: one look at it.
    if (fs::is_directory(native, ec)) return true;
    // Its error is not looked at, because the second look decides: a folder made meanwhile by
    // another program still counts as success, while a file in the way gives false.
    fs::create_directories(native, ec);
    return fs::is_directory(native, ec);
}

bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
    std::error_code ec;
    // The kind of an entry comes with the folder's listing; only links cost
    // a call to the system.
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code kind;
        // A link is listed, as a file, only when it leads to a regular file. Links to folders,
        // broken links, FIFOs and other kinds are left out.
        if (it->is_symlink(kind)) {
            if (fs::is_regular_file(it->status(kind)))
                items.push_back({PathToUtf8(it->path().filename()), false});
        } else if (it->is_directory(kind)) {
            items.push_back({PathToUtf8(it->path().filename()), true});
        } else if (it->is_regular_file(kind)) {
            items.push_back({PathToUtf8(it->path().filename()), false});
        }
    }
    return !ec;
}

bool ListFolderKinds(const std::string& folder, std::vector<FolderEntry>& entries) {
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = PathToUtf8(it->path().filename());
        std::error_code kind;
        Kind found = Kind::Other;
        // Links are tested first because is_directory and is_regular_file would follow them.
        if (it->is_symlink(kind) || IsUnseenLink(PathToUtf8(it->path())))
            found = Kind::Link;
        else if (it->is_directory(kind))
            found = Kind::Folder;
        else if (it->is_regular_file(kind))
            found = Kind::File;
        entries.push_back({name, found});
    }
    return !ec;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec) && !ec;
}

}  // namespace system

char PreferredSeparator() {
    return static_cast<char>(fs::path::preferred_separator);
}

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string TemporaryFolder() {
    std::error_code ec;
    std::string folder = PathToUtf8(fs::temp_directory_path(ec));
    if (ec || folder.empty()) return {};
    // The result always ends in a separator: "/tmp" becomes "/tmp/", so a file name can be
    // appended directly.
    if (!IsSeparator(folder.back())) folder += PreferredSeparator();
    return folder;
}

std::string ParentOf(const std::string& path) {
    return PathToUtf8(PathFromUtf8(path).parent_path());
}

std::string NameOf(const std::string& path) {
    return PathToUtf8(PathFromUtf8(path).filename());
}

std::string Join(const std::string& folder, const std::string& name) {
    // With a folder, std::filesystem's / joins them, and an absolute name replaces the folder.
    if (folder.empty()) return name;
    return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(name));
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(PathFromUtf8(path), ec);
    return ec ? path : PathToUtf8(absolute);
}

std::string RealPath(const std::string& path) {
    std::error_code ec;
    // weakly_canonical resolves links and dot parts for the longest leading part that exists and
    // appends the rest lexically, so a path not made yet still gets an answer; AbsolutePath
    // instead hands back its input on failure.
    const fs::path real = fs::weakly_canonical(PathFromUtf8(path), ec);
    return ec ? std::string() : PathToUtf8(real);
}

}  // namespace fileio
