/*
 * Helpers behind CliTest: bytes for test entries (repeated text, seeded noise, compressed and
 * unpacked forms), quoting of words for a POSIX shell or the Windows command line, a small JSON
 * reader for the tool's --json output, and the code that runs the built program. Cli starts
 * arkvue-cli in dir, sends its standard output and error to files under io, and returns its exit
 * status along with both texts. Expect and CliTogether build on Cli. Directory and Contents read
 * archives back through CBigFile, and Files lists what is left in dir.
 */
#include "tests/cli/cli_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "codec/codec10fb.h"
#include "disk/disk_path.h"
#include "paths/name_text.h"

// Inside single quotes only the quote itself is special, so each one closes the quote, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The argument is taken by value and compressed in place, and a false return from Compress10FB
// fails the test. Unpacked does the same with Decompress10FB.
Bytes8 Packed(Bytes8 bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

Bytes8 Unpacked(Bytes8 bytes) {
    EXPECT_TRUE(Decompress10FB(bytes));
    return bytes;
}

// Repeats `words` from its start: Prose(7, "ab") is "abababa" and Prose(5, "upper") is "upper".
// `words` must not be empty.
Bytes8 Prose(size_t n, const std::string& words) {
    Bytes8 bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(words[i % words.size()]);
    return bytes;
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform. Each
// draw keeps only its low 8 bits.
Bytes8 Noise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes8 bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::string Native(std::string text) {
    for (char& c : text)
        if (c == '/') c = kSep[0];
    return text;
}

// Returns the first member with that name. When there is none it returns a shared empty value, so
// a chained lookup such as info["a"]["b"] goes on after the failure is recorded.
const Json& Json::operator[](const std::string& key) const {
    static const Json missing;
    for (const auto& [name, value] : members)
        if (name == key) return value;
    ADD_FAILURE() << "no member " << key;
    return missing;
}

namespace {

void SkipSpace(const std::string& s, size_t& at) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
}

// Whitespace is skipped even on a mismatch, so `at` can move when false is returned.
bool Eat(const std::string& s, size_t& at, char c) {
    SkipSpace(s, at);
    if (at == s.size() || s[at] != c) return false;
    ++at;
    return true;
}

// A string at s[at]: raw bytes from 0x20 on, and the escapes the tool writes.
bool ReadJsonString(const std::string& s, size_t& at, std::string& out) {
    if (!Eat(s, at, '"')) return false;
    // The two strings line up by position: after a backslash, 'n' at index 5 of plain gives
    // meant[5], a newline.
    const std::string plain = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
    while (at < s.size()) {
        const char c = s[at++];
        if (c == '"') return true;
        // A raw control byte is refused. So is a byte that leaves nothing after it, since such a
        // string can't be closed; this check also keeps s[at] in range for the escape tests below.
        if (static_cast<unsigned char>(c) < 0x20 || at == s.size()) return false;
        if (c != '\\') {
            out += c;
        } else if (plain.find(s[at]) != std::string::npos) {
            out += meant[plain.find(s[at++])];
        } else if (s.compare(at, 3, "u00") == 0 && at + 5 <= s.size() &&
                   std::isxdigit(static_cast<unsigned char>(s[at + 3])) &&
                   std::isxdigit(static_cast<unsigned char>(s[at + 4]))) {
            out += static_cast<char>(std::stoi(s.substr(at + 3, 2), nullptr, 16));
            at += 5;
        } else {
            return false;
        }
    }
    return false;
}

// One value at s[at]; false at the first thing that is not JSON.
bool ReadJson(const std::string& s, size_t& at, Json& v) {
    SkipSpace(s, at);
    if (at == s.size()) return false;
    const char open = s[at];
    if (open == '{' || open == '[') {
        ++at;
        const char close = open == '{' ? '}' : ']';
        // An empty {} or [] is accepted at once, before any item is read.
        if (Eat(s, at, close)) return true;
        do {
            std::string key;
            if (open == '{' && !(ReadJsonString(s, at, key) && Eat(s, at, ':'))) return false;
            Json item;
            if (!ReadJson(s, at, item)) return false;
            // Members keep document order and any duplicates; operator[] finds the first.
            if (open == '{') v.members.emplace_back(key, item);
            if (open == '[') v.items.push_back(item);
        } while (Eat(s, at, ','));
        return Eat(s, at, close);
    }
    if (open == '"') return ReadJsonString(s, at, v.text);
    // Matched as a prefix: in "trueX" the value reads as true, and ParseJson then fails on the
    // leftover X.
    if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
        v.flag = open == 't';
        at += v.flag ? 4 : 5;
        return true;
    }
    // Integers only: an optional minus sign and digits, with no fraction or exponent. Both "-"
    // alone and no digits at all fail.
    const size_t start = at;
    if (s[at] == '-') ++at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    if (at == start || s[at - 1] == '-') return false;
    v.number = std::stoll(s.substr(start, at - start));
    return true;
}

}  // namespace

// Only whitespace may follow the value; text after it makes the whole parse fail.
bool ParseJson(const std::string& text, Json& v) {
    size_t at = 0;
    if (!ReadJson(text, at, v)) return false;
    SkipSpace(text, at);
    return at == text.size();
}

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
    return PathFromUtf8(utf8).wstring();
}

// A word quoted so that the program's C runtime splits it off as it is.
std::wstring QuoteForWindows(const std::wstring& word) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE Inherited(const std::string& name, DWORD access, DWORD disposition) {
    // The handle is marked inheritable, and CreateProcessW passes TRUE for inheriting, so the
    // child gets it as a standard stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ARKVUE_CLI is relative to the folder of this test program.
std::wstring CliProgram() {
    // 32768 wide characters is the longest path Windows allows. The buffer is cut to the length
    // GetModuleFileNameW returns.
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return (fs::path(self).parent_path() / PathFromUtf8(ARKVUE_CLI)).wstring();
}

}  // namespace

Outcome CliTest::Cli(const std::string& line, const std::string& tag) {
    const std::wstring program = CliProgram();
    std::wstring command = QuoteForWindows(program);
    std::istringstream words(line);
    // Words are split at whitespace, so no single argument can contain a space.
    for (std::string word; words >> word;) command += L" " + QuoteForWindows(Wide(word));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inherited(input.empty() ? "NUL" : input, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = Inherited(io.File("out" + tag), GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = Inherited(io.File("err" + tag), GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION started{};
    // If CreateProcessW fails, this stays all ones, and the cast to int returns -1.
    DWORD status = static_cast<DWORD>(-1);
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       dir.Path().c_str(), &startup, &started)) {
        WaitForSingleObject(started.hProcess, INFINITE);
        GetExitCodeProcess(started.hProcess, &status);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    // The parent's copies of the three handles are closed whether or not the child started.
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
    const Bytes8 out = ReadBytes(io.File("out" + tag)), err = ReadBytes(io.File("err" + tag));
    return {static_cast<int>(status), {out.begin(), out.end()}, {err.begin(), err.end()}};
}

#else

Outcome CliTest::Cli(const std::string& line, const std::string& tag) {
    // Each word is single-quoted, so patterns such as * and b* reach the program as written
    // instead of being expanded by the shell.
    std::string command = "cd " + Quote(dir.Path().string()) + " && " + Quote(ARKVUE_CLI);
    std::istringstream words(line);
    for (std::string word; words >> word;) command += " " + Quote(word);
    command += " <" + Quote(input.empty() ? "/dev/null" : input) + " >" +
               Quote(io.File("out" + tag)) + " 2>" + Quote(io.File("err" + tag));
    // std::system gives -1 when no shell could run. A child ended by a signal also counts as -1,
    // since only a normal exit yields a status.
    const int raw = std::system(command.c_str());
    const Bytes8 out = ReadBytes(io.File("out" + tag)), err = ReadBytes(io.File("err" + tag));
    return {raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
            {out.begin(), out.end()},
            {err.begin(), err.end()}};
}

#endif

// The tags "a" and "b" give each run its own out and err files. The two runs share dir and
// `input`.
std::pair<Outcome, Outcome> CliTest::CliTogether(const std::string& a, const std::string& b) {
    Outcome first;
    std::thread other([&] { first = Cli(a, "a"); });
    Outcome second = Cli(b, "b");
    other.join();
    return {first, second};
}

void CliTest::Expect(const std::string& line, int status, const std::string& err) {
    const Outcome run = Cli(line);
    EXPECT_EQ(run.err, err) << "arkvue-cli " << line;
    EXPECT_EQ(run.status, status) << "arkvue-cli " << line;
}

// Parent folders are made first, so Put("out/x.txt", ...) needs no separate mkdir.
void CliTest::Put(const std::string& name, const Bytes8& bytes) {
    fs::create_directories(PathFromUtf8(At(name)).parent_path());
    WriteBytes(At(name), bytes);
}

// A failed Open fails the test, but the entries are still returned.
std::vector<BigEntry> CliTest::Directory(const std::string& archive) {
    CBigFile big;
    EXPECT_TRUE(big.Open(At(archive))) << archive;
    return big.Entries();
}

std::map<std::string, Bytes8> CliTest::Contents(const std::string& archive) {
    CBigFile big;
    EXPECT_TRUE(big.Open(At(archive))) << archive;
    std::map<std::string, Bytes8> contents;
    for (int i = 0; i < big.EntryCount(); ++i)
        EXPECT_TRUE(big.ReadEntryBytes(i, contents[big.EntryAt(i).name]));
    return contents;
}

#ifdef _WIN32

namespace {

// MinGW's std::filesystem walks no folder past 260 characters.
void Walk(const std::wstring& folder, const std::wstring& relative, Lines& names) {
    // The pattern folder\* also yields "." and "..", which are skipped. Relative names are joined
    // with '/' so they match what the POSIX Files returns.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative.empty() ? name : relative + L"/" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            Walk(folder + L"\\" + name, path, names);
        else
            names.push_back(PathToUtf8(path));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

Lines CliTest::Files() const {
    Lines names;
    Walk(WithoutLengthLimit(dir.Path()).native(), L"", names);
    // Sorted so tests can compare lists regardless of the order the file system lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

#else

Lines CliTest::Files() const {
    Lines names;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
        if (!e.is_directory()) names.push_back(fs::relative(e, dir.Path()).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

#endif
