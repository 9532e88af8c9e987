// The report page: one self-contained HTML page with a table of all runs,
// the precise figures (throughput and latency per test and record size, the
// load runs' rates over time) and the whole seconds of the runs that have
// only reports, the charts drawn as inline SVG. No script, nothing fetched.
#pragma once

#include <string>

#include "helpers/report/result_set.h"
#include "helpers/report/svg_chart.h"

std::string render_report_page(const ResultSet& results);
