#pragma once

#include <QString>

// The program's version: major, minor and revision (the fourth number of
// the project version; the third is not shown), and whether this is a build
// with assertions (no NDEBUG).
struct VersionInfo {
    int major = 0;
    int minor = 0;
    int revision = 0;
    bool debug = false;
};

VersionInfo ProgramVersion();

// "Morvanholt Arkvue Version 1.2r4 " or "... (Debug)".
QString ApplicationTitle();
