// The pacing of a console's looks: how many key polls pass between two real
// looks as the looks come quicker or slower.
#include "platform/poll_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Asks until one says to look (that one included).
int asks_to_look(PollPacing& pacing) {
    int asks = 1;
    while (!pacing.ask()) ++asks;
    return asks;
}

// Looks with the given gaps between them, from a pacing whose last look was
// at 0; the asks between each look and the next, as the asks count them.
std::vector<int> asks_after_looks(const std::vector<int64_t>& gaps_ns) {
    PollPacing pacing;
    EXPECT_EQ(asks_to_look(pacing), 1) << "the first ask looks";
    std::vector<int> asks;
    int64_t now = 0;
    for (const int64_t gap : gaps_ns) {
        now += gap;
        pacing.looked(now);
        asks.push_back(asks_to_look(pacing));
        EXPECT_EQ(asks.back(), pacing.asks_per_look());
    }
    return asks;
}

TEST(PollPacing, FollowsThePaceOfTheLooks) {
    constexpr int64_t quick = 10'000, middling = 150'000, slow = 500'000;
    constexpr int64_t gone = PollPacing::slow_look_ns + 1;
    const struct {
        const char* what;
        std::vector<int64_t> gaps_ns;
        std::vector<int> asks;
    } cases[] = {
        // The first look comes long after the pacing's start: one ask.
        {"quick looks double the asks up to 16",
         {gone, quick, quick, quick, quick, quick, quick},
         {1, 2, 4, 8, 16, 16, 16}},
        {"looks 0.1 to 0.2 ms apart keep the pace",
         {gone, quick, quick, middling, middling},
         {1, 2, 4, 4, 4}},
        {"looks more than 0.2 ms apart halve it, down to one",
         {gone, quick, quick, quick, quick, slow, slow, slow, slow, slow, slow},
         {1, 2, 4, 8, 16, 8, 4, 2, 1, 1, 1}},
        {"a millisecond gone brings it back to one at once",
         {gone, quick, quick, quick, quick, gone, quick},
         {1, 2, 4, 8, 16, 1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(asks_after_looks(c.gaps_ns), c.asks) << c.what;
}

TEST(PollPacing, LooksAtTheNextAskWhenToldWithoutLosingThePace) {
    PollPacing pacing(1'000'000);
    int64_t now = 1'000'000;
    for (int i = 0; i < 6; ++i) pacing.looked(now += 10'000);
    ASSERT_EQ(pacing.asks_per_look(), PollPacing::most_asks_per_look);
    pacing.look_at_next_ask();
    EXPECT_TRUE(pacing.ask());
    // The pace itself stands: the look after counts the whole 16 again.
    pacing.looked(now += 10'000);
    EXPECT_EQ(asks_to_look(pacing), PollPacing::most_asks_per_look);
}

TEST(PollPacing, PacesFromTheGivenStart) {
    // A console made just before the load's first ask: that ask's look comes
    // quick and already doubles the asks.
    PollPacing pacing(5'000'000);
    ASSERT_TRUE(pacing.ask());
    pacing.looked(5'010'000);
    EXPECT_EQ(asks_to_look(pacing), 2);
}

}  // namespace
