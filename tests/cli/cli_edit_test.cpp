#include <gtest/gtest.h>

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

#endif

}  // namespace
