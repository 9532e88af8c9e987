// The runs of all the files read, each run once: a TIMED Test's text report,
// its CSV report and its precise record are put together where they belong
// to one run. What the page and the tidy outputs show is read from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helpers/report/precise_records.h"
#include "helpers/report/result_reports.h"

// Where a part of a run was read.
struct RunPiece {
    std::string file;
    int line = 0;
    enum class Kind { csv, text, precise } kind = Kind::csv;
};

struct CombinedRun {
    std::vector<RunPiece> pieces;
    // Texts in UTF-8: a report's 8-bit bytes are taken as Latin-1, as the
    // page has always shown them; a record's texts are UTF-8 already.
    std::string lan_name, load_type, evaluator, comment, host, version;
    std::optional<int64_t> station;  // the record's process number
    std::string id;                  // the record's, lower-case hex digits
    std::optional<int64_t> start;    // seconds since 1970, UTC
    std::optional<FleetPhase> fleet;
    // Of the record, as it has them: its setup object, and the fields of
    // the record and of its timed object that the reader does not name.
    OtherFields setup, record_other, timed_other;
    int64_t file_size = 0;
    std::vector<int64_t> record_sizes;
    // seconds[test][column], whole seconds as the reports show them; NaN
    // where a terminated run did not get to a test.
    std::array<std::vector<double>, timed_test_count> seconds;
    double total_time = 0;  // NaN for a terminated run that timed no test
    bool has_report = false;
    bool terminated = false;
    // The precise figures, [test][column], when the run has a record.
    std::optional<std::array<std::vector<PreciseFigures>, timed_test_count>> precise;
};

struct SourcedLoad {
    std::string file;
    LoadRecord run;
};
struct SourcedBuild {
    std::string file;
    BuildRun run;
};
struct SourcedWarning {
    std::string file;
    int line = 0;
    std::string message;
};

struct ResultSet {
    std::vector<std::string> sources;  // the files read, in order
    std::vector<CombinedRun> runs;
    std::vector<SourcedLoad> loads;
    std::vector<SourcedBuild> builds;
    std::vector<SourcedWarning> warnings;
    bool holds_nothing() const { return runs.empty() && loads.empty() && builds.empty(); }
};

struct NamedResultFile {
    std::string name;
    ResultFile file;
};

// A report and a precise record belong to one run when they agree in load
// type, file size, record sizes and every test's whole seconds (the text
// form's sizes in its whole units); of several that agree the first report
// goes with the first record, in file order. A record of a terminated run
// has no report. The runs stand in the order of the reports, a record
// without a report behind the run of the record before it. A record whose
// id was seen before, in an earlier file or line, is the same record come
// by another road and is left out.
ResultSet combine_results(std::vector<NamedResultFile> files);

// Valid UTF-8 as it is; a byte that is not part of valid UTF-8 as Latin-1.
std::string as_utf8(const std::string& text);
