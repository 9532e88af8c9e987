// Injected failures: which call fails, how it fails, and what it leaves.
#include "platform/faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/text_file.h"
#include "support/test_support.h"

namespace {

class FaultsTest : public ::testing::Test {
  protected:
    FaultsTest() {
        clear_faults();
        write_file("f", "");
        handle = open_file("f", open_read_write, Sharing::deny_none);
    }
    ~FaultsTest() override {
        // A test may end with its plan still active, as the one for failing closes does. Clearing
        // first keeps that plan from the close below and from the next test.
        clear_faults();
        close_file(handle);
    }
    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the directory is there before "f" is written and outlasts the open handle.
    ScopedTempDir dir;
    FileHandle handle = -1;
};

struct PlanCase {
    const char* what;
    // In order: the kinds of call it covers, the number of the first such call to fail counted
    // from 1 (0 for none), whether later ones fail too, and the errno they leave.
    FaultPlan plan;
    std::vector<bool> writes_fail;  // outcome of each of five one-byte writes
    // Calls of the planned kinds, failed ones included; the others are not counted, so a plan for
    // reads counts 0 over five writes.
    long counted;
    long failed;
};

TEST_F(FaultsTest, ThePlanFailsTheChosenCalls) {
    // In the last row the seek is call 1 and write "a" call 2, so call 3, which fails, is the
    // second write; with five writes the count is 6.
    const PlanCase cases[] = {
        {"never", {op_write, 0, false, EIO}, {false, false, false, false, false}, 5, 0},
        {"second, once", {op_write, 2, false, EIO}, {false, true, false, false, false}, 5, 1},
        {"fourth on", {op_write, 4, true, ENOSPC}, {false, false, false, true, true}, 5, 2},
        {"first on", {op_write, 1, true, EIO}, {true, true, true, true, true}, 5, 5},
        {"other kind", {op_read, 1, true, EIO}, {false, false, false, false, false}, 0, 0},
        {"all kinds", {op_all, 3, false, EACCES}, {false, true, false, false, false}, 6, 1},
    };
    for (const PlanCase& c : cases) {
        // Done before the plan is set so that it is not counted. It is needed because truncating
        // the file at the end of a round leaves the handle's position where it was.
        ASSERT_EQ(seek_to(handle, 0), 0);
        inject_faults(c.plan);
        // With op_all the seek below counts too: it is the first call.
        if (c.plan.kinds == op_all) seek_to(handle, 0);
        std::string expected;
        for (size_t i = 0; i < c.writes_fail.size(); ++i) {
            errno = 0;
            // Each write has its own letter, so the content shows which one was lost. "second,
            // once" must leave "acde": the failed write neither stores its byte nor moves the
            // position, which would leave a gap.
            const char byte = static_cast<char>('a' + i);
            const int32_t result = write_bytes(handle, &byte, 1);
            if (c.writes_fail[i]) {
                EXPECT_EQ(result, -1) << c.what << " write " << i;
                EXPECT_EQ(errno, c.plan.error) << c.what << " write " << i;
            } else {
                EXPECT_EQ(result, 1) << c.what << " write " << i;
                expected += byte;
            }
        }
        EXPECT_EQ(counted_file_calls(), c.counted) << c.what;
        EXPECT_EQ(injected_failures(), c.failed) << c.what;
        // The plan must go before the content is read back: the "other kind" row would fail that
        // read as well.
        clear_faults();
        // A failing write stores nothing.
        char content[8] = {};
        seek_to(handle, 0);
        const int32_t got = read_bytes(handle, content, sizeof content);
        // A result of -1 must not become a size_t, where it would be a huge length.
        EXPECT_EQ(std::string(content, got > 0 ? static_cast<size_t>(got) : 0), expected) << c.what;
        // Called on the descriptor directly, past the counted file calls.
        ASSERT_EQ(ftruncate(handle, 0), 0);
    }
}

TEST_F(FaultsTest, WithoutAPlanEveryCallIsCountedAndNoneFails) {
    // The fixture has opened "f" since its own clear, so the count starts again here.
    clear_faults();
    char byte = 'x';
    EXPECT_EQ(write_bytes(handle, &byte, 1), 1);
    EXPECT_EQ(seek_to(handle, 0), 0);
    EXPECT_EQ(read_bytes(handle, &byte, 1), 1);
    // This fails by itself because the file is missing: it adds to the counted calls but not to
    // the injected failures.
    EXPECT_EQ(delete_file("missing"), -1);
    EXPECT_EQ(counted_file_calls(), 4);
    EXPECT_EQ(injected_failures(), 0);
    clear_faults();
    EXPECT_EQ(counted_file_calls(), 0);
}

TEST_F(FaultsTest, EachOperationFailsWithoutDoingIt) {
    write_file("keep", "kept");
    // Every counted call from here on fails, so "keep" had to be written first.
    inject_faults({op_all, 1, true, EIO});
    char buffer[8];
    EXPECT_EQ(open_file("new", open_read_write | open_create, Sharing::deny_none), -1);
    EXPECT_FALSE(exists("new"));
    EXPECT_EQ(open_file("keep", open_read_write | open_truncate, Sharing::deny_none), -1);
    EXPECT_EQ(seek_to(handle, 5), -1);
    EXPECT_EQ(read_bytes(handle, buffer, 8), -1);
    EXPECT_EQ(write_bytes(handle, "abc", 3), -1);
    EXPECT_EQ(duplicate_handle(handle), -1);
    EXPECT_EQ(delete_file("keep"), -1);
    EXPECT_EQ(lock_region(handle, 10), -1);  // EIO: not a lock held elsewhere, no retries
    EXPECT_EQ(unlock_region(handle, 10), -1);
    EXPECT_EQ(try_lock_region(handle, 10), -1);
    EXPECT_EQ(text_open("text", TextMode::write), nullptr);
    EXPECT_FALSE(exists("text"));
    // One for each call above. A retry inside lock_region would raise the number, so this also
    // shows that it gave up at once.
    EXPECT_EQ(counted_file_calls(), 11);
    EXPECT_EQ(injected_failures(), 11);
    clear_faults();
    // The refused open with open_truncate must not have emptied the file, nor the refused delete
    // removed it.
    EXPECT_EQ(read_file("keep"), "kept");
    EXPECT_EQ(file_size("f"), 0);
    // Asks the system itself for the position: still 0, so the failed seek to 5 did not move it.
    EXPECT_EQ(lseek(handle, 0, SEEK_CUR), 0);
}

TEST_F(FaultsTest, AFailingCloseStillReleasesTheDescriptor) {
    const FileHandle second = open_file("f", open_read_write, Sharing::deny_none);
    ASSERT_GE(second, 0);
    TextFile* text = text_open("t", TextMode::write);
    ASSERT_NE(text, nullptr);
    // Taken now because the TextFile cannot be asked once it is closed.
    const int text_descriptor_before = text_descriptor(text);
    inject_faults({op_close, 1, true, EIO});
    errno = 0;
    EXPECT_EQ(close_file(second), -1);
    EXPECT_EQ(errno, EIO);
    // F_GETFD fails on a descriptor that is not open. Nothing is opened between the close and this
    // check, so the number cannot have been reused.
    EXPECT_EQ(fcntl(second, F_GETFD), -1);
    EXPECT_EQ(text_close(text), -1);
    EXPECT_EQ(fcntl(text_descriptor_before, F_GETFD), -1);
    EXPECT_EQ(counted_file_calls(), 2);
}

TEST_F(FaultsTest, TextCallsFailOnTheirOwnKinds) {
    write_file("in", "one\r\ntwo\r\nthree\r\n");
    TextFile* in = text_open("in", TextMode::read);
    ASSERT_NE(in, nullptr);
    char line[80];
    // Three lines are there and only the second read is made to fail. The third call finds "three"
    // unread and the fault spent, yet returns false, because the failure has ended the data for
    // good.
    inject_faults({op_text_read, 2, false, EIO});
    EXPECT_TRUE(text_read_line(in, line, sizeof line));
    EXPECT_FALSE(text_read_line(in, line, sizeof line));
    EXPECT_TRUE(text_at_end(in));  // a failed read ends the data
    EXPECT_FALSE(text_read_line(in, line, sizeof line));
    text_close(in);

    // Appended: a replacing write whose text was lost would not take the
    // name's place at all.
    TextFile* out = text_open("out", TextMode::append);
    ASSERT_NE(out, nullptr);
    // A new plan starts the count anew, so the 3 expected below covers just the writes to out.
    inject_faults({op_text_write, 2, false, ENOSPC});
    // The result counts the characters passed in, 2 for "a\n", though the file receives three
    // bytes with the added carriage return.
    EXPECT_EQ(text_write(out, "a\n"), 2);
    errno = 0;
    EXPECT_EQ(text_printf(out, "%s\n", "lost"), -1);
    EXPECT_EQ(errno, ENOSPC);
    // Unlike a failed read, a failed write does not stop the file: the next one goes through.
    EXPECT_EQ(text_write(out, "c\n"), 2);
    EXPECT_EQ(counted_file_calls(), 3);
    clear_faults();
    EXPECT_EQ(text_close(out), 0);
    EXPECT_EQ(read_file("out"), "a\r\nc\r\n");
}

}  // namespace
