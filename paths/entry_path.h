#pragma once

#include <string>
#include <vector>

class CLogTarget;

// The one place where an entry name becomes a path on disk. Joins `folder`
// and the entry's name in UTF-8 (see name_text.h), turning the archive's
// backslashes (and slashes) into the platform's separator. A name that would leave the folder
// (absolute, a drive letter, a ".." component) or is empty is refused with one level-4 line through
// `log`, and `out` is left as it was; on Windows so is a name with a WindowsNameProblem.
bool MakeEntryDiskPath(CLogTarget* log, const std::string& folder, const std::string& entryName,
                       std::string& out);

// The same test without a message.
bool IsSafeEntryName(const std::string& entryName);

// What keeps a part of `entryName` from being a file name on Windows: a
// device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or
// without an extension), one of the characters :<>"|?* (':' would write an
// alternate data stream), a control character, or a dot or space at the end
// of a part. Empty when there is none. Extraction refuses such names there;
// verify points them out everywhere, before an archive is shared.
std::string WindowsNameProblem(const std::string& entryName);

// Where an entry lies below the folder MakeEntryDiskPath joins it to: the
// folders on the way, without the empty and "." parts that stay where they
// are, and the last part as it is (empty for a name that ends in a
// separator), all as text. For a name MakeEntryDiskPath accepts.
struct EntryPlace {
    std::vector<std::string> folders;
    std::string file;
};
EntryPlace EntryDiskPlace(const std::string& entryName);

// The key under which the file system knows `diskPath`: the path with the
// empty and "." parts before its last one left out (a\\b and a\.\b are a\b),
// and on Windows, which takes names that differ only in case as one file,
// in upper case as Windows compares it.
std::string DiskPathKey(const std::string& diskPath);
