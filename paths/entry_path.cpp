#include "paths/entry_path.h"

#include <string_view>

#include "log/log_target.h"

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(const std::string& name) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    bool letter = static_cast<unsigned>((c | 0x20) - 'a') < 26u;
    return name.size() >= 2 && letter && name[1] == ':';
}

}  // namespace

bool IsSafeEntryName(const std::string& entryName) {
    if (entryName.empty() || IsSeparator(entryName[0]) || HasDrive(entryName)) return false;
    size_t start = 0;
    while (start <= entryName.size()) {
        size_t end = start;
        while (end < entryName.size() && !IsSeparator(entryName[end])) ++end;
        if (std::string_view(entryName).substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool MakeEntryDiskPath(CLogTarget* log, const std::string& folder, const std::string& entryName,
                       std::string& out) {
    if (!IsSafeEntryName(entryName)) {
        LogMessage(log, LOG_ERROR, "Can't write %s - the name leads outside the folder %s",
                   entryName.c_str(), folder.c_str());
        return false;
    }
    std::string result = folder;
    if (!result.empty() && !IsSeparator(result.back())) result.push_back(kSeparator);
    for (char c : entryName) result.push_back(IsSeparator(c) ? kSeparator : c);
    out = std::move(result);
    return true;
}
