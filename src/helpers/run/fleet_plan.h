// The plan of a run of many stations: which load each load station runs,
// how many of them run in each phase, and the words that name a phase.
#pragma once

#include <string>
#include <vector>

// What the command line asks of a fleet run.
struct FleetOptions {
    std::vector<int> loads;  // taken in turn by the load stations
    double warmup_s = 10.0;  // from all loads running to the TIMED Test
    bool load_type_given = false;
    std::string load_type;  // Latin-1; else the plan's words
    bool scale = false;     // a TIMED Test with 0, 1, 2, 4 ... N-1 load stations
    bool build = false;     // build the data base first, whether or not it is there
    bool force = false;     // go on with the data base where locks do not exclude
    bool quiet = false;
};

// "3,3,1": the loads in turn, each 1, 2 or 3. "" or what is wrong.
std::string parse_loads(const std::string& text, std::vector<int>& loads);

// The load of load station `station` (1 to N-1): the list taken in turn.
int load_of_station(const std::vector<int>& loads, int station);

// How many load stations run in each phase of a scaling run: none, then 1,
// 2, 4 ... and finally all of them.
std::vector<int> scale_steps(int load_stations);

// The phase in words, from the loads of its first `running` stations:
// "3 load stations: 2 x 3, 1 x 1" (how many stations run which load, in the
// order the loads first come), "1 load station: 1 x 2", "no load station".
std::string plan_text(const std::vector<int>& loads, int running);
