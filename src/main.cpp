// vexbench: a full-screen LAN benchmark. The same program runs on several
// stations at once on files in one shared directory.
#include "platform/terminal_console.h"
#include "shell/driver.h"

int main(int argc, char**) {
    ConsoleDevice* terminal = start_terminal_console();
    if (terminal == nullptr) return 1;
    set_console_device(terminal);
    const int status = run_program(argc);
    stop_terminal_console();
    return status;
}
