/*
 * Checks that extract, with one thread and with four, will not write an entry whose path runs
 * through a symbolic link already in the working folder, whether the link leads to another folder
 * or to a file that does not exist. The other entries are still extracted, and an entry whose name
 * is taken by a named pipe still comes out holding its bytes. The expected lines come in the
 * archive's order for both thread counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_fixture.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

// A mod folder shipped with a link where the archive's folders go: `cd mod
// && arkvue-cli extract mod.big` once replaced ~/.bashrc through it.

namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, ExtractWritesNothingThroughLinksShippedBesideTheArchive) {
    TempDir home;
    WriteBytes(home.File(".bashrc"), Bytes("mine"));
    std::error_code ec;
    fs::create_directory_symlink(home.Path(), At("data"), ec);
    // Where symbolic links can't be made, the test is skipped rather than failed.
    if (ec) GTEST_SKIP() << "links can't be made here";
    fs::create_directories(At("art"));
    // A dangling link: writing through it would create home/gone, which the checks after the run
    // look for.
    fs::create_symlink(home.File("gone"), At("art/units"));
#ifndef _WIN32
    // A blocking open of a FIFO for writing waits for a reader that never comes, so a run that
    // wrote through this pipe would not finish.
    ASSERT_EQ(mkfifo(At("readme.txt").c_str(), 0600), 0);
#endif
    Put("mod.big", BuildArchive({{"data\\.bashrc", Prose(5)},
                                 {"data\\sub\\deep.txt", Prose(6)},
                                 {"art\\units\\tank.ini", Prose(7)},
                                 {"art\\ok.ini", Prose(8)},
                                 {"readme.txt", Prose(9)}}));
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        Expect(std::string("-j ") + threads + " extract mod.big", 1,
               Native("Extracting data\\.bashrc to ./data/.bashrc\n"
                      "error: Can't write ./data/.bashrc through the link ./data\n"
                      "Extracting data\\sub\\deep.txt to ./data/sub/deep.txt\n"
                      "error: Can't write ./data/sub/deep.txt through the link ./data\n"
                      "Extracting art\\units\\tank.ini to ./art/units/tank.ini\n"
                      "error: Can't write ./art/units/tank.ini through the link ./art/units\n"
                      "Extracting art\\ok.ini to ./art/ok.ini\n"
                      "Extracting readme.txt to ./readme.txt\n"
                      "Finished - successfully extracted 2 of 5 files\n"));
        // The file the link leads to keeps its bytes, and the link itself is still there
        // afterwards.
        EXPECT_EQ(ReadBytes(home.File(".bashrc")), Bytes("mine"));
        EXPECT_FALSE(fs::exists(home.Path() / "sub"));
        EXPECT_FALSE(fs::exists(home.Path() / "gone"));
        EXPECT_EQ(ReadBytes(At("art/ok.ini")), Prose(8));
        EXPECT_EQ(ReadBytes(At("readme.txt")), Prose(9));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(At("data"))));
    }
}

}  // namespace
