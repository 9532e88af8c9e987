// A station's own files in a directory where anything may have been put at
// any name: made only as new files, never where something was planted
// between choosing a name and creating it; opened again only while the name
// holds the very same file; and a file left by an ended station removed
// only while it is the file that was looked at.
#include "platform/own_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/signal_cleanup.h"
#include "support/test_support.h"

namespace {

mode_t kind_at(const std::string& name) {
    struct stat info;
    return lstat(name.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// What someone else may have put at a name beforehand.
struct Planting {
    const char* what;
    mode_t kind;
    void (*plant)(const std::string& name);
};

const Planting plantings[] = {
    {"another user's file", S_IFREG, [](const std::string& name) { write_file(name, "theirs"); }},
    {"a link to a precious file", S_IFLNK,
     [](const std::string& name) { ASSERT_EQ(symlink("precious", name.c_str()), 0); }},
    {"a dangling link", S_IFLNK,
     [](const std::string& name) { ASSERT_EQ(symlink("absent", name.c_str()), 0); }},
    {"a FIFO", S_IFIFO, [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); }},
    {"a directory", S_IFDIR,
     [](const std::string& name) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0); }},
};

// The random parts the program will draw are given beforehand, so that
// something waits at the first names when the file is made.
TEST(OwnFiles, ANameTakenBetweenChoosingAndCreatingIsPassedOver) {
    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.what);
        ScopedTempDir dir;
        write_file("precious", "keep");
        planting.plant("own-taken.tmp");
        set_random_parts_for_tests({"taken", "free"});
        OwnFile file;
        const bool made = create_own_file(".", "own-", ".tmp", file, OnSignal::removed);
        set_random_parts_for_tests({});
        ASSERT_TRUE(made);
        EXPECT_EQ(file.path, "./own-free.tmp");
        EXPECT_EQ(write(file.descriptor, "mine", 4), 4);
        EXPECT_EQ(fcntl(file.descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        EXPECT_EQ(read_file("own-free.tmp"), "mine");
        // The slot noted for the name that was taken was given back: a
        // signal now takes this station's file alone.
        remove_noted_files();
        EXPECT_EQ(kind_at("own-free.tmp"), 0u);
        EXPECT_EQ(kind_at("own-taken.tmp"), planting.kind);
        EXPECT_EQ(read_file("precious"), "keep");
        EXPECT_EQ(kind_at("absent"), 0u) << "a dangling link made its target";
        if (planting.kind == S_IFREG) {
            EXPECT_EQ(read_file("own-taken.tmp"), "theirs");
        }
        close_own_file(file);
        EXPECT_EQ(file.descriptor, -1);
        EXPECT_TRUE(remove_own_file(file));
        EXPECT_EQ(file.signal_slot, -1);
    }
}

TEST(OwnFiles, WithEveryNameTriedTakenNothingIsMade) {
    ScopedTempDir dir;
    std::vector<std::string> parts;
    for (int i = 0; i < 8; ++i) {
        parts.push_back("taken" + std::to_string(i));
        plantings[static_cast<size_t>(i) % std::size(plantings)].plant("own-" + parts.back());
    }
    const std::vector<std::string> planted = directory_entries();
    parts.push_back("free");
    set_random_parts_for_tests(parts);
    OwnFile file;
    errno = 0;
    EXPECT_FALSE(create_own_file(".", "own-", "", file, OnSignal::removed_last));
    EXPECT_EQ(errno, EEXIST);
    set_random_parts_for_tests({});
    EXPECT_EQ(file.descriptor, -1);
    EXPECT_EQ(file.signal_slot, -1);
    remove_noted_files();
    EXPECT_EQ(directory_entries(), planted);
}

TEST(OwnFiles, AnUnguessablePartIsNewEachTime) {
    const std::string a = random_part(), b = random_part();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(random_part(4).size(), 8u);
}

// The name of a station's own file may be given to something else meanwhile
// (the file removed and another made, a link put there): an open by the name
// must not reach it, nor empty it with O_TRUNC.
TEST(OwnFiles, OpenedAgainOnlyWhileTheNameHoldsTheSameFile) {
    const struct {
        const char* what;
        void (*change)();
        int error;  // 0: opens
        // Opened for writing alone: a FIFO without a reader refuses the
        // open itself, at once.
        int write_only_error;
    } cases[] = {
        {"unchanged", [] {}, 0, 0},
        // Moved away rather than removed, so that its inode cannot be reused.
        {"replaced by another file",
         [] {
             ASSERT_EQ(rename("own", "moved"), 0);
             write_file("own", "theirs");
         },
         ESTALE, ESTALE},
        {"renamed away, a link to it in its place",
         [] {
             ASSERT_EQ(rename("own", "moved"), 0);
             ASSERT_EQ(symlink("moved", "own"), 0);
         },
         ELOOP, ELOOP},
        {"replaced by a FIFO",
         [] {
             ASSERT_EQ(rename("own", "moved"), 0);
             ASSERT_EQ(mkfifo("own", 0644), 0);
         },
         EINVAL, ENXIO},
        {"removed", [] { ASSERT_EQ(unlink("own"), 0); }, ENOENT, ENOENT},
    };
    for (const auto& c : cases)
        for (const int flags : {O_RDWR, O_WRONLY | O_TRUNC}) {
            SCOPED_TRACE(std::string(c.what) + ((flags & O_TRUNC) != 0 ? ", truncating" : ""));
            ScopedTempDir dir;
            write_file("own", "mine");
            const int made_file = open("own", O_RDONLY);
            FileIdentity made;
            ASSERT_TRUE(identify_file(made_file, made));
            close(made_file);
            c.change();
            errno = 0;
            const int again = open_own_file_again("own", made, flags);
            if (c.error == 0) {
                EXPECT_GE(again, 0);
                EXPECT_EQ(read_file("own"), (flags & O_TRUNC) != 0 ? "" : "mine");
            } else {
                EXPECT_EQ(again, -1);
                EXPECT_EQ(errno, (flags & O_WRONLY) != 0 ? c.write_only_error : c.error);
                if (kind_at("own") == S_IFREG) {
                    EXPECT_EQ(read_file("own"), "theirs");
                }
                if (kind_at("moved") == S_IFREG) {
                    EXPECT_EQ(read_file("moved"), "mine");
                }
            }
            if (again >= 0) close(again);
        }
}

TEST(OwnFiles, AFileLeftBehindIsRemovedOnlyWhileItIsTheFileLookedAt) {
    const struct {
        const char* what;
        void (*change)();
        bool removed;
    } cases[] = {
        {"unchanged", [] {}, true},
        {"replaced by another file",
         [] {
             ASSERT_EQ(rename("left", "moved"), 0);
             write_file("left", "new");
         },
         false},
        {"replaced by a link to it",
         [] {
             ASSERT_EQ(rename("left", "moved"), 0);
             ASSERT_EQ(symlink("moved", "left"), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        write_file("left", "old");
        const int looked_at = open("left", O_RDONLY);
        FileIdentity seen;
        ASSERT_TRUE(identify_file(looked_at, seen));
        close(looked_at);
        c.change();
        remove_left_file("left", seen);
        EXPECT_EQ(kind_at("left") == 0, c.removed);
    }
}

}  // namespace
