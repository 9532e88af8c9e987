#include "loads/load_run_frame.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "loads_test_support.h"
#include "support/test_support.h"

namespace {

// A load whose runs last a scripted number of seconds of the test clock and
// which records what the frame showed when each run began.
class ScriptedLoad : public LoadRunner {
  public:
    ScriptedLoad(MemoryConsole& screen, TestClock& clock, std::vector<int32_t> lengths)
        : screen_(screen), clock_(clock), lengths_(std::move(lengths)) {}

    void run(int32_t start_time) override {
        starts.push_back(start_time);
        screens.push_back(screen_.screen_text());
        clock_.seconds += lengths_.at(starts.size() - 1);
    }
    void stop() override {
        ++stops;
        stop_cursor = {screen_.cursor_row(), screen_.cursor_column()};
        stop_screen = screen_.screen_text();
    }

    std::vector<int32_t> starts;
    std::vector<std::string> screens;
    int stops = 0;
    std::pair<int, int> stop_cursor{-1, -1};
    std::string stop_screen;

  private:
    MemoryConsole& screen_;
    TestClock& clock_;
    std::vector<int32_t> lengths_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        lines.push_back(text.substr(from, at - from));
    }
    return lines;
}

class LoadRunFrameTest : public StationTest {
  protected:
    ScopedTestClock clock;
};

class LoadRunFrameColumnTest : public LoadRunFrameTest,
                               public ::testing::WithParamInterface<int16_t> {};

TEST_P(LoadRunFrameColumnTest, StampsEachRunAndAsksUntilYesOrNo) {
    const int16_t c = GetParam();
    // Lines above the frame's rows belong to the load and must survive a Y;
    // so must a row below them.
    show_at(10, c, "1230 bytes");
    show_at(21, 0, "below the question");
    const int32_t t0 = clock->seconds;
    // After the first run: keys that must not answer (ESC, space, Return, a
    // letter, and a cursor key whose scan code is the letter N), then y.
    screen->push_keys("\x1b \rx");
    screen->push_extended('N');
    screen->push_key('y');
    screen->push_key('n');
    ScriptedLoad load(*screen, *clock, {7, 125});

    load_run_frame(c, load);

    ASSERT_EQ(load.starts, (std::vector<int32_t>{t0, t0 + 7}));
    EXPECT_EQ(load.stops, 1);
    EXPECT_EQ(screen->keys_left(), 0u);

    // The first run begins under its start line only.
    const std::vector<std::string> first = lines_of(load.screens[0]);
    EXPECT_EQ(first[16], std::string(c, ' ') + "Load starts at: " + local_hms(t0));
    EXPECT_EQ(first[17], "");
    EXPECT_EQ(first[20], "");

    // After Y, rows 16 to 20 are blank but for the new start line; the load
    // lines and the row below stay.
    const std::vector<std::string> second = lines_of(load.screens[1]);
    EXPECT_EQ(second[16], std::string(c, ' ') + "Load starts at: " + local_hms(t0 + 7));
    for (int r = 17; r <= 20; ++r) EXPECT_EQ(second[r], "") << "row " << r;
    EXPECT_EQ(second[10], std::string(c, ' ') + "1230 bytes");
    EXPECT_EQ(second[21], "below the question");

    // The question after the second run, when N came.
    const std::vector<std::string> last = lines_of(load.stop_screen);
    const std::string pad(c, ' ');
    EXPECT_EQ(last[16], pad + "Load starts at: " + local_hms(t0 + 7));
    EXPECT_EQ(last[17], pad + "       ends at: " + local_hms(t0 + 7 + 125));
    EXPECT_EQ(last[18], pad + "         after: 125.00 seconds.");
    EXPECT_EQ(last[19], "");
    EXPECT_EQ(last[20], pad + "Continue load? [Y/N]");
    EXPECT_EQ(load.stop_cursor, std::make_pair(20, c + 21));
}

TEST_P(LoadRunFrameColumnTest, ShortRunShowsItsLengthBehindOneBlank) {
    const int16_t c = GetParam();
    screen->push_key('N');
    ScriptedLoad load(*screen, *clock, {7});
    load_run_frame(c, load);
    EXPECT_EQ(load.stops, 1);
    EXPECT_EQ(screen->trimmed_from(18, c), "         after:  7.00 seconds.");
}

INSTANTIATE_TEST_SUITE_P(Columns, LoadRunFrameColumnTest,
                         ::testing::Values(int16_t{15}, int16_t{10}));

TEST_F(LoadRunFrameTest, EndOfInputAtTheQuestionStopsTheLoad) {
    // A keyboard that has nothing more to give would otherwise be asked for
    // ever; the load is stopped so that its files are cleaned up.
    screen->on_empty = [](MemoryConsole&) { return key::end_of_input; };
    ScriptedLoad load(*screen, *clock, {0});
    load_run_frame(15, load);
    EXPECT_EQ(load.starts.size(), 1u);
    EXPECT_EQ(load.stops, 1);
}

}  // namespace
