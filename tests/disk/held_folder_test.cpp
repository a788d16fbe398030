#include "disk/held_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

// The walk below a chosen folder: where it stops, what it makes, and that
// files made through a held folder reach the folder that was checked, under
// the door's fault hooks as any other file.

namespace {

namespace fs = std::filesystem;
using Reached = fileio::HeldFolder::Reached;

struct HeldFolderTest : ::testing::Test {
    ~HeldFolderTest() override { fileio::ClearFaults(); }
    // False where links can't be made.
    bool Plant() {
        fs::create_directories(dir.Path() / "root" / "real" / "inner");
        fs::create_directories(dir.Path() / "outside");
        WriteBytes(dir.File("outside/file"), Bytes("x"));
        WriteBytes(dir.File("root/file"), Bytes("f"));
        std::error_code ec;
        fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "root" / "ln", ec);
        if (ec) return false;
        fs::create_symlink(dir.Path() / "outside" / "gone", dir.Path() / "root" / "gone");
        fs::create_symlink(dir.Path() / "outside" / "file", dir.Path() / "root" / "lnf");
        // The root itself may be reached through a link: the user named it.
        fs::create_directory_symlink(dir.Path() / "root", dir.Path() / "via");
#ifndef _WIN32
        mkfifo(dir.File("root/fifo").c_str(), 0600);
#endif
        return true;
    }
    TempDir dir;
};

TEST_F(HeldFolderTest, StopsAtWhatIsNoFolderAndMakesWhatIsMissing) {
    if (!Plant()) GTEST_SKIP() << "links can't be made here";
    const struct {
        std::vector<std::string> parts;
        bool create;
        Reached reached;
        std::string stop;  // below root
    } kCases[] = {
        {{}, false, Reached::Folder, ""},
        {{"real", "", ".", "inner"}, false, Reached::Folder, "real/inner"},
        {{"ln"}, true, Reached::Link, "ln"},
        {{"gone", "x"}, true, Reached::Link, "gone"},
        {{"lnf"}, true, Reached::Link, "lnf"},
        {{"file", "x"}, true, Reached::NotFolder, "file"},
#ifndef _WIN32
        {{"fifo"}, true, Reached::NotFolder, "fifo"},
#endif
        {{"new", "deeper"}, false, Reached::Missing, "new"},
        {{"new", "deeper"}, true, Reached::Folder, "new/deeper"},
    };
    for (const std::string top : {"root", "via"}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(top + "/" + c.stop);
            fileio::HeldFolder held;
            EXPECT_EQ(held.Open(fileio::DefaultEnv(), dir.File(top), c.parts,
                                c.create ? fileio::Make::Missing : fileio::Make::Nothing),
                      c.reached);
            EXPECT_EQ(held.IsOpen(), c.reached == Reached::Folder);
            std::string stop = dir.File(top);
            for (const auto& part : fs::path(c.stop)) stop = fileio::Join(stop, part.string());
            EXPECT_EQ(held.Stop(), stop);
            if (c.reached == Reached::Folder && c.create) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Path() / "root" / "new")));
            }
            fs::remove_all(dir.Path() / "root" / "new");
        }
    }
    EXPECT_EQ(ReadBytes(dir.File("outside/file")), Bytes("x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "outside"), {}), 1);
    EXPECT_FALSE(fs::exists(dir.Path() / "outside" / "gone"));
}

TEST_F(HeldFolderTest, FilesGoWhereTheWalkCheckedUnderTheFaultHooks) {
    if (!Plant()) GTEST_SKIP() << "links can't be made here";
    fileio::HeldFolder held;
    ASSERT_EQ(held.Open(fileio::DefaultEnv(), dir.File("root"), {"real"}, fileio::Make::Nothing),
              Reached::Folder);
    const std::string joined = fileio::Join(dir.File("root"), "real");
    ASSERT_EQ(held.Path(), joined);
    EXPECT_EQ(held.KindOf("inner"), fileio::Kind::Folder);
    EXPECT_EQ(held.KindOf("none"), fileio::Kind::Missing);

    // The fault hook sees the create under the joined path, and fails it.
    fileio::RecordCreations();
    fileio::FailNth(fileio::Op::Open, 1);
    BinaryFile out;
    EXPECT_FALSE(out.CreateIn(held, "a", 0644, fileio::Durable::No));
    ASSERT_TRUE(out.CreateIn(held, "a", 0644, fileio::Durable::No));
    ASSERT_EQ(fileio::Creations().size(), 1u);
    EXPECT_EQ(fileio::Creations()[0].path, fileio::Join(joined, "a"));
    EXPECT_TRUE(fileio::Creations()[0].exclusive);
    EXPECT_FALSE(fileio::Creations()[0].followsLink);
    ASSERT_TRUE(out.Write("abc", 3));
    ASSERT_TRUE(out.Close());
    EXPECT_FALSE(out.CreateIn(held, "a", 0644, fileio::Durable::No));  // it exists

#ifndef _WIN32
    // Renamed away and a link put in its place after the walk: what is
    // made through the held folder still lands in the folder checked.
    fs::rename(dir.Path() / "root" / "real", dir.Path() / "moved");
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "root" / "real");
    ASSERT_TRUE(out.CreateIn(held, "b", 0644, fileio::Durable::No));
    ASSERT_TRUE(out.Close());
    fileio::FailNth(fileio::Op::Rename, 1);
    EXPECT_FALSE(held.Rename("b", "c", fileio::Durable::No));
    EXPECT_EQ(fileio::CallCount(fileio::Op::Rename), 1);
    ASSERT_TRUE(held.Rename("b", "c", fileio::Durable::Yes));
    EXPECT_EQ(held.KindOf("c"), fileio::Kind::File);
    EXPECT_TRUE(fs::exists(dir.Path() / "moved" / "c"));
    EXPECT_TRUE(held.Remove("a", fileio::Durable::No));
    EXPECT_FALSE(fs::exists(dir.Path() / "moved" / "a"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "outside"), {}), 1);
#else
    // Held open, the folder can't be renamed away meanwhile.
    std::error_code ec;
    fs::rename(dir.Path() / "root" / "real", dir.Path() / "moved", ec);
    EXPECT_TRUE(ec);
#endif
}

}  // namespace
