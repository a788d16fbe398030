#pragma once

#include <string>

class CLogTarget;

// The one place where an entry name becomes a path on disk. Joins `folder`
// and the entry's name, turning the archive's backslashes (and slashes) into
// the platform's separator. A name that would leave the folder (absolute, a
// drive letter, a ".." component) or is empty is refused with one level-4
// line through `log`, and `out` is left as it was.
bool MakeEntryDiskPath(CLogTarget* log, const std::string& folder, const std::string& entryName,
                       std::string& out);

// The same test without a message.
bool IsSafeEntryName(const std::string& entryName);
