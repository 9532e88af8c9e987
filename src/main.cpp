// vexbench: a full-screen LAN benchmark. The same program runs on several
// stations at once on files in one shared directory.
#include <cstdio>

#include "console/console_io.h"
#include "platform/system.h"
#include "platform/terminal_console.h"
#include "shell/driver.h"

int main(int argc, char**) {
    refuse_writes_past_the_size_limit();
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
