// Line charts as inline SVG for the report page. Every series has its own
// colour, marker shape and dash pattern, so that lines that lie on each
// other, a print in grey and a reader who does not tell the colours apart
// still keep the series apart; each chart carries its legend inside it.
#pragma once

#include <string>
#include <vector>

struct ChartPoint {
    double x = 0, y = 0;  // y NaN: no value here (the line breaks)
};

struct ChartSeries {
    std::string name;  // UTF-8 text, escaped when drawn
    int style = 0;     // the same style number draws the same way in every chart
    std::vector<ChartPoint> points;
    // Said behind the name in the legend, in parentheses, and never cut
    // short as a long name is: what tells the series apart or marks it.
    std::string note;
    // Drawn in grey, its legend too: figures that are no measure of what
    // the chart shows (a load run whose every step failed).
    bool muted = false;
};

struct Chart {
    std::string id;       // the figure's id
    std::string caption;  // UTF-8 text, escaped when drawn
    std::string x_label, y_label;
    // When not empty, x is an index into these labels, each the middle of
    // its own band; series that share a band stand side by side in it.
    std::vector<std::string> categories;
    // The y axis turns logarithmic when the positive values span more than
    // two decades (a value of 0 or below is then left out); else it is
    // linear from 0.
    bool logarithmic_when_wide = false;
    std::vector<ChartSeries> series;
};

// The chart as a <figure> with its caption.
std::string draw_chart(const Chart& chart);

// The marker and dash names of a style, as the series' class names give
// them ("marker-square dash-2").
std::string style_classes(int style);
// The value with that many decimals, as the charts and the page around
// them write their numbers.
std::string fixed(double value, int decimals);
// Escapes &, <, >, " and ' for HTML text and attribute values, passes valid
// UTF-8 through and shows any other byte above 127 as the Latin-1 letter,
// control characters as a blank, so that the page stays valid UTF-8.
std::string html_escape(const std::string& text);
