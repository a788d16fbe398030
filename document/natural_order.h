#pragma once

#include <string>
#include <string_view>

// Names in natural order, as Explorer and Dolphin sort them: ASCII letters
// without regard to case, and each run of digits by its value, so that
// "Level2" comes before "Level10". The key of a name compares, byte by byte,
// as the name does in that order; names whose keys are equal (a digit run
// with leading zeros, a case twin) keep the order they had.
std::string NaturalKey(std::string_view name);
