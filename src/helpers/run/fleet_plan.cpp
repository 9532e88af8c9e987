/*
 * Turns the --loads text into a list, deals that list out to stations by number and puts a phase
 * into words. load_of_station and plan_text rely on a filled list, which parse_loads leaves behind
 * when it returns "". Nothing is kept between calls.
 */
#include "helpers/run/fleet_plan.h"

#include <utility>

std::string parse_loads(const std::string& text, std::vector<int>& loads) {
    loads.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        // An empty item is refused too, so "", "1," and "1,,2" fail; loads read before the bad
        // item stay in the list.
        if (item != "1" && item != "2" && item != "3")
            return "--loads takes loads 1, 2 or 3 apart by commas (\"" + text + "\")";
        loads.push_back(item[0] - '0');
        if (comma == std::string::npos) return "";
        start = comma + 1;
    }
}

int load_of_station(const std::vector<int>& loads, int station) {
    // The remainder needs a list that is not empty; with three loads, station 4 gets the first
    // again.
    return loads[static_cast<size_t>(station - 1) % loads.size()];
}

std::vector<int> scale_steps(int load_stations) {
    std::vector<int> steps{0};
    // Stopping below the total keeps it from coming twice: 4 gives 0, 1, 2, 4 and 6 gives 0, 1, 2,
    // 4, 6.
    for (int running = 1; running < load_stations; running *= 2) steps.push_back(running);
    if (load_stations > 0) steps.push_back(load_stations);
    return steps;
}

std::string plan_text(const std::vector<int>& loads, int running) {
    if (running <= 0) return "no load station";
    std::vector<std::pair<int, int>> counts;  // load, stations
    for (int station = 1; station <= running; ++station) {
        const int load = load_of_station(loads, station);
        bool counted = false;
        for (auto& [known, stations] : counts) {
            if (known == load) {
                ++stations;
                counted = true;
            }
        }
        if (!counted) counts.emplace_back(load, 1);
    }
    std::string text =
        std::to_string(running) + (running == 1 ? " load station: " : " load stations: ");
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(counts[i].second) + " x " + std::to_string(counts[i].first);
    }
    return text;
}
