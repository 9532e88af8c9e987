// Checking a data base after any number of data base loads: everything the
// build fixed must still hold, and the loads may only have raised the nodes'
// update counts and exchanged bytes 20 and 21 of records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct DataBaseCheck {
    int64_t nodes = 0;          // nodes reached from the root
    int64_t records = 0;        // keys met in tree order
    int levels = 0;             // depth of the leaves
    int64_t odd_records = 0;    // records updated an odd number of times
    int64_t update_sum = 0;     // sum of the nodes' update counts
    int64_t violation_count = 0;
    std::vector<std::string> violations;  // the first ones, each with its place
    bool unreadable = false;    // a file could not be opened or read
    std::string unreadable_reason;
};

constexpr size_t violations_kept = 50;

// Reads both files once, front to back, holding one node per level in memory.
DataBaseCheck check_data_base(const char* index_name, const char* data_name);
// The summary and the violations; returns the exit status: 0 sound,
// 1 damaged, 2 a file could not be read.
int print_data_base_check(const DataBaseCheck& check, const char* index_name, const char* data_name,
                          std::FILE* out);
