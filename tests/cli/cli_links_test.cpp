#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_fixture.h"

// `add FOLDER` and the links inside the folder: skipped with a line each
// unless -h follows them, as in tar.

namespace {

namespace fs = std::filesystem;
using Stored = std::map<std::string, Bytes8>;

class CliLinksTest : public CliTest {
protected:
    // Outside the folder: a canary standing for the user's key, and a folder.
    // Inside: a file, a link to each of those, a dangling link and a loop.
    bool MakeTree() {
        Put("home/.ssh/id_rsa", Canary());
        Put("home/maps/m.map", Bytes8{'m'});
        Put("mod/art/a.tga", Bytes8{'a'});
        std::error_code ec;
        fs::create_symlink("../../home/.ssh/id_rsa", At("mod/art/id_rsa.dds"), ec);
        if (!ec) fs::create_directory_symlink("../home/maps", At("mod/maps"), ec);
        if (!ec) fs::create_symlink("missing.ini", At("mod/gone.ini"), ec);
        if (!ec) fs::create_directory_symlink("..", At("mod/art/up"), ec);
        return !ec;
    }
    static Bytes8 Canary() { return {'k', 'e', 'y'}; }
    static std::string Skipped(const std::string& link, const std::string& why) {
        return "warning: Skipping " + Native(link) + ": " + why + "\n";
    }
};

TEST_F(CliLinksTest, AFolderGivesNoFileALinkLeadsToWithoutDashH) {
    if (!MakeTree()) GTEST_SKIP() << "no symbolic links here";
    const std::string hint = "it is a link (use -h to follow links)";
    Expect("add a.big mod", 0,
           "Successfully created a.big\n" + Skipped("mod/gone.ini", hint) +
               Skipped("mod/maps", hint) + Skipped("mod/art/id_rsa.dds", hint) +
               Skipped("mod/art/up", hint) + "Importing " + Native("mod/art/a.tga") +
               " to art\\a.tga\nFinished - successfully imported 1 of 1 files\n");
    EXPECT_EQ(Contents("a.big"), (Stored{{"art\\a.tga", {'a'}}}));

    // Followed, the loop back to the folder is read once.
    for (const std::string dereference : {"-h", "--dereference"}) {
        std::filesystem::remove(At("b.big"));
        const Outcome run = Cli("add " + dereference + " b.big mod");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find("Importing")),
                  "Successfully created b.big\n" +
                      Skipped("mod/gone.ini", "the link leads nowhere") +
                      Skipped("mod/art/up", "it leads to a folder read already"));
        EXPECT_EQ(
            Contents("b.big"),
            (Stored{{"art\\a.tga", {'a'}}, {"art\\id_rsa.dds", Canary()}, {"maps\\m.map", {'m'}}}));
    }

    // A link named on the command line is the user's own choice.
    Expect("add c.big mod/art/id_rsa.dds", 0,
           "Successfully created c.big\nImporting " + Native("mod/art/id_rsa.dds") +
               " to id_rsa.dds\nFinished - successfully imported 1 of 1 files\n");
    EXPECT_EQ(Contents("c.big"), (Stored{{"id_rsa.dds", Canary()}}));
}

}  // namespace
