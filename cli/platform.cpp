#include "cli/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
// windows.h first: shellapi.h builds on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include "disk/disk_path.h"
#include "paths/name_text.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace cli {

#ifdef _WIN32

namespace {

std::string Utf8(const wchar_t* wide) {
    return Utf8FromWide(wide);
}

}  // namespace

std::vector<std::string> CommandLineWords(int, char**) {
    // The console's code page is the user's: it is given back at exit.
    static const UINT previous = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    std::atexit([] { SetConsoleOutputCP(previous); });
    // Output is bytes, as on every system: text mode would add a CR before
    // each LF, also inside a name.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> words;
    for (int i = 1; wide != nullptr && i < count; ++i) words.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return words;
}

std::vector<std::string> ExpandFileArgs(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& word : words) {
        const size_t cut = word.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? "" : word.substr(0, cut + 1);
        if (word.find_first_of("*?", folder.size()) == std::string::npos) {
            out.push_back(word);
            continue;
        }
        std::vector<std::string> matches;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(PathFromUtf8(word).c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") matches.push_back(folder + Utf8(name.c_str()));
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (matches.empty()) matches.push_back(word);
        std::sort(matches.begin(), matches.end());
        out.insert(out.end(), matches.begin(), matches.end());
    }
    return out;
}

#else

std::vector<std::string> CommandLineWords(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

std::vector<std::string> ExpandFileArgs(const std::vector<std::string>& words) {
    return words;
}

#endif

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

std::string EditorCommand() {
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
#ifdef _WIN32
    return "notepad";
#else
    return "vi";
#endif
}

int RunEditor(const std::string& editor, const std::string& file) {
#ifdef _WIN32
    std::wstring line =
        PathFromUtf8(editor).native() + L" \"" + PathFromUtf8(file).native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
#else
    // The shell splits the editor's own arguments; the file goes as "$1",
    // so no character of its name is read by the shell.
    const std::string script = editor + " \"$1\"";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", script.c_str(), "sh", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    // The shell's "not found" is a start that failed.
    return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
#endif
}

}  // namespace cli
