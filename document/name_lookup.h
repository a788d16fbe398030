#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

// Entry names as a user types them: '/' for '\', wildcards, either case.

// Matches `name` against a pattern with '*' and '?', without regard to ASCII
// case; a '/' stands for '/' or '\', every other character for itself.
bool WildcardMatch(std::string_view pattern, std::string_view name);
bool IsWildcard(const std::string& name);

// The entry a typed name (Windows-1252 bytes) means: the same name, else one
// differing in case, else the same with each '/' read as '\'; -1 for none.
int FindNamed(Document& doc, const std::string& name);

// The entries meant by `names` (UTF-8 text, as typed): a wildcard stands for
// every matching entry (in directory order, each entry once), a plain name for
// the entry FindNamed gives, or as typed when there is none (the engine then
// names it in its error). A wildcard that matches nothing, or a name with a
// character no entry name can hold, is one error line and sets `missed`.
std::vector<std::string> ExpandNames(Document& doc, const std::vector<std::string>& names,
                                     bool& missed);
