// Whether a read was answered on the station: told from its time against a
// round trip to the server, as measured on the rig's clients; the figures
// as the stations pass them on; and a measurement on this machine's disk.
#include "helpers/check/read_timing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace {

constexpr int64_t us = 1000;

TEST(ReadTiming, AReadIsTheStationsWhenNoNetworkCouldHaveCarriedIt) {
    const struct {
        const char* what;
        int64_t read_ns, round_trip_ns;
        bool on_station;
    } cases[] = {
        // Measured on the rig's clients.
        {"smbnetfs, a record of its own file", 600, 115 * us, true},
        {"sshfs with its caches, a record read back", 400, 300 * us, true},
        {"sshfs with its caches, the byte after its commit", 299 * us, 300 * us, false},
        {"sshfs with direct_io", 348 * us, 369 * us, false},
        // GlusterFS says that a name is not there in 1.4 ms, commits in
        // 1.0 ms and reads in 0.3 ms: a read well under the round trip.
        {"GlusterFS", 310 * us, 1000 * us, false},
        {"a local FUSE client with direct_io", 50 * us, 56 * us, false},
        // Under 5 us whatever the round trip said: no read across a network
        // is that quick, and a round trip answered on the way is no measure.
        {"a round trip answered on the station too", 900, 1 * us, true},
        {"just under 5 us", 4999, 6 * us, true},
        {"5 us against 6 us", 5 * us, 6 * us, false},
        // A tenth of the round trip is the line.
        {"a tenth of the round trip", 100 * us, 1000 * us, false},
        {"under a tenth", 99 * us, 1000 * us, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answered_on_station(c.read_ns, c.round_trip_ns), c.on_station);
    }
}

TEST(ReadTiming, TimesAreShownInTheirUnit) {
    EXPECT_EQ(duration_text(600), "0.6 us");
    EXPECT_EQ(duration_text(9'949), "9.9 us");
    EXPECT_EQ(duration_text(10'000), "10 us");
    EXPECT_EQ(duration_text(260'400), "260 us");
    EXPECT_EQ(duration_text(9'999'000), "9999 us");
    EXPECT_EQ(duration_text(12'500'000), "12.5 ms");
}

TEST(ReadTiming, TheFiguresPassToTheOtherStationsAndBackWhole) {
    const ReadFigures sent{260'000, 600, 300'123, 400};
    ReadFigures back;
    ASSERT_TRUE(parse_figures(figures_text(sent), back));
    EXPECT_EQ(back.round_trip_ns, 260'000);
    EXPECT_EQ(back.record_ns, 600);
    EXPECT_EQ(back.byte_ns, 300'123);
    EXPECT_EQ(back.read_back_ns, 400);
    for (const char* text : {"", "round_trip 1 record 2 byte 3",
                             "round_trip 1 record 2 byte 3 "
                             "read_back 4 more",
                             "round_trip -1 record 2 byte 3 read_back 4",
                             "record 2 round_trip 1 byte 3 read_back 4"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_figures(text, back));
    }
}

TEST(ReadTiming, OnThisMachinesDiskEveryFigureIsMeasuredAndNothingIsLeft) {
    ScopedTempDir dir;
    const int record = open("records", O_RDWR | O_CREAT | O_EXCL, 0644);
    const int back = open("readback", O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(record, 0);
    ASSERT_GE(back, 0);
    ReadFigures figures;
    ASSERT_TRUE(measure_reads(record, back, dir.path() + "/absent_", figures));
    close(record);
    close(back);
    for (int64_t figure :
         {figures.round_trip_ns, figures.record_ns, figures.byte_ns, figures.read_back_ns})
        EXPECT_GT(figure, 0);
    // Load 2's work file of 20 blocks, and the records read back.
    EXPECT_EQ(file_size("records"), 20 * 10240);
    EXPECT_EQ(file_size("readback"), 128 * 512);
    EXPECT_EQ(directory_entries(), (std::vector<std::string>{"readback", "records"}));
}

}  // namespace
