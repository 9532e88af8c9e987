// Whether the loads' figures on a set of stations are the server's: the
// coherence check between stations, started at about the same time on every
// station that shares a directory (they meet through files in it, see
// check/meeting.h). It asks two questions, each for every way in which the
// loads and the TIMED Test reach the shared files:
//
//   Do the other stations see a change? The first station commits changes
//   to files while the others read them as the program does: a file opened
//   afresh (a data base built elsewhere), a file held open and read again
//   (loads 2 and 3), a byte written and committed (load 1), lines appended
//   (the TIMED Test's and the reports' result files), and a new file's name
//   in a listing (the beacons of the lock watch). Whatever is stale at first
//   is read again for a while, to tell how late the change arrives.
//
//   Do reads reach the server at all? Every station times reads of files of
//   its own, as load 2, load 1 and the TIMED Test make them, against a
//   look-up that only the server can answer (read_timing.h).
//
// Each station prints what all of them found (the same on every station),
// one line of verdict for each way and one verdict in all.
#pragma once

#include <cstdio>

// 0 every station saw every change at once and every read reached the
// server (on a file system of the machine's own, where there is no server,
// the reads are not judged); 1 a change was seen late or not at all, a read
// was answered on the station, or the client is known to show other
// stations' changes late (then said at once, without a check); 2 the
// stations did not meet in time or the directory is unusable.
int check_coherence_between_stations(const char* directory, int stations, int timeout_seconds,
                                     std::FILE* out, std::FILE* err);
