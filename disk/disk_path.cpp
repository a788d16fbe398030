/*
 * Turns UTF-8 text into a filesystem path and back. On Windows each conversion calls the system
 * twice, once to learn the output length and once to fill a string of that length; elsewhere the
 * path's own bytes are taken as UTF-8 unchanged.
 */
#include "disk/disk_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32

std::filesystem::path PathFromUtf8(std::string_view text) {
    // Empty text returns an empty path without asking the system.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // With no output buffer the call returns the UTF-16 unit count; an explicit length counts no
    // terminator.
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return std::filesystem::path(std::move(wide));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // Sized like the wide string above: bytes needed, without a terminator.
    std::string text(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr,
                                                             0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), static_cast<int>(text.size()),
                        nullptr, nullptr);
    return text;
}

#else

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return path.native();
}

#endif

// Wraps the wide text in a path so that PathToUtf8 does the conversion.
std::string Utf8FromWide(const std::wstring& wide) {
    return PathToUtf8(std::filesystem::path(wide));
}
