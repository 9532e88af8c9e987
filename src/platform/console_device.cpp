/*
 * Holds the one pointer to the installed console device, null at start.
 */
#include "platform/console_device.h"

namespace {

ConsoleDevice* installed = nullptr;

}  // namespace

ConsoleDevice* installed_console_device() {
    return installed;
}

void set_installed_console_device(ConsoleDevice* device) {
    installed = device;
}
