// The help viewer on any help file: it pages to the end with every page
// waiting for its key, ESC never ends it early, the title and prompts stay
// in their rows, and the screen never scrolls.
#include <cstring>
#include <string>

#include "console/console.h"
#include "fuzz_support.h"
#include "shell/help_viewer.h"

namespace {

const std::string next_page_prompt = "==> Press any key for next page.";
const std::string last_page_prompt = "==> Press any key to see main menu.";

struct Pages {
    static long waits;
    static bool last_seen;
    static int answer(MemoryConsole& console) {
        ++waits;
        fuzz::expect(!last_seen, "the viewer waited again after its last page");
        fuzz::expect(console.trimmed_from(2, 10) == title_line,
                     "title not on row 2 at a page's wait");
        const std::string row = console.trimmed_from(23, 7);
        if (row.compare(0, last_page_prompt.size(), last_page_prompt) == 0) {
            last_seen = true;
        } else {
            fuzz::expect(row.compare(0, next_page_prompt.size(), next_page_prompt) == 0,
                         "a page ended without its prompt");
        }
        return key::escape;
    }
};
long Pages::waits = 0;
bool Pages::last_seen = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_whole(help_file_name, data, size);
    fuzz::WatchedConsole console;
    console.on_empty = Pages::answer;
    Pages::waits = 0;
    Pages::last_seen = false;
    show_help();
    fuzz::expect(Pages::last_seen, "the viewer ended without its last prompt");
    // Every page but the last takes at least one byte of the file.
    fuzz::expect(Pages::waits >= 1 && static_cast<size_t>(Pages::waits) <= size + 1,
                 "more pages than the file holds");
    fuzz::expect(console.scrolls == 0, "the help text scrolled the screen");
    return 0;
}
