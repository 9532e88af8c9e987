// Checking a data base after any number of data base loads: everything the
// build fixed must still hold, and the loads may only have raised the nodes'
// update counts and exchanged bytes 20 and 21 of records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct DataBaseCheck {
    int64_t nodes = 0;        // nodes reached from the root
    int64_t records = 0;      // keys met in tree order
    int levels = 0;           // depth of the leaves
    int64_t odd_records = 0;  // records updated an odd number of times
    int64_t update_sum = 0;   // sum of the nodes' update counts
    int64_t violation_count = 0;
    std::vector<std::string> violations;  // the first ones, each with its place
    bool unreadable = false;  // a file could not be opened or read, or is no regular file
    std::string unreadable_reason;
    // The build stopped before its end (the header still holds the empty
    // tree, or the files are shorter than the header's totals): counted as
    // one violation, the reason, and nothing else is checked.
    bool unfinished = false;
    std::string unfinished_reason;
};

constexpr size_t violations_kept = 50;

// Reads both files once, front to back, holding one node per level in memory
// and a fixed number of windows of the files; the data file is read ahead on
// a thread of its own while the index is walked and the records checked.
// Files that are not regular files (a FIFO, a directory, a device) are
// refused without being read, and nothing waits for a writer on a FIFO.
DataBaseCheck check_data_base(const char* index_name, const char* data_name);

// For tests: windows of this many blocks (0 for the usual size of about
// 256 KiB), and the data file read ahead on a thread always, never, or as
// usual (when the process may run on more than one processor). The findings
// and their order depend on neither.
enum class CheckThreads { usual, always, never };
void set_data_base_check_pace(int blocks_per_window, CheckThreads threads);

// The summary and the violations; returns the exit status: 0 sound,
// 1 damaged or unfinished, 2 a file could not be read.
int print_data_base_check(const DataBaseCheck& check, const char* index_name, const char* data_name,
                          std::FILE* out);
