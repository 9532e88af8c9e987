// The TIMED Test's five tests, in the order of their rows on its screen and
// in every report: as the screen and the text and CSV reports name them, and
// as the precise records do. The report program reads all three back, so
// every writer and reader takes the names from here.
#pragma once

#include <array>

inline constexpr int timed_test_count = 5;

inline constexpr std::array<const char*, timed_test_count> timed_test_labels = {
    "Append to file", "Sequential read", "Sequential write", "Random read", "Random write"};

inline constexpr std::array<const char*, timed_test_count> timed_test_record_names = {
    "append", "sequential read", "sequential write", "random read", "random write"};
