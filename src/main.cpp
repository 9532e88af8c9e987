// vexbench: a full-screen LAN benchmark. The same program runs on several
// stations at once on files in one shared directory.
#include <cstdio>
#include <cstring>

#include "console/console_io.h"
#include "platform/cache_mode.h"
#include "platform/system.h"
#include "platform/terminal_console.h"
#include "shell/driver.h"

namespace {

// --cache MODE (or --cache=MODE): how the loads and the TIMED Test meet the
// client's cache. Every other argument is passed over, as before; any
// argument, this one too, skips the start banner. False when the mode is
// missing or unknown.
bool take_cache_option(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* mode = nullptr;
        if (std::strcmp(argv[i], "--cache") == 0) {
            mode = i + 1 < argc ? argv[++i] : "";
        } else if (std::strncmp(argv[i], "--cache=", 8) == 0) {
            mode = argv[i] + 8;
        } else {
            continue;
        }
        CacheMode chosen = CacheMode::keep;
        if (!cache_mode_of_word(mode, chosen)) return false;
        set_cache_mode(chosen);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    refuse_writes_past_the_size_limit();
    if (!take_cache_option(argc, argv)) {
        std::fprintf(stderr, "vexbench: --cache takes keep, drop or direct\n");
        return 2;
    }
    ConsoleDevice* terminal = start_terminal_console();
    if (terminal == nullptr) return 1;
    set_console_device(terminal);
    const int status = run_program(argc);
    stop_terminal_console();
    // The only exit with a failing status is the refusal of a system that is
    // too old. The program ends at once, and most terminals take its screen
    // away with it, so the refusal is repeated where it stays readable.
    if (status != 0) {
        std::fprintf(stderr, "vexbench: %s (on Linux: kernel release 3 or later)\n",
                     version_refusal);
    }
    return status;
}
