// A shared directory as another user may leave it: a symbolic link planted
// at a name that the program writes. In a real terminal, the build of the
// data base meets one at its data file's name and refuses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"
#include "support/tmux_station.h"

namespace {

TEST(HostileDirectoryEndToEnd, TheBuildRefusesALinkAtTheDataFilesName) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    write_file("elsewhere/precious", "someone else's file\n");
    ASSERT_EQ(symlink("elsewhere/precious", "VEXBENCH.DAT"), 0);
    TmuxStation station(dir.path());
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    station.type("b");
    ASSERT_TRUE(station.wait_for(16, 10, "Press any key to see main menu.")) << station.dump();
    EXPECT_EQ(station.from(14, 10), "Cannot create data file: VEXBENCH.DAT");
    station.press("Space");
    ASSERT_TRUE(station.wait_for_main_menu()) << station.dump();

    EXPECT_EQ(read_file("elsewhere/precious"), "someone else's file\n");
    struct stat info;
    ASSERT_EQ(lstat("VEXBENCH.DAT", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
    EXPECT_FALSE(exists("VEXBENCH.IDX"));
}

}  // namespace
