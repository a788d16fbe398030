#include "disk/file_io.h"
#include "paths/file_names.h"
#include "paths/name_text.h"
#include "paths/path_parts.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Appends `part` when the result stays below kMaxPathLength characters.
bool AppendPart(std::string& out, std::string_view part) {
    if (out.size() + part.size() >= kMaxPathLength) return false;
    out += part;
    return true;
}

// Appends `first`, `joint` and `second`, leaving out the joint unless both are
// there; the joint counts against the limit even when it is left out.
bool AppendJoined(std::string& out, std::string_view first, char joint, std::string_view second) {
    if (out.size() + first.size() + second.size() + 1 >= kMaxPathLength) return false;
    out += first;
    if (!first.empty() && !second.empty()) out += joint;
    out += second;
    return true;
}

}  // namespace

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    size_t afterDrive = 0;
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) {
        parts.drive = path.substr(0, 2);
        afterDrive = 3;
    }
    const size_t last = path.find_last_of("\\/");
    parts.separator = last == std::string_view::npos ? fileio::PreferredSeparator() : path[last];

    std::string_view rest;
    if (last == std::string_view::npos || last < afterDrive) {
        parts.folder.assign(1, '.');  // not = ".": GCC 12 at -O3 warns of a false overlap
        rest = path.substr(afterDrive);
    } else {
        parts.folder = path.substr(afterDrive, last - afterDrive);
        rest = path.substr(last + 1);
    }
    // Only the last part is searched for the extension's dot.
    const size_t dot = rest.rfind('.');
    parts.name = rest.substr(0, dot);
    if (dot != std::string_view::npos) parts.extension = rest.substr(dot + 1);
    return parts;
}

bool ExpandPathTemplate(std::string_view source, std::string_view pattern, std::string& out) {
    if (source.empty() || pattern.empty() || source.size() > kMaxPathLength) return false;
    const PathParts parts = SplitPath(source);
    const std::string temporary = fileio::TemporaryFolder();

    out.clear();
    for (size_t k = 0; k < pattern.size();) {
        if (out.size() >= kMaxPathLength) return false;  // pattern not used up
        const char c = pattern[k++];
        if (c != '%' || k == pattern.size()) {  // a '%' at the very end stays as it is
            out += c;
            continue;
        }
        const char code = pattern[k++];
        bool fits = true;
        switch (code) {
            case 'd':
                fits = AppendPart(out, parts.drive);
                break;
            case 'p':
                fits = AppendPart(out, parts.folder);
                break;
            case 'f':
                fits = AppendPart(out, parts.name);
                break;
            case 'e':
                fits = AppendPart(out, parts.extension);
                break;
            case 't':
                fits = AppendPart(out, temporary);
                break;
            case 'P':
                fits = AppendJoined(out, parts.drive, parts.separator, parts.folder);
                break;
            case 'F':
                fits = AppendJoined(out, parts.name, '.', parts.extension);
                break;
            case '%':
                out += '%';
                break;
            default:
                fits = out.size() + 2 <= kMaxPathLength;
                if (fits) {
                    out += '%';
                    out += code;
                }
                break;
        }
        if (!fits) return false;
    }
    return true;
}
