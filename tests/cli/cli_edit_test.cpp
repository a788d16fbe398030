#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"

// `edit` with EDITOR set to a script that stands for the user's editor.

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

class CliEditTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // The entry's file goes below a temporary folder of the test's own,
        // which must be empty again afterwards.
        fs::create_directory(At("tmp"));
        setenv("TMPDIR", At("tmp").c_str(), 1);
        unsetenv("VISUAL");
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("EDITOR");
        CliTest::TearDown();
    }
    // An editor that runs `body` with the file as $1, then exits with `status`.
    void Editor(const std::string& body, int status = 0) {
        const std::string script = At("editor.sh");
        Put("editor.sh", Bytes("#!/bin/sh\n" + body + "\nexit " + std::to_string(status) + "\n"));
        fs::permissions(script, fs::perms::owner_all);
        setenv("EDITOR", script.c_str(), 1);
    }
    static Bytes8 Bytes(const std::string& text) { return Bytes8(text.begin(), text.end()); }
    // Runs arkvue-cli with `words` as Cli does, and with a pipe on its file
    // descriptor 3, which the editor inherits: once the editor has written
    // to it, `signal` goes to arkvue-cli, and the run ends as it ends.
    Outcome Interrupted(const std::vector<std::string>& words, int signal) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const std::string out = io.File("out"), err = io.File("err");
        const pid_t child = fork();
        if (child == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (chdir(dir.Path().c_str()) != 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0 ||
                dup2(errors, 2) < 0 || dup2(ready[1], 3) < 0)
                _exit(126);
            std::vector<char*> argv = {const_cast<char*>(ARKVUE_CLI)};
            for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            execv(ARKVUE_CLI, argv.data());
            _exit(127);
        }
        close(ready[1]);
        char byte = 0;
        // Nothing to read when arkvue-cli ended before its editor began.
        const bool started = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        EXPECT_TRUE(started);
        if (started) kill(child, signal);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        const Bytes8 said = ReadBytes(err);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", {said.begin(), said.end()}};
    }
    size_t LeftInTmp() const {
        return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(At("tmp")),
                                                 fs::recursive_directory_iterator()));
    }
};

TEST_F(CliEditTest, AChangedFileReplacesTheEntryStoredAsItWas) {
    const Bytes8 ini = Prose(300, "[Unit]\nCost=5\n");
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "compressed" : "plain");
        Put("a.big", BuildArchive({{"data\\Rules.ini", packed ? Packed(ini) : ini},
                                   {"other.txt", Prose(20)}}));
        // The editor sees the unpacked bytes under the entry's own file name.
        Editor(
            "case \"$1\" in */Rules.ini) ;; *) exit 9 ;; esac\n"
            "cmp -s \"$1\" " +
            Quote(At("expected")) +
            " || exit 8\n"
            "printf 'Cost=6\\n' >> \"$1\"");
        Put("expected", ini);
        // Stored as it was: compressed again, with the engine's line for it.
        const Outcome run = Cli("edit a.big DATA\\RULES.INI");
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string compressing = "Compressing " + At("tmp") + "/arkvue-";
        EXPECT_EQ(run.err.rfind(compressing, 0) == 0, packed) << run.err;
        EXPECT_TRUE(run.err.ends_with("/Rules.ini\nUpdated data\\Rules.ini\n") ||
                    run.err == "Updated data\\Rules.ini\n")
            << run.err;
        Bytes8 want = ini;
        for (char c : std::string("Cost=6\n")) want.push_back(static_cast<uint8_t>(c));
        const auto contents = Contents("a.big");
        const Bytes8 stored = contents.at("data\\Rules.ini");
        EXPECT_EQ(Is10FB(stored.data(), stored.size()), packed);
        EXPECT_EQ(packed ? Unpacked(stored) : stored, want);
        EXPECT_EQ(contents.at("other.txt"), Prose(20));
        EXPECT_EQ(LeftInTmp(), 0u);
    }
}

TEST_F(CliEditTest, AnUnchangedFileLeavesTheArchiveAsItWas) {
    Put("a.big", BuildArchive({{"readme.txt", Prose(50)}}));
    const Bytes8 before = ReadBytes(At("a.big"));
    Editor("touch \"$1\"");
    Expect("edit a.big readme.txt", 0, "readme.txt is unchanged\n");
    EXPECT_EQ(ReadBytes(At("a.big")), before);
    EXPECT_EQ(LeftInTmp(), 0u);

    Expect("edit a.big missing.txt", 1, "error: Can't edit file, missing.txt is not in a.big\n");
    setenv("EDITOR", At("no-such-editor").c_str(), 1);
    const Outcome missing = Cli("edit a.big readme.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.ends_with("error: Can't start " + At("no-such-editor") + "\n"))
        << missing.err;
    EXPECT_EQ(ReadBytes(At("a.big")), before);
    EXPECT_EQ(LeftInTmp(), 0u);
}

// An editor that fails after a change: the archive keeps its entry, and the
// changed file stays where the message says.
TEST_F(CliEditTest, AChangeThatCanNotGoBackIsKeptAndNamed) {
    Put("a.big", BuildArchive({{"readme.txt", Prose(50)}}));
    const Bytes8 before = ReadBytes(At("a.big"));
    Editor("printf 'mine' > \"$1\"", 3);
    const Outcome run = Cli("edit a.big readme.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadBytes(At("a.big")), before);
    const std::string kept = "error: The changed readme.txt stays in ";
    const size_t at = run.err.find(kept);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(0, at), "error: " + At("editor.sh") + " ended with status 3\n");
    std::string file = run.err.substr(at + kept.size());
    file.pop_back();  // the newline
    EXPECT_EQ(ReadBytes(file), Bytes("mine"));
    EXPECT_EQ(fs::path(file).filename(), "readme.txt");
}

// The longest entry name, 258 bytes, is more than a file name may have: the
// editor gets a short name with the entry's extension, and a line says so.
TEST_F(CliEditTest, AnEntryWithANameTooLongForAFileIsEditedUnderAShortOne) {
    const std::string name = std::string(254, 'a') + ".txt";
    Put("a.big", BuildArchive({{name, Prose(40)}}));
    Editor(
        "name=$(basename \"$1\")\n"
        "[ ${#name} -eq 255 ] || exit 9\n"
        "case \"$name\" in aaaa*~????????.txt) ;; *) exit 8 ;; esac\n"
        "printf '!' >> \"$1\"");
    const Outcome run = Cli("edit a.big " + name);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind(At("tmp") + "/arkvue-", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with(".txt stands for " + name + "\nUpdated " + name + "\n"))
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2);
    Bytes8 want = Prose(40);
    want.push_back('!');
    EXPECT_EQ(Contents("a.big").at(name), want);
    EXPECT_EQ(LeftInTmp(), 0u);
}

// SIGINT or SIGTERM while the editor runs: the editor gets it too, and
// when it ends by it, so does the edit, with the signal's usual status. An
// unchanged file goes with its folder; a changed one stays, and is named.
TEST_F(CliEditTest, AnInterruptedEditRemovesItsFileUnlessTheFileHoldsAChange) {
    Put("a.big", BuildArchive({{"readme.txt", Prose(50)}}));
    const Bytes8 before = ReadBytes(At("a.big"));
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (changed ? " changed" : " unchanged"));
            Editor(std::string(changed ? "printf 'mine' > \"$1\"\n" : "") +
                   "echo ready >&3\nexec 3>&-\nexec sleep 30");
            const Outcome run = Interrupted({"edit", "a.big", "readme.txt"}, signal);
            EXPECT_EQ(run.status, 128 + signal);
            EXPECT_EQ(ReadBytes(At("a.big")), before);
            if (!changed) {
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(LeftInTmp(), 0u);
                continue;
            }
            const std::string kept = "error: The changed readme.txt stays in ";
            ASSERT_EQ(run.err.rfind(kept, 0), 0u) << run.err;
            const std::string file = run.err.substr(kept.size(), run.err.size() - kept.size() - 1);
            EXPECT_EQ(fs::path(file).parent_path().parent_path(), At("tmp"));
            EXPECT_EQ(ReadBytes(file), Bytes("mine"));
            EXPECT_EQ(LeftInTmp(), 2u);
            fs::remove_all(fs::path(file).parent_path());
        }
    }
}

// An editor that takes Ctrl-C for its own use (vi does) and goes on: the
// edit goes on with it, and its change goes back.
TEST_F(CliEditTest, AnInterruptionTheEditorGoesOnThroughEndsTheEditAsUsual) {
    Put("a.big", BuildArchive({{"readme.txt", Prose(50)}}));
    Editor(
        "trap 'kill $! 2>/dev/null; printf mine > \"$1\"; exit 0' INT\n"
        "echo ready >&3\nexec 3>&-\n"
        "sleep 30 &\nwait",
        5);
    const Outcome run = Interrupted({"edit", "a.big", "readme.txt"}, SIGINT);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Updated readme.txt\n");
    EXPECT_EQ(Contents("a.big").at("readme.txt"), Bytes("mine"));
    EXPECT_EQ(LeftInTmp(), 0u);
}

#endif

}  // namespace
