// The TIMED Test's figures as tidy data for other tools: one row per run,
// test and record size, as RFC 4180 CSV (UTF-8, CR LF line ends, a header
// row) or as a JSON array of objects.
//
// A row holds its run's precise record under the record's own names and of
// the record's kinds: the record's fields (id, time, host, station, version,
// setup, fleet), its timed object's (load_type, file_size, terminated) and
// its test's (test, record_size, seconds, ns, bytes, mb_per_s, ops_per_s,
// latency_ns), behind two of the report's own: run (the run's number on the
// page) and source (where its parts were read). Behind the record's fields
// stands the load that a fleet phase's load stations applied while its
// TIMED Test was timed, the sum of their load records' window rates:
// applied_per_s in all, applied_load_1_per_s to applied_load_3_per_s per
// load type, each null where it is unknown, and applied_unknown saying why
// (null where it is known and for a run that is no fleet phase). The JSON
// keeps the record's objects (setup, fleet, latency_ns) as objects; a CSV
// column names a field inside one by its path ("setup.1",
// "latency_ns.p99"). A field of these objects that the reader does not name
// follows the named ones, under its own name, so that what later records
// add reaches the outputs; one whose name the row already has stands under
// its object's name in the record ("timed.NAME", "tests.NAME";
// "record.NAME" for the record's own). A run
// read from a report alone has what the report gives (the setup's
// evaluator, LAN name and comment, items 0, 1 and 2, the load type, the
// sizes and the whole seconds; terminated false, for a report is only
// written of a whole run); what a row lacks is null in JSON, an empty field
// in CSV, and every JSON row has every key.
//
// The load runs and the builds have no test and no record size: as rows of
// these they would be columns left empty under columns of their own, so
// they are left to the precise result file, which is tidy already, one
// record per run.
#pragma once

#include <string>
#include <vector>

#include "helpers/report/result_set.h"

// The columns every CSV output has, in their order; the columns of fields
// the records add beside these stand among them, behind their object's.
extern const std::vector<const char*> tidy_columns;

std::string tidy_csv(const ResultSet& results);
std::string tidy_json(const ResultSet& results);
