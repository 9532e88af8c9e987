// The report page: its table, its charts, and that nothing in it reaches out.
#include "helpers/report/report_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "page_markup.h"
#include "report_fixtures.h"

namespace {

using fixtures::Sample;

ResultFile two_runs() {
    ResultFile file;
    for (int r = 0; r < 2; ++r) {
        TimedRun run;
        run.lan_name = r == 0 ? "Lab <A> & B" : "Lab C";
        run.load_type = r == 0 ? "none" : "4 x \"DB\", 2 x disk";
        run.evaluator = "Ann";
        run.file_size = 1048576;
        run.record_sizes = {512, 4096, 16384};
        for (auto& test : run.seconds) test = {1.0 + r, 2.0 + r, 3.0 + r};
        run.record_totals = {5, 10, 15};
        run.total_time = r == 0 ? 30.0 : 45.0;
        file.runs.push_back(run);
    }
    file.warnings.push_back({17, "report from line 9 skipped: the report ends early"});
    return file;
}

ResultSet set_of(ResultFile file, const std::string& name = "VEXBENCH.CSV") {
    std::vector<NamedResultFile> files;
    files.push_back({name, std::move(file)});
    return combine_results(std::move(files));
}

// The result files of two stations: reports and their precise records, a
// terminated run, and the runs of all three loads.
ResultSet precise_runs(double second_scale = 2.0) {
    Sample a, b, terminated;
    b.load = "4 stations";
    terminated.load = "cut off";
    terminated.sizes = {512};
    const std::string csv = fixtures::csv_report(a) + fixtures::csv_report(b);
    // The terminated run got through append only.
    const std::string jsonl =
        fixtures::timed_record(a, "ws01", "2026-12-24T10:00:00Z") +
        fixtures::timed_record(terminated, "ws01", "2026-12-24T10:30:00Z",
                               {.terminated = true, .tests = 1}) +
        fixtures::timed_record(b, "ws02", "2026-12-24T11:00:00Z", {.scale = second_scale}) +
        fixtures::load_record(1, "ws03", "2026-12-24T09:59:00Z", {10, 12, 14, 9}) +
        fixtures::load_record(2, "ws04", "2026-12-24T09:58:00Z", {3, 3, 4}, 2) +
        fixtures::load_record(3, "ws05", "2026-12-24T09:57:00Z", {100, 0, 90});
    std::vector<NamedResultFile> files;
    files.push_back({"VEXBENCH.CSV", parse_result_file(csv)});
    files.push_back({"VEXBENCH.JSONL", parse_result_file(jsonl)});
    EXPECT_TRUE(files[1].file.warnings.empty()) << files[1].file.warnings[0].message;
    return combine_results(std::move(files));
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The figure of one chart, from its opening tag to its end.
std::string figure(const std::string& page, const std::string& id) {
    const size_t start = page.find("<figure class=\"chart\" id=\"" + id + "\"");
    if (start == std::string::npos) return "";
    return page.substr(start, page.find("</figure>", start) - start);
}

TEST(ReportPage, HasTheTableOfRunsAndOneChartPerTest) {
    const std::string page = render_report_page(set_of(two_runs()));
    EXPECT_EQ(count(page, "<svg"), 5u);
    EXPECT_EQ(count(page, "<polyline"), 10u);  // one series per run in each chart
    EXPECT_TRUE(has(page, "<td>Lab &lt;A&gt; &amp; B</td>"));
    EXPECT_TRUE(has(page, "<td>4 x &quot;DB&quot;, 2 x disk</td>"));
    EXPECT_TRUE(has(page, "<td class=\"number\">45.0</td>"));
    EXPECT_TRUE(has(page, "<td>1 Mbytes</td>"));
    EXPECT_TRUE(has(page, "VEXBENCH.CSV, line 17: report from line 9 skipped"));
    for (const char* label :
         {"Append to file", "Sequential read", "Sequential write", "Random read", "Random write"})
        EXPECT_TRUE(has(page, std::string(label) + ": seconds by record size")) << label;
    // Runs with only reports have no precise figures to chart.
    EXPECT_FALSE(has(page, "id=\"throughput-0\""));
    EXPECT_FALSE(has(page, "id=\"latency\""));
    EXPECT_EQ(page_markup::problem(page), "");
}

TEST(ReportPage, IsSelfContained) {
    // With the marks of a run whose every step failed, a last interval left
    // out and runs of two file sizes too.
    Sample large;
    large.file_size = 4194304;
    const ResultSet marked = set_of(
        parse_result_file(fixtures::timed_record(Sample{}, "ws01", "2026-12-24T10:00:00Z") +
                          fixtures::timed_record(large, "ws01", "2026-12-24T10:00:00Z") +
                          fixtures::load_record(1, "ws02", "2026-12-24T10:00:00Z", {9, 9, 1}, 1,
                                                {{"ns", 2010000000}, {"read_errors", 19}})),
        "M.JSONL");
    for (const ResultSet& results : {set_of(two_runs()), precise_runs(), marked}) {
        const std::string page = render_report_page(results);
        EXPECT_FALSE(has(page, "<script"));
        EXPECT_FALSE(has(page, "<link"));
        EXPECT_FALSE(has(page, "<img"));
        EXPECT_FALSE(has(page, "url("));
        // The only address in the page is the SVG namespace name, which is never fetched.
        const std::regex address("(https?:)?//[^\"' <]+");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), address);
             it != std::sregex_iterator(); ++it)
            EXPECT_EQ(it->str(), "http://www.w3.org/2000/svg");
        EXPECT_TRUE(has(page, "Content-Security-Policy"));
    }
}

TEST(ReportPage, EscapesEveryTextFromTheFile) {
    EXPECT_EQ(html_escape("<script>alert('x')&\"</script>"),
              "&lt;script&gt;alert(&#39;x&#39;)&amp;&quot;&lt;/script&gt;");
    // A report's 8-bit byte is shown as its Latin-1 letter, UTF-8 as it is.
    EXPECT_EQ(html_escape("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(html_escape("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(html_escape(std::string("a\0b\x1b[2J", 7)), "a b [2J");

    // Every text of every kind of record, hostile, in the page.
    const std::string hostile = "<img src=x onerror=alert(1)>&amp \"q\" 'a'";
    Sample s;
    s.lan = hostile;
    s.load = hostile;
    s.evaluator = hostile;
    s.comment = hostile;
    std::vector<NamedResultFile> files;
    files.push_back({"<b>.CSV", parse_result_file(fixtures::csv_report(s) + hostile + "\r\n")});
    files.push_back({"&.JSONL", parse_result_file(
                                    fixtures::timed_record(s, hostile, "2026-12-24T10:00:00Z") +
                                    fixtures::timed_record(s, hostile, "2026-12-24T10:01:00Z") +
                                    fixtures::load_record(2, hostile, "2026-12-24T10:00:00Z", {1}) +
                                    "{\"type\":\"" + hostile + "\"}\n")});
    const std::string page = render_report_page(combine_results(std::move(files)));
    EXPECT_EQ(page_markup::problem(page), "");
    EXPECT_FALSE(has(page, "<img"));
    EXPECT_TRUE(has(page, "&lt;img src=x onerror=alert(1)&gt;&amp;amp &quot;q&quot; &#39;a&#39;"));
}

TEST(ReportPage, AFileWithoutRunsStillGivesAPage) {
    const std::string page = render_report_page(set_of(ResultFile{}));
    EXPECT_TRUE(has(page, "0 runs"));
    EXPECT_EQ(count(page, "<svg"), 0u);
}

TEST(ReportPage, PreciseRunsGetThroughputLatencyAndTheLoadsRates) {
    const ResultSet results = precise_runs();
    ASSERT_EQ(results.runs.size(), 3u);
    const std::string page = render_report_page(results);
    EXPECT_EQ(page_markup::problem(page), "");
    // Each run's date and host in the table of runs, the terminated one too.
    EXPECT_TRUE(
        has(page,
            "<tr><td>1</td><td class=\"date\">2026-12-24 10:00:00</td><td>ws01</td><td>4711</td>"));
    EXPECT_TRUE(
        has(page, "<tr><td>2</td><td class=\"date\">2026-12-24 10:30:00</td><td>ws01</td>"));
    EXPECT_TRUE(has(page, "(terminated)"));
    EXPECT_TRUE(
        has(page, "<tr><td>3</td><td class=\"date\">2026-12-24 11:00:00</td><td>ws02</td>"));
    for (int test = 0; test < 5; ++test) {
        SCOPED_TRACE(test);
        // Append ran in all three runs, the other tests in two.
        const std::string throughput = figure(page, "throughput-" + std::to_string(test));
        EXPECT_EQ(count(throughput, "<g class=\"series"), 3u);
        EXPECT_EQ(count(throughput, "<polyline"), test == 0 ? 3u : 2u);
        EXPECT_TRUE(
            has(figure(page, "latency-" + std::to_string(test)), "p99 latency (\xc2\xb5s)"));
    }
    // 1 Mbyte in 1 ms is 1048.576 MB/s: the first run's append at 512 bytes.
    EXPECT_TRUE(has(figure(page, "throughput-0"), "MB/s"));
    // The first run's append at 512 bytes: 1 Mbyte in 1 ms in 2048
    // transfers, p50 1 µs, max 20 µs.
    EXPECT_TRUE(
        has(page,
            "<tr><td>1</td><td>Append to file</td><td class=\"number\">512</td>"
            "<td class=\"number\">1.00 ms</td><td class=\"number\">1049</td>"
            "<td class=\"number\">2048000</td>"
            "<td class=\"number\">1.00 \xc2\xb5s</td><td class=\"number\">2.00 \xc2\xb5s</td>"
            "<td class=\"number\">5.00 \xc2\xb5s</td><td class=\"number\">9.00 \xc2\xb5s</td>"
            "<td class=\"number\">20.0 \xc2\xb5s</td></tr>"));
    // One rate chart per load, its run named by host, station, run and
    // start, its rate in what the load counts.
    const std::pair<const char*, const char*> rate_charts[] = {
        {"rate-1", "ws03 (station 12), run 1, 2026-12-24 09:59:00 UTC"},
        {"rate-2", "ws04 (station 12), run 1, 2026-12-24 09:58:00 UTC"},
        {"rate-3", "ws05 (station 12), run 1, 2026-12-24 09:57:00 UTC"}};
    for (const auto& [id, name] : rate_charts) EXPECT_TRUE(has(figure(page, id), name)) << id;
    EXPECT_TRUE(has(figure(page, "rate-1"), "steps per second"));
    EXPECT_TRUE(has(figure(page, "rate-2"), "records read per second"));
    EXPECT_TRUE(has(figure(page, "rate-3"), "iterations per second"));
    // No phase of a fleet run: no fleet column, no scaling.
    EXPECT_FALSE(has(page, "<th>Fleet</th>"));
    EXPECT_FALSE(has(page, "Scaling"));
    // All runs have precise figures: no whole-second charts.
    EXPECT_FALSE(has(page, "id=\"chart-0\""));
    // A figure a run lacks leaves a gap, never a coordinate that is no number.
    EXPECT_FALSE(std::regex_search(page, std::regex("[^a-zA-Z](nan|inf)[^a-zA-Z]")));
}

// Each load's runs in a table of their own: what the load counts, its rate,
// a step's latency and its errors; the data base load's reads, updates and
// locks, and a lock warning in a row of its own.
TEST(ReportPage, LoadRunsHaveTheirCountsRatesLatencyAndErrors) {
    using nlohmann::ordered_json;
    const std::string jsonl =
        fixtures::load_record(1, "ws01", "2026-12-24T09:00:00Z", {800, 812}, 1,
                              {{"run", 2}, {"write_errors", 3}}) +
        fixtures::load_record(2, "ws02", "2026-12-24T09:01:00Z", {40, 38}, 2,
                              {{"read_errors", 1}}) +
        fixtures::load_record(3, "ws03", "2026-12-24T09:02:00Z", {7, 17}, 1,
                              {{"lock_refusals", 12},
                               {"lock_wait_ns", 350000000},
                               {"lock_warning", "Warning: byte-range locks <are not> kept"}}) +
        fixtures::load_record(3, "ws04", "2026-12-24T09:03:00Z", {5}) +
        // Written by hand with only what a load run needs: its rate follows
        // from its count and length.
        R"({"type":"load","time":"2026-12-24T09:04:00Z","host":"ws05","cache":"direct",)"
        R"("load":{"load":1,"ns":2000000000,"count":10}})"
        "\n";
    const std::string page = render_report_page(set_of(parse_result_file(jsonl), "VEXBENCH.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    EXPECT_TRUE(has(page, "5 load runs (1 with a lock warning)"));
    const std::string mu = "\xc2\xb5s";
    const std::pair<const char*, std::string> rows[] = {
        // Its write errors mark it, grey its rate and are said below it.
        {"load-1",
         "<tr class=\"with-errors\"><td class=\"date\">2026-12-24 09:00:00</td><td>ws01</td>"
         "<td>12</td><td class=\"number\">2</td><td class=\"number\">2.00 s</td>"
         "<td class=\"number\">1612</td><td class=\"number with-errors\">806</td>"
         "<td class=\"number\">1.00 " +
             mu + "</td><td class=\"number\">5.00 " + mu +
             "</td><td class=\"number\">0</td><td class=\"number errors\">3</td>"
             "<td></td><td>VEXBENCH.JSONL:1</td></tr>\n<tr class=\"errors\"><td colspan=\"13\">3 "
             "write "
             "errors in 1612 steps</td></tr>"},
        {"load-1",
         "<tr><td class=\"date\">2026-12-24 09:04:00</td><td>ws05</td><td></td>"
         "<td class=\"number\"></td><td class=\"number\">2.00 s</td>"
         "<td class=\"number\">10</td><td class=\"number\">5.00</td>"
         "<td class=\"number\"></td><td class=\"number\"></td><td class=\"number\"></td>"
         "<td class=\"number\"></td><td>direct</td><td>VEXBENCH.JSONL:5</td></tr>"},
        {"load-2",
         "<tr class=\"with-errors\"><td class=\"date\">2026-12-24 09:01:00</td><td>ws02</td>"
         "<td>12</td><td class=\"number\">1</td><td class=\"number\">4.00 s</td>"
         "<td class=\"number\">78</td><td class=\"number with-errors\">19.5</td>"
         "<td class=\"number\">2.00 " +
             mu + "</td><td class=\"number\">10.0 " + mu +
             "</td><td class=\"number errors\">1</td><td></td><td>VEXBENCH.JSONL:2</td></tr>\n"
             "<tr class=\"errors\"><td colspan=\"12\">1 read error in 78 records read</td></tr>"},
        {"load-3",
         "<tr><td class=\"date\">2026-12-24 09:02:00</td><td>ws03</td><td>12</td>"
         "<td class=\"number\">1</td><td class=\"number\">2.00 s</td>"
         "<td class=\"number\">24</td><td class=\"number\">12.0</td>"
         "<td class=\"number\">3.00 " +
             mu + "</td><td class=\"number\">15.0 " + mu +
             "</td><td class=\"number\">24</td><td class=\"number\">12</td>"
             "<td class=\"number\">6</td><td class=\"number\">12</td>"
             "<td class=\"number\">350 ms</td><td></td><td>VEXBENCH.JSONL:3</td></tr>\n"
             "<tr class=\"warnings\"><td colspan=\"16\">Warning: byte-range locks &lt;are "
             "not&gt; kept</td></tr>"},
    };
    auto table = [&](const std::string& id) {
        const size_t start = page.find("<table id=\"" + id + "\">");
        return start == std::string::npos
                   ? std::string()
                   : page.substr(start, page.find("</table>", start) - start);
    };
    for (const auto& [id, row] : rows) EXPECT_TRUE(has(table(id), row)) << id << "\n" << row;
    // Each table's heads say what its load counts and which errors it has.
    EXPECT_TRUE(has(table("load-1"), "<th>Steps</th>"));
    EXPECT_TRUE(has(table("load-1"), "<th>Read errors</th><th>Write errors</th>"));
    EXPECT_TRUE(has(table("load-2"), "<th>Records read</th>"));
    EXPECT_FALSE(has(table("load-2"), "Write errors"));
    EXPECT_TRUE(has(table("load-3"), "<th>Iterations</th>"));
    EXPECT_TRUE(has(table("load-3"), "<th>Lock refusals</th><th>Lock wait</th>"));
    // The run without a warning has no row for one.
    EXPECT_EQ(count(page, "<tr class=\"warnings\">"), 1u);
    // The hand-made run has no samples to draw.
    EXPECT_EQ(count(figure(page, "rate-1"), "<g class=\"series"), 1u);
}

// The points of a chart's series lines, each line as its "x,y" pairs.
std::vector<std::vector<std::pair<double, double>>> lines_of(const std::string& chart) {
    std::vector<std::vector<std::pair<double, double>>> lines;
    const std::regex line("<polyline [^>]*points=\"([^\"]*)\"");
    const std::regex pair("([0-9.]+),([0-9.]+)");
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), line);
         it != std::sregex_iterator(); ++it) {
        const std::string points = (*it)[1];
        lines.emplace_back();
        for (auto p = std::sregex_iterator(points.begin(), points.end(), pair);
             p != std::sregex_iterator(); ++p)
            lines.back().emplace_back(std::stod((*p)[1]), std::stod((*p)[2]));
    }
    return lines;
}

// A load run's last interval covers what is left of its span, often a
// sliver: drawn as a whole second it made a cliff at the end of every run.
TEST(ReportPage, ARunsLastIntervalIsDrawnAtItsOwnLengthOrLeftOutAndSaidSo) {
    using nlohmann::ordered_json;
    // 10252, 10126, 8177 and 61 steps in a run of 3.03 s; the same in 3.5 s.
    const std::vector<int> samples = {10252, 10126, 8177, 61};
    const std::string jsonl = fixtures::load_record(1, "ws01", "2026-12-24T09:00:00Z", samples, 1,
                                                    {{"ns", 3030000000}, {"per_s", 28616 / 3.03}}) +
                              fixtures::load_record(1, "ws02", "2026-12-24T09:10:00Z", samples, 1,
                                                    {{"ns", 3500000000}, {"per_s", 28616 / 3.5}});
    const std::string page = render_report_page(set_of(parse_result_file(jsonl), "L.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    const std::string chart = figure(page, "rate-1");
    const auto lines = lines_of(chart);
    ASSERT_EQ(lines.size(), 2u);
    // The sliver of 30 ms is left out: no fall to 61 steps a second. The
    // lowest point of the run is its third second's 8177, near the others.
    ASSERT_EQ(lines[0].size(), 3u);
    double lowest = 0;  // the largest y is the lowest point
    for (const auto& [x, y] : lines[0]) lowest = std::max(lowest, y);
    EXPECT_LT(lowest - lines[0][0].second, 0.3 * (256 - lines[0][0].second));
    // Half a second is drawn at its own length and rate: 61 in 0.5 s, at
    // 3.5 s, half way between the third second's point and the fourth's.
    ASSERT_EQ(lines[1].size(), 4u);
    const double second = lines[1][2].first - lines[1][1].first;
    EXPECT_NEAR(lines[1][3].first - lines[1][2].first, second / 2, 0.2);
    // What was left out is said below the chart, with its length and count.
    const size_t after = page.find("</figure>", page.find("id=\"rate-1\""));
    const std::string below = page.substr(after, page.find("</body>") - after);
    EXPECT_TRUE(has(below, "less than 5 % of an interval")) << below;
    EXPECT_TRUE(has(below,
                    "<li>ws01 (station 12), run 1, 2026-12-24 09:00:00 UTC: 0.030 s of 1 s, "
                    "61 steps</li>"))
        << below;
    EXPECT_FALSE(has(below, "<li>ws02"));
    // A chart whose runs all end in a whole interval says nothing of it.
    const std::string whole = render_report_page(
        set_of(parse_result_file(fixtures::load_record(1, "ws01", "2026-12-24T09:00:00Z", samples)),
               "L.JSONL"));
    EXPECT_EQ(lines_of(figure(whole, "rate-1"))[0].size(), 4u);
    EXPECT_FALSE(has(whole, "less than 5 % of an interval"));
}

// A run with errors is marked in its load's table and its chart's legend;
// one whose every step failed is said to have, its rate struck through and
// its line grey: failing fast is no figure of the server. A refused lock of
// the data base load is no error.
TEST(ReportPage, RunsWithErrorsAreMarkedAndARunWhoseEveryStepFailedIsNoFigure) {
    using nlohmann::ordered_json;
    const std::vector<int> fast(3, 80000), normal = {10252, 10126, 10177};
    const std::string jsonl =
        fixtures::load_record(1, "ws01", "2026-12-24T09:00:00Z", normal) +
        fixtures::load_record(1, "ws02", "2026-12-24T09:01:00Z", fast, 1,
                              {{"read_errors", 240000}, {"write_errors", 239000}}) +
        fixtures::load_record(1, "ws03", "2026-12-24T09:02:00Z", normal, 1,
                              {{"read_errors", 244}}) +
        fixtures::load_record(2, "ws04", "2026-12-24T09:03:00Z", {2000, 2000}, 1,
                              {{"read_errors", 4000}}) +
        fixtures::load_record(3, "ws05", "2026-12-24T09:04:00Z", {100, 90}, 1,
                              {{"lock_refusals", 57}});
    const std::string page = render_report_page(set_of(parse_result_file(jsonl), "E.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    auto table = [&](const std::string& id) {
        const size_t start = page.find("<table id=\"" + id + "\">");
        return start == std::string::npos
                   ? std::string()
                   : page.substr(start, page.find("</table>", start) - start);
    };
    const std::string load_1 = table("load-1");
    // The run without errors as before.
    EXPECT_TRUE(has(load_1, "<tr><td class=\"date\">2026-12-24 09:00:00</td>")) << load_1;
    // Every step failed: said, its rate struck, its counts red.
    EXPECT_TRUE(
        has(load_1, "<tr class=\"with-errors\"><td class=\"date\">2026-12-24 09:01:00</td>"));
    EXPECT_TRUE(has(load_1, "<td class=\"number failed\">80000</td>")) << load_1;
    EXPECT_TRUE(has(load_1,
                    "<td class=\"number errors\">240000</td>"
                    "<td class=\"number errors\">239000</td>"));
    EXPECT_TRUE(
        has(load_1,
            "<tr class=\"errors\"><td colspan=\"13\">every step failed: 240000 read errors, "
            "239000 write errors in 240000 steps</td></tr>"));
    // Some steps failed: said, its rate grey.
    EXPECT_TRUE(has(load_1, "<td class=\"number with-errors\">10185</td>")) << load_1;
    EXPECT_TRUE(has(load_1,
                    "<tr class=\"errors\"><td colspan=\"13\">244 read errors in 30555 "
                    "steps</td></tr>"));
    EXPECT_EQ(count(load_1, "<tr class=\"errors\">"), 2u);
    EXPECT_TRUE(has(table("load-2"), "every step failed: 4000 read errors in 4000 records read"));
    // The data base load's refused locks are counted, and are no errors.
    const std::string load_3 = table("load-3");
    EXPECT_TRUE(has(load_3, "<td class=\"number\">57</td>"));
    EXPECT_FALSE(has(load_3, "errors"));
    EXPECT_TRUE(has(page, "Lock refusals are no errors"));
    // The legends mark the runs the same way; the run whose every step
    // failed is grey, and does not fit the axis to its rate of failing.
    const std::string rate_1 = figure(page, "rate-1");
    EXPECT_TRUE(has(rate_1, "09:00:00 UTC</text>"));
    EXPECT_TRUE(has(rate_1, " UTC (every step failed)</text>"));
    EXPECT_TRUE(has(rate_1, " UTC (errors: 244 read of 30555 steps)</text>"));
    EXPECT_EQ(count(rate_1, "<g class=\"series"), 3u);
    EXPECT_EQ(count(rate_1, "muted\">"), 2u);  // its line and its legend entry
    EXPECT_TRUE(has(rate_1, "<g class=\"series marker-square dash-1 muted\">"));
    EXPECT_FALSE(has(rate_1, ">80000</text>"));
    EXPECT_TRUE(has(rate_1, ">10000</text>"));
    EXPECT_TRUE(has(figure(page, "rate-2"), " UTC (every step failed)</text>"));
    EXPECT_TRUE(has(page, "A run whose every step failed is drawn in grey"));
}

// Runs of different file sizes on one chart: the caption names the sizes,
// each run's legend entry its own. Runs of one size say nothing of it.
TEST(ReportPage, RunsOfDifferentFileSizesAreToldApartOnTheirCharts) {
    Sample small, large;
    small.load = "small file";
    large.load = "large file";
    large.file_size = 4194304;
    // Precise runs, and runs that have only reports.
    const std::string jsonl = fixtures::timed_record(small, "ws01", "2026-12-24T10:00:00Z") +
                              fixtures::timed_record(large, "ws01", "2026-12-24T11:00:00Z");
    const std::string csv = fixtures::csv_report(small) + fixtures::csv_report(large);
    for (const auto& [text, name] : {std::pair{jsonl, "S.JSONL"}, std::pair{csv, "S.CSV"}}) {
        SCOPED_TRACE(name);
        const std::string page = render_report_page(set_of(parse_result_file(text), name));
        EXPECT_EQ(page_markup::problem(page), "");
        for (const std::string id : {"throughput-0", "latency-4", "chart-0", "chart-4"}) {
            const std::string chart = figure(page, id);
            if (chart.empty()) continue;
            SCOPED_TRACE(id);
            EXPECT_TRUE(has(chart, "by record size, runs of 2 file sizes: 1 Mbytes, 4 Mbytes"));
            EXPECT_TRUE(has(chart, ">Run 1: small file (file of 1 Mbytes)</text>"));
            EXPECT_TRUE(has(chart, ">Run 2: large file (file of 4 Mbytes)</text>"));
        }
        EXPECT_TRUE(has(page, std::string("id=\"") +
                                  (name == std::string("S.CSV") ? "chart-0" : "throughput-0")));
    }
    const std::string one_size = render_report_page(
        set_of(parse_result_file(fixtures::timed_record(small, "ws01", "2026-12-24T10:00:00Z") +
                                 fixtures::timed_record(small, "ws02", "2026-12-24T10:00:00Z")),
               "S.JSONL"));
    EXPECT_FALSE(has(one_size, "file sizes"));
    EXPECT_FALSE(has(one_size, "(file of "));

    // A fleet run whose phases had two file sizes: a line per file size and
    // record size, each saying its file size.
    std::string phased;
    Sample s;
    s.sizes = {512};
    for (int phase = 0; phase < 4; ++phase) {
        s.file_size = phase % 2 == 0 ? 1048576 : 4194304;
        phased += fixtures::timed_record(
            s, "ws01", "2026-12-24T10:00:00Z",
            {.fleet = fixtures::fleet("aaaabbbbccccddddeeeeffff00001111", phase, phase / 2 + 1)});
    }
    const std::string page = render_report_page(set_of(parse_result_file(phased), "F.JSONL"));
    const std::string scaling = figure(page, "scaling-0");
    EXPECT_TRUE(has(scaling, "against load stations, runs of 2 file sizes: 1 Mbytes, 4 Mbytes"));
    EXPECT_EQ(count(scaling, "<g class=\"series"), 2u);
    EXPECT_TRUE(has(scaling, ">records of 512 bytes (file of 1 Mbytes)</text>"));
    EXPECT_TRUE(has(scaling, ">records of 512 bytes (file of 4 Mbytes)</text>"));
    for (const auto& line : lines_of(scaling)) EXPECT_EQ(line.size(), 2u);
}

TEST(ReportPage, BuildsShowTheirSizeRateAndWhetherTheyCompleted) {
    const std::string jsonl = fixtures::build_record("ws01", "2026-12-24T09:00:00Z") +
                              fixtures::build_record("ws02", "2026-12-24T09:10:00Z", false) +
                              R"({"type":"build","time":"2026-12-24T09:20:00Z","host":"ws03",)"
                              R"("build":{"bytes":1000000,"ns":500000000}})"
                              "\n";
    const std::string page = render_report_page(set_of(parse_result_file(jsonl), "B.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    EXPECT_TRUE(has(page, "3 data base builds"));
    for (const std::string row : {
             "<tr><td class=\"date\">2026-12-24 09:00:00</td><td>ws01</td><td>101</td>"
             "<td class=\"number\">5</td><td class=\"number\">4399</td>"
             "<td class=\"number\">30889</td><td class=\"number\">2500000</td>"
             "<td class=\"number\">812 ms</td><td class=\"number\">3.08</td><td>yes</td>"
             "<td>B.JSONL:1</td></tr>",
             "<td class=\"number\">3.08</td><td>no</td><td>B.JSONL:2</td></tr>",
             // Its MB/s from its bytes and time; whether it completed unknown.
             "<td class=\"number\">1000000</td><td class=\"number\">500 ms</td>"
             "<td class=\"number\">2.00</td><td></td><td>B.JSONL:3</td></tr>",
         })
        EXPECT_TRUE(has(page, row)) << row;
}

// The phases of a run of many stations: each run's phase in the table of
// runs, and per test MB/s and p99 against the number of load stations, one
// line per record size.
TEST(ReportPage, APhasedFleetRunIsChartedAgainstItsLoadStations) {
    const std::string fleet_run = "aaaabbbbccccddddeeeeffff00001111";
    Sample s;
    s.sizes = {512, 4096};
    std::string phased;
    const int load_stations[] = {0, 1, 2, 4};
    for (int phase = 0; phase < 4; ++phase)
        phased += fixtures::timed_record(
            s, "ws01", "2026-12-24T10:00:00Z",
            {.scale = 1.0 + load_stations[phase],
             .fleet = fixtures::fleet(fleet_run, phase, load_stations[phase])});
    // A fleet run of one phase has nothing to scale.
    const std::string single = fixtures::timed_record(
        s, "ws02", "2026-12-24T11:00:00Z",
        {.fleet = fixtures::fleet("11112222333344445555666677778888", 0, 0)});
    std::string page = render_report_page(set_of(parse_result_file(phased + single), "F.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    EXPECT_TRUE(has(page, "<th>Fleet</th>"));
    EXPECT_TRUE(has(page, "<td>aaaabbbb, phase 2: 2 load stations</td>"));
    EXPECT_TRUE(has(page, "<td>11112222, phase 0: 0 load stations</td>"));
    for (int test = 0; test < 5; ++test)
        for (const std::string prefix : {"scaling-", "scaling-p99-"}) {
            SCOPED_TRACE(prefix + std::to_string(test));
            const std::string chart = figure(page, prefix + std::to_string(test));
            EXPECT_TRUE(has(chart, "against load stations"));
            EXPECT_TRUE(has(chart, ">load stations</text>"));
            EXPECT_EQ(count(chart, "<g class=\"series"), 2u);
            EXPECT_TRUE(has(chart, ">records of 512 bytes</text>"));
            EXPECT_TRUE(has(chart, ">records of 4 Kbytes</text>"));
            // Four phases, four points on each line.
            const std::regex line("<polyline [^>]*points=\"([^\"]*)\"");
            for (auto it = std::sregex_iterator(chart.begin(), chart.end(), line);
                 it != std::sregex_iterator(); ++it)
                EXPECT_EQ(count((*it)[1], ","), 4u);
        }
    // Several fleet runs: each line names its run.
    page = render_report_page(set_of(
        parse_result_file(phased +
                          fixtures::timed_record(s, "ws02", "2026-12-24T11:00:00Z",
                                                 {.fleet = fixtures::fleet(
                                                      "11112222333344445555666677778888", 1, 8)}) +
                          single),
        "F.JSONL"));
    EXPECT_EQ(count(figure(page, "scaling-0"), "<g class=\"series"), 4u);
    EXPECT_TRUE(has(figure(page, "scaling-0"), ">11112222, records of 512 bytes</text>"));

    // Phases that all had as many load stations: no scaling.
    std::string alike;
    for (int phase = 0; phase < 2; ++phase)
        alike += fixtures::timed_record(s, "ws01", "2026-12-24T10:00:00Z",
                                        {.fleet = fixtures::fleet(fleet_run, phase, 2)});
    page = render_report_page(set_of(parse_result_file(alike), "F.JSONL"));
    EXPECT_EQ(count(page, "<td>aaaabbbb, phase "), 2u);
    EXPECT_FALSE(has(page, "Scaling"));
}

// The x of each point of each line, in the chart's pixels: a chart of
// numbers on its x axis draws x at 76 + 800 x / the axis's top.
std::vector<std::vector<double>> xs_of(const std::string& chart) {
    std::vector<std::vector<double>> xs;
    for (const auto& line : lines_of(chart)) {
        xs.emplace_back();
        for (const auto& [x, y] : line) xs.back().push_back(x);
    }
    return xs;
}

// The y of the points of each line, in the chart's pixels.
std::vector<std::vector<double>> ys_of(const std::string& chart) {
    std::vector<std::vector<double>> ys;
    for (const auto& line : lines_of(chart)) {
        ys.emplace_back();
        for (const auto& [x, y] : line) ys.back().push_back(y);
    }
    return ys;
}

// A scaling run's TIMED figures against the load its stations applied while
// each phase was timed, beside those against their number: one load type
// on its own axis, a mix as the sum of all steps, said so; the applied load
// in the table of runs and each station's window in its load's table.
TEST(ReportPage, AScalingRunIsAlsoChartedAgainstTheLoadItsStationsApplied) {
    const std::string fleet_run = "aaaabbbbccccddddeeeeffff00001111";
    fixtures::Sample s;
    s.sizes = {512, 4096};
    // Load 2 alone: 0, 2000, 3500 and 4500 reads a second, on an axis to
    // 5000.
    std::string page = render_report_page(set_of(
        parse_result_file(fixtures::scaling_run(
            fleet_run, {{}, {{2, 2000}}, {{2, 1800}, {2, 1700}}, {{2, 1500}, {2, 1500}, {2, 1500}}},
            s)),
        "F.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    for (int test = 0; test < 5; ++test)
        for (const std::string kind : {"-", "-p99-"}) {
            SCOPED_TRACE(kind + std::to_string(test));
            const std::string chart = figure(page, "applied" + kind + std::to_string(test));
            EXPECT_TRUE(has(chart, "against load 2 applied"));
            EXPECT_TRUE(has(chart, ">load 2 applied (reads a second)</text>"));
            EXPECT_TRUE(has(chart, ">records of 512 bytes</text>"));
            EXPECT_TRUE(has(chart, ">records of 4 Kbytes</text>"));
            const auto xs = xs_of(chart);
            ASSERT_EQ(xs.size(), 2u);
            for (const auto& line : xs)
                EXPECT_EQ(line, (std::vector<double>{76.0, 396.0, 636.0, 796.0}));
            // Each phase's own figures: those drawn against its load stations.
            EXPECT_EQ(ys_of(chart), ys_of(figure(page, "scaling" + kind + std::to_string(test))));
        }
    EXPECT_TRUE(has(page,
                    "Every station ran load 2, hard disk access: the axis is the sum of "
                    "their 1025-byte random reads a second."));
    EXPECT_TRUE(has(page,
                    "<th>Fleet</th><th>Load 2 applied (reads/s)</th>"
                    "<th>All loads applied (steps/s)</th>"));
    for (const char* row : {"<td>aaaabbbb, phase 0: no load station</td><td class=\"number\">0</td>"
                            "<td class=\"number\">0</td>",
                            "<td>aaaabbbb, phase 2: 2 load stations: 2 2</td>"
                            "<td class=\"number\">3500</td><td class=\"number\">3500</td>"})
        EXPECT_TRUE(has(page, row)) << row;
    EXPECT_FALSE(has(page, ">unknown<"));
    EXPECT_FALSE(has(page, "Not drawn against the load applied"));
    // Each station's window where its load's runs are listed.
    EXPECT_TRUE(has(page, "<th>p99 of a step</th><th>During the TIMED Test</th>"));
    EXPECT_TRUE(has(page, "<td>aaaabbbb, phase 2: 2 load stations: 2 2</td>"));
    EXPECT_TRUE(has(page,
                    "<td class=\"number\">1700 per second, p50 4.00 \xc2\xb5s, p99 16.0 "
                    "\xc2\xb5s</td>"));

    // Loads 1 and 3: the sum of all their steps, 0, 5000, 1200 and 3350 a
    // second, drawn in the order of these on an axis to 5000; each load's
    // own in the table.
    page = render_report_page(
        set_of(parse_result_file(fixtures::scaling_run(
                   fleet_run,
                   {{}, {{1, 5000}}, {{1, 1000}, {3, 200}}, {{1, 3000}, {3, 200}, {3, 150}}}, s)),
               "F.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    const std::string mixed = figure(page, "applied-0");
    EXPECT_TRUE(has(mixed, "against all loads applied"));
    EXPECT_TRUE(has(mixed, ">all loads applied (steps a second, different kinds summed)</text>"));
    for (const auto& line : xs_of(mixed))
        EXPECT_EQ(line, (std::vector<double>{76.0, 268.0, 612.0, 876.0}));
    // The phase of 1200 steps a second is the one of 2 load stations.
    const auto by_applied = ys_of(mixed), by_stations = ys_of(figure(page, "scaling-0"));
    ASSERT_EQ(by_applied.size(), 2u);
    ASSERT_EQ(by_stations.size(), 2u);
    for (size_t line = 0; line < 2; ++line) {
        ASSERT_EQ(by_stations[line].size(), 4u);
        EXPECT_EQ(by_applied[line],
                  (std::vector<double>{by_stations[line][0], by_stations[line][2],
                                       by_stations[line][3], by_stations[line][1]}));
    }
    EXPECT_TRUE(has(page,
                    "one-byte write, commit and read cycles (load 1) and data base "
                    "iterations (load 3) counted alike, though they are different kinds of "
                    "steps"));
    EXPECT_TRUE(has(page,
                    "<th>Load 1 applied (steps/s)</th><th>Load 3 applied (iterations/s)</th>"
                    "<th>All loads applied (steps/s)</th>"));
    EXPECT_TRUE(has(page,
                    "<td>aaaabbbb, phase 3: 3 load stations: 1 3 3</td>"
                    "<td class=\"number\">3000</td><td class=\"number\">350</td>"
                    "<td class=\"number\">3350</td>"));
}

// A station whose record has no window leaves its phase's applied load
// unknown: the phase is not drawn against it and the page says why, never
// taking it for 0; a file of records without windows draws no such chart.
TEST(ReportPage, AnUnknownAppliedLoadIsSaidAndNotDrawn) {
    const std::string fleet_run = "aaaabbbbccccddddeeeeffff00001111";
    fixtures::Sample s;
    s.sizes = {512};
    const double none = NAN;
    std::string page = render_report_page(
        set_of(parse_result_file(fixtures::scaling_run(
                   fleet_run,
                   {{}, {{1, 5000}}, {{1, 4000}, {3, none}}, {{1, 3000}, {3, 200}, {3, 150}}}, s)),
               "F.JSONL"));
    EXPECT_EQ(page_markup::problem(page), "");
    // Three phases of four, at 0, 3350 and 5000 on an axis to 5000.
    for (const std::string id : {"applied-0", "applied-p99-4"}) {
        const auto xs = xs_of(figure(page, id));
        ASSERT_EQ(xs.size(), 1u) << id;
        EXPECT_EQ(xs[0], (std::vector<double>{76.0, 612.0, 876.0})) << id;
    }
    EXPECT_EQ(lines_of(figure(page, "scaling-0"))[0].size(), 4u);
    const std::string reason =
        "1 of its 2 load records has no figures of the TIMED Test&#39;s window (a record of an "
        "older version, or a run that did not span the test)";
    EXPECT_TRUE(has(page,
                    "Not drawn against the load applied, for it is unknown (never taken for "
                    "0):</p>\n<ul class=\"note\">\n<li>Run 3 (aaaabbbb, phase 2: 2 load "
                    "stations: 1 3): " +
                        reason + "</li>"));
    // Load 1's figures of that phase are known; load 3's and the sum not.
    EXPECT_TRUE(has(page,
                    "<td>aaaabbbb, phase 2: 2 load stations: 1 3</td>"
                    "<td class=\"number\">4000</td><td class=\"number\">unknown</td>"
                    "<td class=\"number\">unknown</td>"));
    EXPECT_TRUE(has(page, "<li>Run 3: " + reason + "</li>"));
    EXPECT_TRUE(has(page, "<td class=\"number\">15.0 \xc2\xb5s</td><td>unknown</td>"));

    // Records of a version before the windows: the phases against their
    // load stations only, and why.
    page = render_report_page(set_of(parse_result_file(fixtures::scaling_run(
                                         fleet_run, {{}, {{2, none}}, {{2, none}, {2, none}}}, s)),
                                     "F.JSONL"));
    EXPECT_FALSE(figure(page, "scaling-0").empty());
    EXPECT_TRUE(figure(page, "applied-0").empty());
    EXPECT_TRUE(has(page,
                    "The TIMED figures are not drawn against the load the stations applied: "
                    "no fleet run has it known for two phases or more, one of them with load "
                    "stations."));
    EXPECT_TRUE(has(page,
                    "<li>Run 2 (aaaabbbb, phase 1: 1 load station: 2): 1 of its 1 load "
                    "record has no figures"));
    // The TIMED records alone: the load records were not read.
    page = render_report_page(set_of(
        parse_result_file(fixtures::timed_record(s, "test", "2026-12-24T10:00:00Z",
                                                 {.fleet = fixtures::fleet(fleet_run, 0, 0)}) +
                          fixtures::timed_record(s, "test", "2026-12-24T10:00:00Z",
                                                 {.fleet = fixtures::fleet(fleet_run, 1, 2)})),
        "F.JSONL"));
    EXPECT_TRUE(figure(page, "applied-0").empty());
    EXPECT_TRUE(has(page,
                    "<li>Run 2 (aaaabbbb, phase 1: 2 load stations): no load record of its 2 "
                    "load stations was read</li>"));
}

TEST(ReportPage, AnAxisTurnsLogarithmicWhenItsValuesSpanMoreThanTwoDecades) {
    struct Case {
        double second_scale;  // the second run's times against the first's
        bool logarithmic;
    };
    for (const Case c : {Case{2.0, false}, Case{40.0, false}, Case{1000.0, true}}) {
        SCOPED_TRACE(c.second_scale);
        const std::string page = render_report_page(precise_runs(c.second_scale));
        const std::string chart = figure(page, "throughput-1");
        ASSERT_FALSE(chart.empty());
        EXPECT_EQ(has(chart, "(logarithmic scale)"), c.logarithmic);
        // A logarithmic axis is labelled by decades.
        if (c.logarithmic) {
            EXPECT_TRUE(has(chart, ">1</text>"));
            EXPECT_TRUE(has(chart, ">1000</text>"));
        }
    }
}

// Thirty runs, each drawn its own way: no two share a marker and a dash, so
// that runs whose lines lie on each other stay apart, also in grey.
TEST(ReportPage, EverySeriesHasItsOwnMarkerAndDash) {
    ResultFile file;
    for (int r = 0; r < 30; ++r) {
        TimedRun run = two_runs().runs[0];
        run.load_type = "load " + std::to_string(r);
        file.runs.push_back(run);  // all thirty with the same figures
    }
    const std::string chart = figure(render_report_page(set_of(file)), "chart-0");
    std::set<std::string> styles;
    const std::regex series("<g class=\"series (marker-[a-z]+ dash-[0-9])\">");
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), series);
         it != std::sregex_iterator(); ++it)
        styles.insert((*it)[1]);
    EXPECT_EQ(styles.size(), 30u);
    // The legend shows each style beside the run's name.
    EXPECT_EQ(count(chart, "<g class=\"legend-entry"), 30u);
    EXPECT_TRUE(has(chart, ">Run 30: load 29</text>"));
    // Equal figures stand side by side in their band, not on each other.
    std::set<std::string> first_points;
    const std::regex points("<polyline [^>]*points=\"([0-9.]+),");
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), points);
         it != std::sregex_iterator(); ++it)
        first_points.insert((*it)[1]);
    EXPECT_EQ(first_points.size(), 30u);
}

}  // namespace
