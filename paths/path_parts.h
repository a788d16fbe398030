#pragma once

#include <string>
#include <string_view>

// A path split the way path templates see it (see file_names.h).
struct PathParts {
    std::string drive;
    std::string folder;
    std::string name;
    std::string extension;
    char separator;  // the path's last separator, else the platform's
};

PathParts SplitPath(std::string_view path);
