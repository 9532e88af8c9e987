// The load a fleet's load stations applied while the test station timed one
// phase's TIMED Test: each station's steps a second in its window (the
// load record's load.window), summed per load type and over all. A station
// whose record has no window, or whose record was not read, leaves the
// load it applied unknown, never 0; a phase without load stations applied
// none, which is known.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "helpers/report/result_set.h"

constexpr int load_type_count = 3;

// What each load counts, as "UNIT a second": a step of load 1 (a one-byte
// write, commit and read), a 1025-byte record read by load 2, an
// iteration of load 3.
extern const std::array<const char*, load_type_count> applied_units;

struct AppliedLoad {
    int64_t load_stations = 0;  // as the phase's TIMED Test record gives them
    // [load - 1]: the phase's load records read, those of them without a
    // rate of their window, and the sum of the rates of the others.
    std::array<int64_t, load_type_count> records{}, without_window{};
    std::array<double, load_type_count> per_s{};

    int64_t records_read() const;
    // Every load station's record was read (which load a station missing
    // ran is not known, so none is known then).
    bool all_read() const { return records_read() >= load_stations; }
    bool known(int load) const;  // load 1, 2 or 3
    bool known() const;
    double total() const;  // of all types; meaningful when known()
    // The loads the phase's records ran, in order (1, 3).
    std::string loads_run() const;
    // Why the phase's load, or its load of one type, is not known: "" when it is.
    std::string unknown_reason() const;
};

// The steps a second of the record's window: its rate, or its steps over
// its span; none without a window or with neither.
std::optional<double> window_rate(const LoadRecord& run);

// The applied load of each phase whose TIMED Test record was read.
class AppliedLoads {
  public:
    explicit AppliedLoads(const ResultSet& results);
    // nullptr for a run that is no phase of a fleet run.
    const AppliedLoad* of(const CombinedRun& run) const;
    // The load types run in any phase, as flags [load - 1].
    std::array<bool, load_type_count> types_run() const;

  private:
    std::map<std::pair<std::string, int64_t>, AppliedLoad> phases_;
};
