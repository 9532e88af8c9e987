// The checks that take several stations at once: started at about the same
// time on every station that shares a directory, the stations meet through
// files in it (check/meeting.h), do their part, and each prints what all of
// them saw and one verdict. Nothing is left in the directory afterwards.
// This one is the lock check; the coherence check is in coherence_check.h.
#pragma once

#include <cstdio>

// Each station holds bytes 0-3 of a probe file of its own and tries those
// bytes on every other station's probe file (which must be refused) and four
// bytes beside them that nobody holds (which must be granted).
// 0 every lock excluded every other station; 1 a held range was granted
// elsewhere, or locking does not work between stations; 2 the stations did
// not meet in time or the directory is unusable.
int check_locks_between_stations(const char* directory, int stations, int timeout_seconds,
                                 std::FILE* out, std::FILE* err);
