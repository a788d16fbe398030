#pragma once

#include <string>
#include <string_view>

class CLogTarget;

// The one place where names change their encoding. Names in an archive are
// Windows-1252 bytes, as the tools on Windows that make these archives write
// them. Everything else the program handles as text is UTF-8: paths on disk
// (on Windows they go to the system's wide calls), arguments, the lines of the
// log, JSON and the window. Each of the 256 bytes has a character, so a name
// read from an archive always comes back to the same bytes.

// The UTF-8 text of an entry name. The five bytes Windows-1252 leaves
// undefined (81, 8D, 8F, 90, 9D) stand for the control characters of their
// value, as on Windows.
std::string NameToUtf8(std::string_view name);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// The entry name for `text`. A byte that is not part of well-formed UTF-8 is
// taken as the Windows-1252 byte it already is (names from older tools and
// file systems). False, with `out` untouched, when a character has no
// Windows-1252 byte; `missing` then gets that character in UTF-8.
bool NameFromUtf8(std::string_view text, std::string& out, std::string* missing = nullptr);

// NameFromUtf8 with one level-4 line naming `text` through `log` when it fails.
bool EntryNameFromText(CLogTarget* log, std::string_view text, std::string& out);
