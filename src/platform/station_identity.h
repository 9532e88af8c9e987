// Who a station is, in words that can stand in a file name or a file that
// other stations read: its host, and the machine its process numbers belong
// to.
#pragma once

#include <string>

// The host name (host_name in system.h) as it can stand in a file name:
// letters, digits, dot and dash (anything else becomes a dash), at most 64
// characters; "unknown" when the system gives none.
std::string station_host();

// Process numbers mean something only within one pid namespace of one
// running kernel: stations in network namespaces of one machine share them,
// containers and other machines do not. So the machine is named by the first
// hex digits of the kernel's boot id and the pid namespace's inode
// ("3f2a9c1d-4026531836"): two stations with the same text can ask the kernel
// whether each other's process still lives.
std::string station_machine();

// The machine's own lasting identity, /etc/machine-id (32 hexadecimal
// digits, the same across reboots; empty when the system keeps none). Copies
// of one system image and containers of one host may share it, so it says
// which machine a station ran on over many runs, where station_machine and
// the process id tell two running stations apart.
std::string station_machine_id();

// This process's id, as the kernel of station_machine numbers it.
long station_process_id();

// For a station of this machine (the same station_machine): whether its
// process has ended, so that the files it left may be removed. Only a
// process that the kernel says does not exist counts, one of another user's
// lives; this very process counts as ended, for a file that names it and is
// none of those it keeps is a leftover of an earlier process of that number.
bool station_process_gone(long pid);
