#include <gtest/gtest.h>

#include <filesystem>

#include "archive/journal.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"
#include "tests/support/byte_compare.h"

// What a killed pack or unpack to another file leaves, as the program leaves
// it: the next command that writes that file, or a verify of it, clears it
// and says what it removed; and the file a pack or unpack makes.

namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, AnOutputThatNeverAppearedIsClearedByTheNextCommandOrVerify) {
    Put("t.big", BuildArchive({{"x.txt", Prose(300)}}));
    // The journal and the half-written file a kill at the rename leaves
    // beside out.big, named as the program names them.
    Journal j;
    j.kind = Journal::Kind::Replace;
    j.newFile = "~out.big";
    for (const char* command : {"verify out.big", "pack t.big out.big"}) {
        Put("out.big-journal", journal::Encode(j));
        Put("~out.big", Prose(40, "half "));
        const Outcome run = Cli(command);
        const bool verify = std::string(command).rfind("verify", 0) == 0;
        EXPECT_EQ(run.status, verify ? 1 : 0) << command << "\n" << run.err;
        EXPECT_NE(run.err.find("Removed "), std::string::npos) << command << "\n" << run.err;
        EXPECT_NE(run.err.find("~out.big, left by a replacement of out.big that did not finish"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("did not write"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(At("~out.big")));
        EXPECT_FALSE(fs::exists(At("out.big-journal")));
        EXPECT_EQ(fs::exists(At("out.big")), !verify) << command;
    }
    EXPECT_TRUE(SameBytes(ReadBytes(At("out.big")), Packed(BuildArchive({{"x.txt", Prose(300)}}))));
}

#ifndef _WIN32
TEST_F(CliTest, PackAndUnpackToAnotherFileKeepTheArchivesAccess) {
    Put("t.big", BuildArchive({{"x.txt", Prose(300)}}));
    fs::permissions(At("t.big"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(Cli("pack t.big p.big").status, 0);
    ASSERT_EQ(Cli("unpack p.big u.big").status, 0);
    for (const char* name : {"p.big", "u.big"})
        EXPECT_EQ(fs::status(At(name)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
}
#endif

}  // namespace
