#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fileio {
class Env;
}

// Names of files the engine makes for itself: parts of a path put together
// from a template, working copies beside an archive, and new files in the
// temporary folder. Templates work on paths of at most kMaxPathLength
// characters; working copies and temporary files are as long as the system
// allows. Both '\' and '/' separate folders, and a name built from parts uses
// the separator the source path uses (its last one), else the platform's own.
// These functions write no messages; their callers report.

inline constexpr size_t kMaxPathLength = 259;

// Expands `pattern` for the path `source`:
//   %d drive ("C:" when the path starts with a letter, ':' and a separator)
//   %p folder (after the drive up to the last separator; "." when there is none)
//   %f name (after the last separator up to its last '.')
//   %e extension (after that '.')
//   %P drive, separator, folder    %F name, '.', extension
//   %t the temporary folder, ending in a separator    %% a '%'
// A '%' before any other character is copied with it; other characters are
// copied as they are. False, with `out` untouched, for an empty source or
// pattern or a source longer than kMaxPathLength. Otherwise `out` is cleared
// first; false when the expansion would pass kMaxPathLength characters, with
// what was expanded before in `out`.
bool ExpandPathTemplate(std::string_view source, std::string_view pattern, std::string& out);

// Replaces `path` with a free name beside it for a working copy: ~name.ext,
// then ~name00.ext to ~name98.ext. A name counts as taken when anything at all
// exists under it (or whose state can't be found out, as for a name too long
// for the system). Creates nothing. False, with `path` unchanged, when `path`
// is empty or no candidate is free.
bool MakeWorkingCopyName(fileio::Env& env, std::string& path);

// True when `name` is a single name part: not empty, not "." or "..", with
// no separator ('\\' or '/'), and on Windows no ':' (a drive or a stream).
bool IsBareName(std::string_view name);

// True when `name` is one of the names MakeWorkingCopyName tries for `path`,
// without its folder: "~a.big" or "~a07.big" for "dir/a.big", never the
// file's own name, nothing with a folder part.
bool IsWorkingCopyNameOf(const std::string& path, std::string_view name);

// Creates a new, empty, uniquely named file in the temporary folder whose
// name starts with `prefix` ("tmp" when null) and stores its path in `out`.
// The caller removes the file. False, with `out` unchanged, when no such
// file can be created.
bool MakeTempFileName(fileio::Env& env, std::string& out, const char* prefix);

// True when `path` has the shape of a name MakeTempFileName(out, prefix)
// gives: directly in the temporary folder, the prefix, then what the system
// made unique.
bool IsTempFileName(const std::string& path, const char* prefix);
