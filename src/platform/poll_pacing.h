// How often a console that a load asks for keys at every step really looks
// (at the clock, the terminal, its runner). A load asks some hundred thousand
// times a second, and even a reading of the coarse clock at every ask costs
// its quickest step (a read from the page cache, about 0.6 us) more than a
// per cent; so most asks only count down, and the asks between two looks
// follow the pace of the looks: twice as many (up to 16) while looks come
// within 0.1 ms of each other, half as many when they come more than 0.2 ms
// apart, one as soon as a look finds a millisecond gone. A load whose steps
// suddenly slow down is looked at again within 16 of its steps at worst.
#pragma once

#include <cstdint>

class PollPacing {
  public:
    static constexpr int64_t quick_look_ns = 100'000;
    static constexpr int64_t slow_look_ns = 1'000'000;
    static constexpr int most_asks_per_look = 16;

    // The looks are paced from `last_look_ns` on: the first ask looks, and
    // the next looks follow the steps from there.
    explicit PollPacing(int64_t last_look_ns = 0) : last_look_ns_(last_look_ns) {}

    // One ask: true when it is to look, false when it only counts down.
    bool ask() { return --asks_until_look_ <= 0; }

    // The look of an ask that said so, at `now_ns`: sets how many asks pass
    // before the next look.
    void looked(int64_t now_ns) {
        const int64_t since_look = now_ns - last_look_ns_;
        last_look_ns_ = now_ns;
        if (since_look > slow_look_ns) {
            asks_per_look_ = 1;
        } else if (since_look > 2 * quick_look_ns) {
            if (asks_per_look_ > 1) asks_per_look_ /= 2;
        } else if (since_look < quick_look_ns && asks_per_look_ < most_asks_per_look) {
            asks_per_look_ *= 2;
        }
        asks_until_look_ = asks_per_look_;
    }

    // The next ask looks again, whatever the pace (a key was found: the keys
    // typed ahead are then all seen one after another).
    void look_at_next_ask() { asks_until_look_ = 1; }

    // Asks from one look to the next at the pace now.
    int asks_per_look() const { return asks_per_look_; }

  private:
    int asks_until_look_ = 1;
    int asks_per_look_ = 1;
    int64_t last_look_ns_;
};
