// The report page: its table, its charts, and that nothing in it reaches out.
#include "report/report_page.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Renders pages from ResultFile values built in memory, so no file is parsed, and searches the
// HTML for what must and must not be there. two_runs supplies the shared input: two runs whose
// texts need escaping, and one warning. The other tests call html_escape directly or render an
// empty ResultFile.
ResultFile two_runs() {
    ResultFile file;
    for (int r = 0; r < 2; ++r) {
        TimedRun run;
        run.lan_name = r == 0 ? "Lab <A> & B" : "Lab C";
        run.load_type = r == 0 ? "none" : "4 x \"DB\", 2 x disk";
        run.evaluator = "Ann";
        run.file_size = 1048576;
        run.record_sizes = {512, 4096, 16384};
        // Every test of the first run takes 1, 2 and 3 seconds, and of the second 2, 3 and 4, so
        // the two series differ in each chart.
        for (auto& test : run.seconds) test = {1.0 + r, 2.0 + r, 3.0 + r};
        run.record_totals = {5, 10, 15};
        // Five tests make 5 * (1 + 2 + 3) = 30 seconds and 5 * (2 + 3 + 4) = 45.
        run.total_time = r == 0 ? 30.0 : 45.0;
        file.runs.push_back(run);
    }
    file.warnings.push_back({17, "report from line 9 skipped: the report ends early"});
    return file;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ReportPage, HasTheTableOfRunsAndOneChartPerTest) {
    const std::string page = render_report_page(two_runs(), "VEXBENCH.CSV");
    EXPECT_EQ(count(page, "<svg"), 5u);
    EXPECT_EQ(count(page, "<polyline"), 10u);  // one series per run in each chart
    EXPECT_NE(page.find("<td>Lab &lt;A&gt; &amp; B</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>4 x &quot;DB&quot;, 2 x disk</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"number\">45.0</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>1 Mbytes</td>"), std::string::npos);
    EXPECT_NE(page.find("Line 17: report from line 9 skipped"), std::string::npos);
    for (const char* label : {"Append to file", "Sequential read", "Sequential write", "Random read", "Random write"})
        EXPECT_NE(page.find(std::string(label) + ": seconds by record size"), std::string::npos) << label;
}

TEST(ReportPage, IsSelfContained) {
    const std::string page = render_report_page(two_runs(), "x");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    // The only address in the page is the SVG namespace name, which is never fetched.
    const std::regex address("(https?:)?//[^\"' <]+");
    // The iterator keeps pointers to the pattern and into the page, so both must be named objects
    // that outlive the loop.
    for (auto it = std::sregex_iterator(page.begin(), page.end(), address); it != std::sregex_iterator(); ++it)
        EXPECT_EQ(it->str(), "http://www.w3.org/2000/svg");
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
}

TEST(ReportPage, EscapesEveryTextFromTheFile) {
    EXPECT_EQ(html_escape("<script>alert('x')&\"</script>"),
              "&lt;script&gt;alert(&#39;x&#39;)&amp;&quot;&lt;/script&gt;");
    // A byte above 127 is taken as Latin-1 and written as its number: 0xe9 is 233.
    EXPECT_EQ(html_escape("caf\xe9"), "caf&#233;");
    // The length is given because the text would otherwise end at the null byte, which the page
    // shows as a space.
    EXPECT_EQ(html_escape(std::string("a\0b", 3)), "a b");
}

TEST(ReportPage, AFileWithoutRunsStillGivesAPage) {
    // Without runs there is nothing to plot, so the page has its count of runs but no charts.
    ResultFile empty;
    const std::string page = render_report_page(empty, "x");
    EXPECT_NE(page.find("0 runs"), std::string::npos);
    EXPECT_EQ(count(page, "<svg"), 0u);
}

}  // namespace
