// Whether a station's reads reach the server at all. A client that holds a
// lease or an oplock, or simply keeps its page cache, stays coherent and
// still answers every read of a file that nobody else writes from the
// station's memory: a load that reads its own file then measures the
// client, not the server. Only the time tells: a read that crosses the
// network takes about a round trip, which no memory copy does. So each read
// of the loads' kinds is timed against the quicker of two things that only
// the server can answer: whether a name that nobody made exists, and a
// write committed to storage.
#pragma once

#include <cstdint>
#include <string>

struct ReadFigures {
    // Medians, in nanoseconds.
    int64_t round_trip_ns = 0;  // the quicker of a look-up of a name nobody made and a commit
    int64_t record_ns = 0;      // a record of a file of its own, read through it held open (load 2)
    int64_t byte_ns = 0;        // the byte just written and committed, read back (load 1)
    int64_t read_back_ns = 0;   // a record read back right after it was written (the TIMED Test)
};

// Measures the reads on two new empty files of the station's own, open for
// reading and writing: looks up names that begin with `absent_prefix` and a
// random part (which nobody makes), commits single bytes (write, fsync) and
// reads. False with errno set when a file cannot be written or read.
bool measure_reads(int record_file, int read_back_file, const std::string& absent_prefix,
                   ReadFigures& figures);

// A read answered on the station rather than by the server: one that takes
// under a tenth of the round trip, or under 5 us, which no read across a
// network takes. A server may well answer a look-up or a commit several
// times more slowly than a read (GlusterFS took 1.4 ms to say that a name
// is not there, 1.0 ms for a commit and 0.3 ms for a read), never ten times.
bool answered_on_station(int64_t read_ns, int64_t round_trip_ns);

// A time as the check prints it: "0.6 us", "260 us", "12.5 ms".
std::string duration_text(int64_t ns);

// The figures as one line of words for the others, and back; false when
// the text holds no such figures.
std::string figures_text(const ReadFigures& figures);
bool parse_figures(const std::string& text, ReadFigures& figures);
