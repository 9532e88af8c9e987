// The TIMED Test's figures as tidy data for other tools: one row per run,
// test and record size, as RFC 4180 CSV (UTF-8, CR LF line ends, a header
// row) or as a JSON array of objects with the same keys. A figure a run does
// not have (a run with only whole seconds has no nanoseconds) is an empty
// field, null in JSON. The load runs and the builds have no test and no
// record size: as rows of these they would be columns left empty under
// columns of their own, so they are left to the precise result file, which
// is tidy already, one record per run.
#pragma once

#include <string>
#include <vector>

#include "helpers/report/result_set.h"

// The column names, in their order.
extern const std::vector<const char*> tidy_columns;

std::string tidy_csv(const ResultSet& results);
std::string tidy_json(const ResultSet& results);
