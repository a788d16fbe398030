#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A path on disk from its UTF-8 text and back, without ever throwing: on
// Windows the system's paths are UTF-16, and std::filesystem would otherwise
// use the ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);
// Text the system gave as UTF-16 (Windows' wide command line), as UTF-8.
std::string Utf8FromWide(const std::wstring& wide);
