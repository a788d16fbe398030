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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

#ifdef _WIN32

namespace {

// Set by the console's handler, which runs on a thread of its own.
HANDLE interruption = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(interruption);
    return TRUE;
}

}  // namespace

int RunEditor(const std::string& editor, const std::string& file, int& interrupted) {
    interrupted = 0;
    std::wstring line =
        PathFromUtf8(editor).native() + L" \"" + PathFromUtf8(file).native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    interruption = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (interruption == nullptr) return -1;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    DWORD status = static_cast<DWORD>(-1);
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        const HANDLE both[] = {process.hProcess, interruption};
        if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &status);
        else
            interrupted = 130;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    CloseHandle(interruption);
    interruption = nullptr;
    return static_cast<int>(status);
}

#else

namespace {

// The self-pipe: the handler writes each signal's number, the wait reads.
int wakeUp[2] = {-1, -1};

extern "C" void OnSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(wakeUp[1], &number, 1);
    errno = saved;
}

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGCHLD};

// Each signal of kCaught to OnSignal, but one that is ignored (nohup)
// stays so; `before` gets what was there.
void CatchSignals(struct sigaction (&before)[3]) {
    struct sigaction wake {};
    wake.sa_handler = OnSignal;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = SA_RESTART;
    for (size_t i = 0; i < 3; ++i) {
        sigaction(kCaught[i], nullptr, &before[i]);
        if (before[i].sa_handler != SIG_IGN || kCaught[i] == SIGCHLD)
            sigaction(kCaught[i], &wake, nullptr);
    }
}

void RestoreSignals(const struct sigaction (&before)[3]) {
    for (size_t i = 0; i < 3; ++i) sigaction(kCaught[i], &before[i], nullptr);
}

// A command of plain words: the shell can give its place to it (exec), so
// that a signal passed on reaches the editor, not a shell that would end
// and leave it running.
bool IsPlainCommand(const std::string& editor) {
    return editor.find_first_of("|&;<>()$`\\\"'\n*?[#~=%") == std::string::npos;
}

}  // namespace

int RunEditor(const std::string& editor, const std::string& file, int& interrupted) {
    interrupted = 0;
    // The shell splits the editor's own arguments; the file goes as "$1",
    // so no character of its name is read by the shell.
    const std::string script = (IsPlainCommand(editor) ? "exec " : "") + editor + " \"$1\"";
    if (pipe(wakeUp) != 0) return -1;
    for (const int end : wakeUp) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, O_NONBLOCK);
    }
    struct sigaction before[3];
    CatchSignals(before);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        RestoreSignals(before);
        execl("/bin/sh", "sh", "-c", script.c_str(), "sh", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    pid_t ended = -1;
    while (child > 0 && (ended = waitpid(child, &status, WNOHANG)) == 0) {
        pollfd wait{wakeUp[0], POLLIN, 0};
        poll(&wait, 1, -1);
        for (unsigned char number = 0; read(wakeUp[0], &number, 1) == 1;) {
            if (number == SIGCHLD) continue;
            interrupted = 128 + number;
            kill(child, number);
        }
    }
    RestoreSignals(before);
    for (int& end : wakeUp) {
        close(end);
        end = -1;
    }
    if (ended != child || !WIFEXITED(status)) return -1;
    // The shell's "not found" is a start that failed.
    return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

#endif

}  // namespace cli
