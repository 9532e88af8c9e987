// What became of one of the program's actions (a load, the build, the TIMED
// Test, loading or saving the setup): its result, the messages it showed,
// the warnings it raised, the records and reports it appended and whether
// each reached its file. The full-screen program has shown all of it on the
// action's own screens; vexbench-run and a fleet of stations print it, so
// that nothing about an action is ever learnt by reading a screen or a
// result file back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/time_mark.h"

// Whether a result reached its file.
enum class Written {
    whole,       // appended (or written) whole
    not_opened,  // the file did not open: missing room, no permission, not a regular file
    not_whole,   // it opened, but the result did not reach it whole (a full disk, a lost commit)
};

// One result file that the action tried to write.
struct WrittenFile {
    std::string what;  // "text report", "CSV report", "precise record", "setup"
    std::string name;  // as the setup names it (Latin-1)
    Written written = Written::whole;
    std::string reason;  // why it was not written, when it was not
};

// Why a file of the shared directory did not open or take a write, from the
// errno the platform left: the platform's refusals in words ("a symbolic
// link", "not a regular file"), anything else as the system says it.
std::string failure_reason(int error);

// The words that name a result file that did not take its result, as the
// screens say it: "Cannot open: " or "Cannot write: ", the name following.
const char* failure_words(Written written);

struct ActionOutcome {
    // The action's own result, as its screens and the main menu know it:
    // 0 done, other values the failures that the action names.
    int16_t result = 0;
    // The messages of failures the action showed, each as its row shows it
    // (Latin-1, without the "Press any key" prompt that may follow it).
    std::vector<std::string> messages;
    // The warnings that stood while it ran (a lock warning), once each.
    std::vector<std::string> warnings;
    // Every precise record the action made, one JSON object each as one line
    // of text without its line end, whether or not it reached its file.
    std::vector<std::string> records;
    // Every result file the action tried, in the order it tried them.
    std::vector<WrittenFile> files;
    // The text report as the action appended it (line ends as \n), empty
    // when it appended none.
    std::string report;
    // When the action began, and the processor time spent by then: an
    // action's outcome is the first thing it makes, and its records count
    // their start and processor time from here.
    TimeMark started = time_mark_now();

    // The action did what it was asked to: no failure result, no message.
    bool completed() const { return result == 0 && messages.empty(); }
    // Every result the action tried reached its file.
    bool all_written() const {
        for (const WrittenFile& file : files) {
            if (file.written != Written::whole) return false;
        }
        return true;
    }
    void add_message(const std::string& text) { messages.push_back(text); }
    // A result file as it was tried: `written` tells how far it took the
    // result, and where not whole the error that stopped it gives the reason.
    void add_file(WrittenFile file, Written written, int error) {
        file.written = written;
        if (written != Written::whole) file.reason = failure_reason(error);
        files.push_back(std::move(file));
    }
    // What a part of the action (a save of the setup menu) came to; its
    // failing result becomes the action's.
    void add(const ActionOutcome& part) {
        if (part.result != 0) result = part.result;
        messages.insert(messages.end(), part.messages.begin(), part.messages.end());
        for (const std::string& warning : part.warnings) add_warning(warning);
        records.insert(records.end(), part.records.begin(), part.records.end());
        files.insert(files.end(), part.files.begin(), part.files.end());
        report += part.report;
    }
    void add_warning(const std::string& text) {
        for (const std::string& known : warnings) {
            if (known == text) return;
        }
        warnings.push_back(text);
    }
};
