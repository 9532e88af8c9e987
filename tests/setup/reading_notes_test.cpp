// What the setup's rules make of values as they were given: the cases a
// person would read otherwise, each said with what it is read as and why,
// and none for a value that means what it says.
#include "setup/reading_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each note is closed by a bar, so two notes can't run together into a text that neither holds,
// and a list without notes gives the empty string that the second test compares with.
std::string joined(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += note + "|";
    return text;
}

// The numbers wrap at 16 bits before their unit counts: 70000 less 65536 is 4464, and the 100000
// of "100000K" less twice 65536 is -31072. For the depth, 65538 less 65536 leaves 2, which lies
// within the 2 to 7 levels.
TEST(ReadingNotes, ValuesReadAsSomethingElseAreSaidWithWhy) {
    const struct {
        SetupItemId item;
        const char* given;
        std::vector<const char*> said;  // texts the notes hold, in their order
    } cases[] = {
        {SetupItemId::timed_sizes,
         "70000",
         {"the file size \"70000\" is read as 4096 bytes",
          "70000 does not fit the 16 bits of a size number and wraps to 4464",
          "4464 bytes are written as 4 Kbytes, which is 4096 bytes",
          "the default record sizes 512  4K  16K are taken"}},
        {SetupItemId::timed_sizes,
         "100000K 4K",
         {"the file size is read as 1 Mbytes", "wraps to -31072", "the default is taken"}},
        {SetupItemId::timed_sizes,
         "64K 64K 1M",
         {"the record size \"64K\" is read as 16K", "the record size \"1M\" is read as 16K"}},
        {SetupItemId::timed_sizes, "1500K 512", {"1536000 bytes are written as 1 Mbytes"}},
        {SetupItemId::timed_sizes,
         "1M 1K 2K 3K 4K 5K 6K 7K 8K 9K",
         {"the record size \"9K\" is left out: at most 8 record sizes are kept"}},
        {SetupItemId::disk_size,
         "2048M",
         {"read as 0 bytes (0 bytes)", "2048 x 1048576 = 2147483648 does not fit the 31 bits"}},
        {SetupItemId::disk_size, "70000", {"read as 4 Kbytes (4096 bytes)", "wraps to 4464"}},
        {SetupItemId::depth, "9", {"read as 7 levels: a data base is 2 to 7 levels deep"}},
        {SetupItemId::depth, "65538", {"read as 2 levels: 65538 does not fit 16 bits"}},
        {SetupItemId::beep, "maybe", {"read as Yes"}},
        {SetupItemId::text_results, "results.txt", {"read as RESULTS.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string notes = joined(reading_notes(c.item, c.given));
        size_t from = 0;
        for (const char* text : c.said) {
            // The search starts where the last text was found, so the texts must come in the order
            // listed, though several may stand in one note.
            const size_t at = notes.find(text, from);
            EXPECT_NE(at, std::string::npos) << "\"" << text << "\" not in: " << notes;
            // A miss leaves the start where it was, so that the texts after it are still looked
            // for.
            if (at != std::string::npos) from = at;
        }
    }
}

// A change of spelling alone is no reason for a note: "100K" means the size it says. R.TXT is in
// capitals already, unlike the results.txt of the test above.
TEST(ReadingNotes, ValuesThatMeanWhatTheySayGetNone) {
    const struct {
        SetupItemId item;
        const char* given;
    } cases[] = {
        {SetupItemId::timed_sizes, "1MB  512  4K  16K"},
        {SetupItemId::timed_sizes, "64K 4K"},
        {SetupItemId::disk_size, "100K"},
        {SetupItemId::disk_size, "1 Mbytes"},
        {SetupItemId::depth, "5"},
        {SetupItemId::depth, "2 levels"},
        {SetupItemId::beep, "No"},
        {SetupItemId::text_results, "R.TXT"},
        {SetupItemId::lan_name, "anything at all"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joined(reading_notes(c.item, c.given)), "") << c.given;
    }
}

}  // namespace
