// Who a station is, in words that can stand in a file name or a file that
// other stations read: its host, and the machine its process numbers belong
// to.
#pragma once

#include <string>

// The host name as it can stand in a file name: letters, digits, dot and
// dash (anything else becomes a dash), at most 64 characters; "unknown" when
// the system gives none.
std::string station_host();

// Process numbers mean something only within one pid namespace of one
// running kernel: stations in network namespaces of one machine share them,
// containers and other machines do not. So the machine is named by the first
// hex digits of the kernel's boot id and the pid namespace's inode
// ("3f2a9c1d-4026531836"): two stations with the same text can ask the kernel
// whether each other's process still lives.
std::string station_machine();
