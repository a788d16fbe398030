// Path templates and working-copy names on arbitrary text: results within
// the path limit, nothing else changed on a refusal.
#include <cstdlib>
#include <string>

#include "disk/env.h"
#include "paths/file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first zero byte separates the source path from the template.
    const size_t split = text.find('\0');
    const std::string source = text.substr(0, split);
    const std::string pattern = split == std::string::npos ? "%P\\~%f.%e" : text.substr(split + 1);

    std::string out = "untouched";
    const bool expanded = ExpandPathTemplate(source, pattern, out);
    if (out.size() > kMaxPathLength && out != "untouched") std::abort();
    if (expanded && (source.empty() || pattern.empty())) std::abort();

    std::string path = source;
    if (MakeWorkingCopyName(fileio::DefaultEnv(), path)) {
        if (path.size() > kMaxPathLength || path == source) std::abort();
    } else if (path != source) {
        std::abort();
    }
    return 0;
}
