/*
 * Turns archive entry names into disk paths and checks them on the way. IsSafeEntryName and
 * WindowsNameProblem split a name at both backslash and slash and test each part.
 * MakeEntryDiskPath runs both checks, logging a RefusedName failure through the log tree, and only
 * then joins the folder with the name's UTF-8 text using the platform separator. EntryDiskPlace
 * splits the same text into folders and a file name. DiskPathKey reduces a disk path to the key
 * the file system compares by.
 */
#include "paths/entry_path.h"

#include <string_view>
#include <vector>

#include "disk/file_io.h"
#include "log/log_target.h"
#include "paths/name_text.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(const std::string& name) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    // (c | 0x20) folds upper-case ASCII letters to lower case, and the unsigned subtraction wraps
    // anything below 'a' to a large number, so one comparison tests a to z. For example, 'C'
    // (0x43) becomes 0x63, which is 'c', giving 2.
    bool letter = static_cast<unsigned>((c | 0x20) - 'a') < 26u;
    return name.size() >= 2 && letter && name[1] == ':';
}

}  // namespace

bool IsSafeEntryName(const std::string& entryName) {
    if (entryName.empty() || IsSeparator(entryName[0]) || HasDrive(entryName)) return false;
    size_t start = 0;
    // start <= size lets the loop visit the empty part after a trailing separator, so "a\" yields
    // "a" and "". Only a part that is exactly ".." is refused; "..." passes.
    while (start <= entryName.size()) {
        size_t end = start;
        while (end < entryName.size() && !IsSeparator(entryName[end])) ++end;
        if (std::string_view(entryName).substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

namespace {

// A part's problem on Windows, or empty.
std::string PartProblem(std::string_view part) {
    if (part.empty()) return {};
    for (const char c : part) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20) return "a control character";
        if (std::string_view(":<>\"|?*").find(c) != std::string_view::npos)
            return std::string("the character ") + c;
    }
    // This test runs before the device test, so "CON." is reported for its trailing dot rather
    // than as a device.
    if (part.back() == '.' || part.back() == ' ') return "a dot or space at the end of a part";
    // The device names count before the first dot, trailing spaces left out.
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    // Only ASCII letters are upper-cased. So "con.txt" gives the stem CON and is refused, while
    // "cone" gives CONE and passes.
    for (const char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    // Windows takes the superscript digits (Windows-1252 B9, B2, B3) too.
    const bool digit = upper.size() == 4 &&
                       ((upper[3] >= '1' && upper[3] <= '9') ||
                        std::string_view("\xB9\xB2\xB3").find(upper[3]) != std::string_view::npos);
    // COM and LPT count as devices only at exactly four characters whose last is 1 to 9 or one of
    // the three superscript bytes, so COM0 and COM10 both pass.
    const bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                        (digit && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0));
    if (device) return "the device name " + upper;
    return {};
}

}  // namespace

std::string WindowsNameProblem(const std::string& entryName) {
    size_t start = 0;
    while (start <= entryName.size()) {
        size_t end = start;
        while (end < entryName.size() && !IsSeparator(entryName[end])) ++end;
        // The first problem found, part by part from the left, is the one returned.
        std::string problem = PartProblem(std::string_view(entryName).substr(start, end - start));
        if (!problem.empty()) return problem;
        start = end + 1;
    }
    return {};
}

bool MakeEntryDiskPath(CLogTarget* log, const std::string& folder, const std::string& entryName,
                       std::string& out) {
    // The name is converted before the checks so that both refusal lines can show it as text; the
    // checks themselves run on the raw entry name.
    const std::string text = NameToUtf8(entryName);
    if (!IsSafeEntryName(entryName)) {
        LogFailure(log, Failure::RefusedName, LOG_ERROR,
                   "Can't write %s - the name leads outside the folder %s", text.c_str(),
                   folder.c_str());
        return false;
    }
    if (fileio::HasWindowsNames()) {
        if (const std::string problem = WindowsNameProblem(entryName); !problem.empty()) {
            LogFailure(log, Failure::RefusedName, LOG_ERROR,
                       "Can't write %s - a file name on Windows can't hold %s", text.c_str(),
                       problem.c_str());
            return false;
        }
    }
    const char separator = fileio::PreferredSeparator();
    std::string result = folder;
    // A separator is added only when the folder does not already end in one. An empty folder gets
    // none, leaving the path relative.
    if (!result.empty() && !IsSeparator(result.back())) result.push_back(separator);
    // Both kinds of separator in the name become the platform's, so "art/b.tga" and "art\b.tga"
    // join to the same path.
    for (char c : text) result.push_back(IsSeparator(c) ? separator : c);
    out = std::move(result);
    return true;
}

namespace {

// The parts of `path` between its separators, in order.
std::vector<std::string_view> Parts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool StaysPut(std::string_view part) {
    return part.empty() || part == ".";
}

}  // namespace

EntryPlace EntryDiskPlace(const std::string& entryName) {
    EntryPlace place;
    const std::string text = NameToUtf8(entryName);
    const std::vector<std::string_view> parts = Parts(text);
    // Every part but the last is a folder. For a\.\\b.tga the parts are a, ".", an empty part and
    // b.tga, which gives the folders {a} and the file b.tga.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (!StaysPut(parts[i])) place.folders.emplace_back(parts[i]);
    // Parts always returns at least one element, because its loop runs once even for empty text,
    // so back() is defined here.
    place.file = std::string(parts.back());
    return place;
}

std::string DiskPathKey(const std::string& diskPath) {
    // The separators it starts with name a root or a server: kept as they are.
    size_t start = 0;
    while (start < diskPath.size() && IsSeparator(diskPath[start])) ++start;
    // Leading separators are kept as they are: \\srv\x keeps both of its backslashes, and /a keeps
    // its one slash.
    std::string key = diskPath.substr(0, start);
    const std::vector<std::string_view> parts = Parts(std::string_view(diskPath).substr(start));
    for (size_t i = 0; i < parts.size(); ++i) {
        // The last part is always kept, even when it is empty or ".", so a trailing separator
        // survives as it was.
        if (i + 1 < parts.size() && StaysPut(parts[i])) continue;
        // A separator goes in only after something has followed the leading ones, so /a stays /a
        // and does not become //a.
        if (key.size() > start) key.push_back(fileio::PreferredSeparator());
        key.append(parts[i]);
    }
    return fileio::NameKey(key);
}
