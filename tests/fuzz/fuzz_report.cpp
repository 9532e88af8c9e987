// vexbench-report's readers on any file: the text and CSV reports and the
// JSON Lines records are read from arbitrary bytes, the same whether the
// bytes arrive whole or in two pieces; a record with an id read twice is
// kept once; the page holds no markup but its own
// (no '<' or '&' of the input unescaped), and the tidy outputs read back:
// the JSON as JSON, the CSV with every row as long as its header.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "../helpers/report/page_markup.h"
#include "fuzz_support.h"
#include "helpers/report/report_page.h"
#include "helpers/report/result_reports.h"
#include "helpers/report/result_set.h"
#include "helpers/report/tidy_output.h"

namespace {

std::string summary(const ResultFile& file) {
    std::string text;
    for (const TimedRun& run : file.runs) text += "r" + std::to_string(run.first_line) + " ";
    for (const PreciseTimed& timed : file.precise)
        text += "p" + std::to_string(timed.origin.line) + " ";
    for (const LoadRecord& load : file.loads) text += "l" + std::to_string(load.origin.line) + " ";
    for (const BuildRun& build : file.builds) text += "b" + std::to_string(build.origin.line) + " ";
    for (const ReportWarning& warning : file.warnings)
        text += "w" + std::to_string(warning.line) + ":" + warning.message + " ";
    return text;
}

// The fields of each record of RFC 4180 text; -1 for a quote out of place.
std::vector<long> fields_per_record(const std::string& csv) {
    std::vector<long> counts;
    long fields = 1;
    bool quoted = false, field_start = true;
    for (size_t at = 0; at < csv.size(); ++at) {
        const char c = csv[at];
        if (quoted) {
            if (c == '"') {
                if (at + 1 < csv.size() && csv[at + 1] == '"') {
                    ++at;
                } else {
                    quoted = false;
                }
            }
            continue;
        }
        if (c == '"') {
            if (!field_start) return {-1};
            quoted = true;
        } else if (c == ',') {
            ++fields;
            field_start = true;
            continue;
        } else if (c == '\r' && at + 1 < csv.size() && csv[at + 1] == '\n') {
            counts.push_back(fields);
            fields = 1;
            ++at;
            field_start = true;
            continue;
        } else if (c == '\r' || c == '\n') {
            return {-1};  // a line break outside quotes that is no CR LF
        }
        field_start = false;
    }
    if (quoted || !field_start) return {-1};
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ResultFile whole = parse_result_file(input);

    // In two pieces, cut where the input's first byte says.
    const size_t cut = size == 0 ? 0 : data[0] % size;
    ResultScanner scanner;
    scanner.add(input.substr(0, cut));
    scanner.add(input.substr(cut));
    fuzz::expect(summary(scanner.finish()) == summary(whole), "two pieces read differently");

    // The same file read twice, as from a copy: a load run or a build with
    // an id is shown once, one without an id twice.
    size_t without_id = 0;
    for (const LoadRecord& load : whole.loads) without_id += load.origin.id.empty() ? 1 : 0;
    for (const BuildRun& build : whole.builds) without_id += build.origin.id.empty() ? 1 : 0;
    std::vector<NamedResultFile> twice;
    twice.push_back({"a", whole});
    twice.push_back({"b", whole});
    const ResultSet both = combine_results(std::move(twice));

    std::vector<NamedResultFile> files;
    files.push_back({"<a href='x'>&amp;\"", std::move(whole)});
    const ResultSet results = combine_results(std::move(files));
    fuzz::expect(both.loads.size() + both.builds.size() ==
                     results.loads.size() + results.builds.size() + without_id,
                 "a record read twice is shown twice");

    const std::string page = render_report_page(results);
    const std::string problem = page_markup::problem(page);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        fuzz::fail("markup that the page does not make");
    }

    const std::string json = tidy_json(results);
    const auto rows = nlohmann::json::parse(json, nullptr, false);
    fuzz::expect(rows.is_array(), "the JSON output does not parse");
    const std::vector<long> counts = fields_per_record(tidy_csv(results));
    fuzz::expect(counts.size() == rows.size() + 1, "the CSV and JSON outputs differ in rows");
    // The header has the known columns and any the records add.
    fuzz::expect(counts.front() >= static_cast<long>(tidy_columns.size()),
                 "a CSV header without the known columns");
    for (long fields : counts)
        fuzz::expect(fields == counts.front(), "a CSV row of another length");
    return 0;
}
