/*
 * Builds the whole report page in one string that the helpers append to in page order, so the
 * order of calls is the order on the page. render_report_page writes the head, the warnings and
 * the table of runs, then one legend and one chart per test. A run is known throughout by its
 * index in results.runs: the index gives its number, and its colour in both legend and charts.
 * Names and comments out of the result file pass through html_escape on their way into the page.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

// Colours that stay apart for many series and on grey-scale printing.
constexpr const char* palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
// Runs beyond the tenth start over: index 10, shown as Run 11, has the colour of Run 1.
constexpr int palette_size = sizeof palette / sizeof palette[0];

// Coordinates and seconds with one decimal, grid labels without one.
std::string one_decimal(double value) {
    // snprintf cuts a longer number to 63 characters instead of writing past the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}
std::string no_decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

// Shortens exact multiples only, so two different sizes never share a label on the axis: 4096
// gives 4K, 1572864 gives 1536K and 1500 stays 1500.
std::string size_label(int64_t bytes) {
    if (bytes >= 1048576 && bytes % 1048576 == 0) return std::to_string(bytes / 1048576) + "M";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + "K";
    return std::to_string(bytes);
}

// Whole units, with the remainder dropped: 1536 gives 1 Kbytes.
std::string long_size_label(int64_t bytes) {
    if (bytes >= 1048576) return std::to_string(bytes / 1048576) + " Mbytes";
    if (bytes >= 1024) return std::to_string(bytes / 1024) + " Kbytes";
    return std::to_string(bytes) + " bytes";
}

// A step of 1, 2 or 5 times a power of ten that gives about five grid lines.
double nice_step(double top) {
    // With a top of 0 the logarithm below would be minus infinity; a step of 1 gives such a chart
    // a usable scale.
    if (top <= 0) return 1;
    const double rough = top / 5;
    // The power of ten at or below the rough step. For a top of 12 the rough step is 2.4 and the
    // power 1; factors 1 and 2 fall short, so the step is 5.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) return factor * power;
    // The rough step is below 10 * power by the choice of power, so this is reached only when
    // log10 or pow rounds unfavourably.
    return 10 * power;
}

// The text is raw: load_type comes from the result file, so callers must escape the result.
std::string run_name(const TimedRun& run, size_t index) {
    return "Run " + std::to_string(index + 1) + (run.load_type.empty() ? "" : ": " + run.load_type);
}

// Needs seconds[test] of a run to be as long as its record_sizes, which the parser ensures. The
// first pass over the runs fixes common axes, the second draws each run against them.
void chart(std::string& page, const ResultFile& results, int test) {
    std::set<int64_t> size_set;
    double top = 0;
    for (const auto& run : results.runs) {
        // The set merges and sorts the sizes: runs with 1K 4K and 4K 8K share one axis of 1K, 4K
        // and 8K.
        size_set.insert(run.record_sizes.begin(), run.record_sizes.end());
        for (double s : run.seconds[test]) top = std::max(top, s);
    }
    const std::vector<int64_t> sizes(size_set.begin(), size_set.end());
    const double step = nice_step(top);
    // Rounds the top up to a whole number of steps: 12 with step 5 gives 15. When every time is 0
    // the maximum with step makes it 1, so y_of does not divide by zero.
    const double y_max = std::max(step, std::ceil(top / step) * step);

    constexpr int width = 720, height = 300, left = 60, right = 20, upper = 20, lower = 50;
    const int plot_w = width - left - right, plot_h = height - upper - lower;
    // Sizes are spaced evenly by their rank, not by their value: three sizes stand at 60, 380 and
    // 700. Each size asked for is in the list, so lower_bound finds it exactly. A single size goes
    // to the middle, as the other formula would divide by zero.
    auto x_of = [&](int64_t size) {
        const auto at = std::lower_bound(sizes.begin(), sizes.end(), size) - sizes.begin();
        return sizes.size() == 1 ? left + plot_w / 2.0
                                 : left + plot_w * static_cast<double>(at) / static_cast<double>(sizes.size() - 1);
    };
    // SVG counts y downwards, hence the 1 minus: 0 seconds lies at 250 and y_max at 20.
    auto y_of = [&](double seconds) { return upper + plot_h * (1 - seconds / y_max); };

    // Goes into the page unescaped, which holds as long as the fixed labels contain no markup
    // characters.
    const std::string label = report_test_labels[test];
    page += "<figure class=\"chart\" id=\"chart-" + std::to_string(test) + "\">\n<figcaption>" + label +
            ": seconds by record size</figcaption>\n";
    page += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + std::to_string(width) +
            "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "\" aria-label=\"" + label + "\">\n";
    page += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
            "\" fill=\"#ffffff\"/>\n";
    // The half step of slack keeps the top grid line when repeated adding of a fractional step
    // ends slightly above y_max.
    for (double tick = 0; tick <= y_max + step / 2; tick += step) {
        const std::string y = one_decimal(y_of(tick));
        page += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + y + "\" x2=\"" + std::to_string(left + plot_w) +
                "\" y2=\"" + y + "\" stroke=\"#dddddd\"/>\n";
        // A top of 2 gives a step of 0.5; without the decimal its neighbouring labels would round
        // to the same number.
        page += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + y +
                "\" text-anchor=\"end\" dominant-baseline=\"middle\" font-size=\"12\">" +
                (step < 1 ? one_decimal(tick) : no_decimal(tick)) + "</text>\n";
    }
    for (int64_t size : sizes) {
        const std::string x = one_decimal(x_of(size));
        page += "<text x=\"" + x + "\" y=\"" + std::to_string(upper + plot_h + 18) +
                "\" text-anchor=\"middle\" font-size=\"12\">" + size_label(size) + "</text>\n";
    }
    page += "<text x=\"" + std::to_string(left + plot_w / 2) + "\" y=\"" + std::to_string(height - 8) +
            "\" text-anchor=\"middle\" font-size=\"12\">record size (bytes)</text>\n";
    // Turned about its own anchor point, so the text stays in place and reads upwards.
    page += "<text x=\"14\" y=\"" + std::to_string(upper + plot_h / 2) +
            "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 14 " +
            std::to_string(upper + plot_h / 2) + ")\">seconds</text>\n";
    // Drawn after the grid so that it covers the pale line at 0.
    page += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(upper + plot_h) + "\" x2=\"" +
            std::to_string(left + plot_w) + "\" y2=\"" + std::to_string(upper + plot_h) +
            "\" stroke=\"#333333\"/>\n";
    // The series come last because SVG paints in document order, which puts them above grid and
    // axis.
    for (size_t r = 0; r < results.runs.size(); ++r) {
        const auto& run = results.runs[r];
        const char* colour = palette[r % palette_size];
        std::string points;
        // Points follow the run's own column order, and c indexes both sizes and seconds.
        for (size_t c = 0; c < run.record_sizes.size(); ++c)
            points += one_decimal(x_of(run.record_sizes[c])) + "," + one_decimal(y_of(run.seconds[test][c])) + " ";
        // A title inside the group is what browsers show as a tooltip over the line and its
        // points.
        page += "<g class=\"series\"><title>" + html_escape(run_name(run, r)) + "</title>\n";
        page += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" points=\"" +
                points + "\"/>\n";
        // A polyline of one point draws nothing, so a run with a single record size is visible
        // only through its circle.
        for (size_t c = 0; c < run.record_sizes.size(); ++c)
            page += "<circle cx=\"" + one_decimal(x_of(run.record_sizes[c])) + "\" cy=\"" +
                    one_decimal(y_of(run.seconds[test][c])) + "\" r=\"3.5\" fill=\"" + colour + "\"/>\n";
        page += "</g>\n";
    }
    page += "</svg>\n</figure>\n";
}

// Must pick colours and names by the same index rule as chart, since one legend serves every
// chart.
void legend(std::string& page, const ResultFile& results) {
    page += "<ul class=\"legend\">\n";
    for (size_t r = 0; r < results.runs.size(); ++r)
        page += "<li><span class=\"swatch\" style=\"background:" + std::string(palette[r % palette_size]) +
                "\"></span>" + html_escape(run_name(results.runs[r], r)) + "</li>\n";
    page += "</ul>\n";
}

void runs_table(std::string& page, const ResultFile& results) {
    page += "<table id=\"runs\">\n<thead><tr><th>Run</th><th>LAN name</th><th>Load type</th>"
            "<th>Evaluator</th><th>Comment</th><th>File size</th><th>Record sizes</th>"
            "<th>Total time (s)</th></tr></thead>\n<tbody>\n";
    for (size_t r = 0; r < results.runs.size(); ++r) {
        const auto& run = results.runs[r];
        std::string sizes;
        for (int64_t size : run.record_sizes) sizes += (sizes.empty() ? "" : " ") + size_label(size);
        page += "<tr><td>" + std::to_string(r + 1) + "</td><td>" + html_escape(run.lan_name) + "</td><td>" +
                html_escape(run.load_type) + "</td><td>" + html_escape(run.evaluator) + "</td><td>" +
                html_escape(run.comment) + "</td><td>" + long_size_label(run.file_size) + "</td><td>" + sizes +
                "</td><td class=\"number\">" + one_decimal(run.total_time) + "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n";
}

}  // namespace

std::string html_escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Unsigned matters: as a signed char, a byte from 0x80 up would be negative and miss the test
    // for non-ASCII below.
    for (unsigned char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default:
                // Result files are 8-bit texts of no fixed code page: show
                // bytes outside ASCII as Latin-1 so the page stays valid UTF-8.
                if (c >= 0x80) {
                    // The byte 0xE9 becomes &#233; and shows as an e with an acute accent.
                    escaped += "&#" + std::to_string(static_cast<int>(c)) + ";";
                } else if (c < 0x20 && c != '\t') {
                    // Control characters, line breaks included, become blanks; a tab is kept.
                    escaped += ' ';
                } else {
                    escaped += static_cast<char>(c);
                }
        }
    }
    return escaped;
}

std::string render_report_page(const ResultFile& results, const std::string& source_name) {
    std::string page;
    // The policy forbids loading anything; inline styles have to stay allowed for the style block
    // and the swatches' style attributes.
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
            "<title>vexbench TIMED Test results</title>\n<style>\n"
            "body{font-family:sans-serif;margin:2em;color:#222}\n"
            "table{border-collapse:collapse;margin-bottom:2em}\n"
            "th,td{border:1px solid #bbb;padding:4px 8px;text-align:left}\n"
            "td.number{text-align:right}\nth{background:#eee}\n"
            ".legend{list-style:none;padding:0}\n.legend li{margin:2px 0}\n"
            ".swatch{display:inline-block;width:12px;height:12px;margin-right:6px;vertical-align:middle}\n"
            "figure.chart{margin:0 0 2em 0}\nfigcaption{font-weight:bold;margin-bottom:4px}\n"
            ".warnings{color:#a00}\n</style>\n</head>\n<body>\n";
    page += "<h1>TIMED Test results</h1>\n<p>From " + html_escape(source_name) + ": " +
            std::to_string(results.runs.size()) + (results.runs.size() == 1 ? " run" : " runs") +
            ". Every time is a whole number of seconds, as the program measures it.</p>\n";
    if (!results.warnings.empty()) {
        page += "<ul class=\"warnings\">\n";
        for (const auto& warning : results.warnings)
            page += "<li>Line " + std::to_string(warning.line) + ": " + html_escape(warning.message) + "</li>\n";
        page += "</ul>\n";
    }
    runs_table(page, results);
    // Without runs there would be nothing to scale, so the page ends after the empty table.
    if (!results.runs.empty()) {
        legend(page, results);
        for (int test = 0; test < report_test_count; ++test) chart(page, results, test);
    }
    page += "</body>\n</html>\n";
    return page;
}
