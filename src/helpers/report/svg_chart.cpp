/*
 * Builds the complete markup of a chart as one string, appended strictly from back to front, since
 * SVG paints later elements over earlier ones. draw_chart first settles everything that depends on
 * all series together: the y scale, the x range, the offsets within a band and the shape of the
 * legend. Only then does it write the background, grid, labels, series and legend, all through the
 * same scale and style helpers, so a line and its legend entry cannot differ in look. Nothing is
 * kept between calls; the shared state is the constant tables and layout numbers at the top, and
 * two charts with equal content give equal text.
 */
#include "helpers/report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "helpers/report/result_set.h"

namespace {

// Colours that stay apart for many series and on grey-scale printing.
constexpr const char* palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                   "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
// Counted from the array, so adding or removing a colour also changes which colour the higher
// style numbers wrap round to.
constexpr int palette_size = sizeof palette / sizeof palette[0];
// Six markers and five dash patterns: with the ten colours, thirty series
// before a style comes back, and no two of the first thirty share a marker
// and a dash.
constexpr const char* markers[] = {"circle", "square", "triangle", "diamond", "down", "cross"};
// The order is tied to the case numbers in marker(): index 0 must stay the circle and index 4 the
// downward triangle. A seventh name without a case of its own would be drawn as the cross, which
// is the default there.
constexpr int marker_count = sizeof markers / sizeof markers[0];
constexpr const char* dashes[] = {"", "9 4", "2 3", "10 3 2 3", "5 2 1 2 1 2"};
constexpr int dash_count = sizeof dashes / sizeof dashes[0];

// Pixels of the SVG. The plot is 900 - 76 - 24 = 800 wide and runs from y = 16 down to y = 256;
// the left margin holds the tick labels and the rotated axis label.
constexpr int width = 900, left = 76, right = 24, upper = 16, plot_h = 240;
constexpr int plot_w = width - left - right;
constexpr int legend_row = 18;
// Three columns of entries up to 32 characters, two of up to 52, else one
// of up to 120.
constexpr size_t short_entry = 32, long_entry = 52, longest_entry = 120;
constexpr const char* muted_colour = "#9a9a9a";

struct Style {
    const char* colour;
    int marker;
    const char* dash;
};

// Each table is indexed by the same number with its own remainder, so the three parts cycle
// independently: style 7 takes colour 7, marker 7 % 6 = 1 and dash 7 % 5 = 2. A negative style
// counts as 0, which keeps the remainders valid as indices.
Style style_of(int style) {
    const int index = std::max(style, 0);
    return {palette[index % palette_size], index % marker_count, dashes[index % dash_count]};
}

Style style_of(const ChartSeries& series) {
    Style style = style_of(series.style);
    // Only the colour is replaced; marker and dash stay, so several muted series can still be told
    // apart.
    if (series.muted) style.colour = muted_colour;
    return style;
}

std::string series_classes(const ChartSeries& series) {
    return style_classes(series.style) + (series.muted ? " muted" : "");
}

std::string coordinate(double value) {
    return fixed(value, 1);
}

// A step of 1, 2 or 5 times a power of ten that gives about five grid lines.
double nice_step(double top) {
    // Written as a negation so that NaN is caught along with zero and negative tops; the logarithm
    // below needs a positive number.
    if (!(top > 0)) return 1;
    const double rough = top / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // For a top of 230, rough is 46 and power is 10; 10 and 20 are too small, so the step is 50.
    // For a top of 37, rough is 7.4, power is 1 and the step becomes 10.
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) return factor * power;
    // Reached only if rounding in the logarithm leaves even ten times the power just under rough.
    return 10 * power;
}

int decimals_for(double step) {
    if (!(step > 0) || step >= 1) return 0;
    // A step of 0.05 gives -log10 of about 1.3 and so 2 decimals; 0.2 gives 1. The small
    // subtraction keeps a step such as 0.01 at 2 when its logarithm comes out a hair above the
    // whole number.
    return std::min(9, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

size_t characters(const std::string& text) {
    size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter
    // counts once.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    return count;
}

// The start of a UTF-8 text, whole characters, for a legend line.
std::string shortened(const std::string& text, size_t room) {
    size_t at = 0, characters = 0;
    while (at < text.size() && characters < room) {
        // Takes the lead byte, then the loop below takes its continuation bytes, so the cut can
        // never fall inside a character.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
        ++characters;
    }
    // The ellipsis comes on top of the room, so a cut text is room + 1 characters long. A text
    // that just fits is returned unchanged.
    return at >= text.size() ? text : text.substr(0, at) + "\xe2\x80\xa6";
}

std::string marker(int shape, double x, double y, const char* colour) {
    // Begins with a closing quote because the cases below leave their last attribute value open.
    // The white fill hides the line behind the marker.
    const std::string stroke =
        std::string("\" fill=\"#ffffff\" stroke=\"") + colour + "\" stroke-width=\"1.6\"/>\n";
    const double r = 4.5;
    auto point = [](double px, double py) { return coordinate(px) + "," + coordinate(py) + " "; };
    switch (shape) {
        case 0:
            return "<circle cx=\"" + coordinate(x) + "\" cy=\"" + coordinate(y) + "\" r=\"4" +
                   stroke;
        case 1:
            return "<rect x=\"" + coordinate(x - 3.8) + "\" y=\"" + coordinate(y - 3.8) +
                   "\" width=\"7.6\" height=\"7.6" + stroke;
        case 2:
            return "<polygon points=\"" + point(x, y - r) + point(x + r, y + r * 0.8) +
                   point(x - r, y + r * 0.8) + stroke;
        case 3:
            return "<polygon points=\"" + point(x, y - r - 0.5) + point(x + r, y) +
                   point(x, y + r + 0.5) + point(x - r, y) + stroke;
        case 4:
            return "<polygon points=\"" + point(x, y + r) + point(x + r, y - r * 0.8) +
                   point(x - r, y - r * 0.8) + stroke;
        // The cross has no area to fill, so it writes its own ending instead of the shared one.
        default:
            return "<path d=\"M" + point(x - r, y - r) + "L" + point(x + r, y + r) + "M" +
                   point(x - r, y + r) + "L" + point(x + r, y - r) + "\" fill=\"none\" stroke=\"" +
                   colour + "\" stroke-width=\"2\"/>\n";
    }
}

std::string line_attributes(const Style& style) {
    std::string text =
        std::string("fill=\"none\" stroke=\"") + style.colour + "\" stroke-width=\"2\"";
    // A style with an empty pattern leaves the attribute out, and SVG then draws a solid line.
    if (*style.dash != '\0') text += std::string(" stroke-dasharray=\"") + style.dash + "\"";
    return text;
}

struct YScale {
    bool logarithmic = false;
    double low = 0, high = 1, step = 1;
    // Maps low to the bottom of the plot and high to its top, turned over because y grows
    // downwards in SVG. On a linear axis to 250, the value 50 has a share of 0.2 and lands at 16 +
    // 240 * 0.8 = 208. On a logarithmic axis from 10 to 1000, 100 lands halfway, at 136. Ask
    // shows() first, since the logarithm needs a positive value, and keep high above low, or the
    // division has no span.
    double at(double value) const {
        const double share = logarithmic ? (std::log10(value) - std::log10(low)) /
                                               (std::log10(high) - std::log10(low))
                                         : (value - low) / (high - low);
        return upper + plot_h * (1 - share);
    }
    bool shows(double value) const { return std::isfinite(value) && (!logarithmic || value > 0); }
    bool within(double value) const {
        return shows(value) && value <= high && (!logarithmic || value >= low);
    }
};

// The axis fits the series that are measures of what the chart shows; a
// muted one is drawn where it falls within, so that the rate of failing
// steps does not squeeze the others flat. A chart of muted series only fits
// them.
bool fits_axis(const Chart& chart, const ChartSeries& series) {
    return !series.muted || std::all_of(chart.series.begin(), chart.series.end(),
                                        [](const ChartSeries& s) { return s.muted; });
}

YScale y_scale(const Chart& chart) {
    // Infinity stands for "no positive value seen"; the isfinite test below then keeps the axis
    // linear.
    double least_positive = std::numeric_limits<double>::infinity(), top = 0;
    for (const ChartSeries& series : chart.series) {
        if (!fits_axis(chart, series)) continue;
        for (const ChartPoint& point : series.points) {
            if (!std::isfinite(point.y)) continue;
            top = std::max(top, point.y);
            if (point.y > 0) least_positive = std::min(least_positive, point.y);
        }
    }
    YScale scale;
    if (chart.logarithmic_when_wide && std::isfinite(least_positive) &&
        top / least_positive > 100) {
        scale.logarithmic = true;
        // Both ends widen to whole decades: values from 3 to 450 have a ratio of 150, so the axis
        // runs from 1 to 1000.
        scale.low = std::pow(10.0, std::floor(std::log10(least_positive)));
        scale.high = std::pow(10.0, std::ceil(std::log10(top)));
        if (scale.high <= scale.low) scale.high = scale.low * 10;
        return scale;
    }
    scale.step = nice_step(top);
    // Rounds the top up to a whole step, so 230 with a step of 50 gives an axis to 250. With no
    // data or only zeros, the top is 0 and the axis still runs from 0 to 1, which at() needs for
    // its division.
    scale.high = std::max(scale.step, std::ceil(top / scale.step) * scale.step);
    return scale;
}

}  // namespace

std::string style_classes(int style) {
    const Style s = style_of(style);
    // The dash goes by its number, as a pattern with blanks in it would read as several class
    // names. Style 7 gives "marker-square dash-2".
    return std::string("marker-") + markers[s.marker] + " dash-" +
           std::to_string(std::max(style, 0) % dash_count);
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string html_escape(const std::string& text) {
    // The conversion must come before the loop: in valid UTF-8 each byte of a multi-byte character
    // is above 127, so comparing single bytes with the markup characters cannot hit the inside of
    // a letter.
    const std::string utf8 = as_utf8(text);
    std::string escaped;
    escaped.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                // Without the cast, a platform with signed char would see the bytes above 127 as
                // negative and blank out every accented letter. Line breaks become blanks too;
                // only the tab stays.
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                    escaped += ' ';
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

std::string draw_chart(const Chart& chart) {
    const YScale scale = y_scale(chart);
    const bool categorical = !chart.categories.empty();
    double x_top = 0;
    for (const ChartSeries& series : chart.series)
        for (const ChartPoint& point : series.points)
            if (std::isfinite(point.x)) x_top = std::max(x_top, point.x);
    const double x_step = nice_step(x_top);
    // Never below one step, so x_of can divide by it even when the chart has no points.
    const double x_high = std::max(x_step, std::ceil(x_top / x_step) * x_step);
    const size_t bands = std::max<size_t>(chart.categories.size(), 1);
    const double band = static_cast<double>(plot_w) / static_cast<double>(bands);
    const size_t count = chart.series.size();
    // Series side by side within a band, a few pixels apart, so that equal
    // figures of two runs still show as two markers.
    const double apart = count > 1 ? std::min(7.0, band * 0.6 / static_cast<double>(count)) : 0;
    // Gives the pixel for an x value. In the second of four categories (x = 1, band 200), the
    // first of three series sits at 76 + 200 * 1.5 - 7 = 369, the second at 376 and the third at
    // 383, centred on the label. Without categories the series number has no effect.
    auto x_of = [&](double x, size_t series) {
        if (!categorical) return left + plot_w * x / x_high;
        return left + band * (x + 0.5) +
               apart * (static_cast<double>(series) - static_cast<double>(count - 1) / 2);
    };

    // An entry is its name and its note; only the name is cut short.
    auto note_text = [](const ChartSeries& series) {
        return series.note.empty() ? std::string() : " (" + series.note + ")";
    };
    size_t longest = 0;
    for (const ChartSeries& series : chart.series)
        longest = std::max(longest, characters(series.name) + characters(note_text(series)));
    // The longest entry decides for the whole legend: one of 40 characters puts all entries in two
    // columns with room for 52 each.
    const int legend_columns = longest > long_entry ? 1 : longest > short_entry ? 2 : 3;
    const size_t legend_room = legend_columns == 1   ? longest_entry
                               : legend_columns == 2 ? long_entry
                                                     : short_entry;
    // Rounded up, so seven series in three columns take three rows. The height follows from it and
    // must be known before the svg tag is written.
    const size_t legend_rows = (count + legend_columns - 1) / legend_columns;
    const int legend_top = upper + plot_h + 48;
    const int height = legend_top + static_cast<int>(legend_rows) * legend_row + 8;
    const std::string size = std::to_string(width);
    std::string page = "<figure class=\"chart\" id=\"" + chart.id + "\">\n<figcaption>" +
                       html_escape(chart.caption) +
                       (scale.logarithmic ? " (logarithmic scale)" : "") + "</figcaption>\n";
    page += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + size +
            "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + size + " " +
            std::to_string(height) + "\" aria-label=\"" + html_escape(chart.caption) + "\">\n";
    page += "<rect x=\"0\" y=\"0\" width=\"" + size + "\" height=\"" + std::to_string(height) +
            "\" fill=\"#ffffff\"/>\n";

    // Grid lines and their labels.
    auto grid = [&](double value, const std::string& label) {
        const std::string y = coordinate(scale.at(value));
        page += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + y + "\" x2=\"" +
                std::to_string(left + plot_w) + "\" y2=\"" + y + "\" stroke=\"#dddddd\"/>\n";
        page += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + y +
                "\" text-anchor=\"end\" dominant-baseline=\"middle\" font-size=\"12\">" + label +
                "</text>\n";
    };
    if (scale.logarithmic) {
        // Repeated multiplication gathers rounding errors; the margin of a thousandth keeps the
        // topmost decade from being lost.
        for (double decade = scale.low; decade <= scale.high * 1.001; decade *= 10)
            grid(decade, fixed(decade, decimals_for(decade)));
    } else {
        const int decimals = decimals_for(scale.step);
        // Half a step of tolerance serves the same end for repeated addition, for instance with a
        // step of 0.1, and is too small to let an extra line in.
        for (double tick = 0; tick <= scale.high + scale.step / 2; tick += scale.step)
            grid(tick, fixed(tick, decimals));
    }
    const std::string base = std::to_string(upper + plot_h);
    if (categorical) {
        for (size_t c = 0; c < chart.categories.size(); ++c)
            page += "<text x=\"" + coordinate(left + band * (static_cast<double>(c) + 0.5)) +
                    "\" y=\"" + std::to_string(upper + plot_h + 18) +
                    "\" text-anchor=\"middle\" font-size=\"12\">" +
                    html_escape(chart.categories[c]) + "</text>\n";
    } else {
        const int decimals = decimals_for(x_step);
        for (double tick = 0; tick <= x_high + x_step / 2; tick += x_step)
            page += "<text x=\"" + coordinate(x_of(tick, 0)) + "\" y=\"" +
                    std::to_string(upper + plot_h + 18) +
                    "\" text-anchor=\"middle\" font-size=\"12\">" + fixed(tick, decimals) +
                    "</text>\n";
    }
    page += "<text x=\"" + std::to_string(left + plot_w / 2) + "\" y=\"" +
            std::to_string(upper + plot_h + 36) + "\" text-anchor=\"middle\" font-size=\"12\">" +
            html_escape(chart.x_label) + "</text>\n";
    const std::string middle = std::to_string(upper + plot_h / 2);
    // Turned about its own anchor point, so the text reads upwards and stays centred on the plot's
    // height.
    page += "<text x=\"16\" y=\"" + middle +
            "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 16 " + middle +
            ")\">" + html_escape(chart.y_label) + "</text>\n";
    // Comes after the grid so that the dark axis covers the light line at the lowest value.
    page += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + base + "\" x2=\"" +
            std::to_string(left + plot_w) + "\" y2=\"" + base + "\" stroke=\"#333333\"/>\n";

    for (size_t s = 0; s < count; ++s) {
        const ChartSeries& series = chart.series[s];
        const Style style = style_of(series);
        page += "<g class=\"series " + series_classes(series) + "\"><title>" +
                html_escape(series.name + note_text(series)) + "</title>\n";
        // A value the axis cannot show breaks the line.
        std::string points;
        // Writes the piece of line gathered so far and starts a new one. It does nothing when no
        // points are waiting, so a gap at the start or several in a row leave no empty polylines.
        auto flush = [&] {
            if (!points.empty())
                page += "<polyline " + line_attributes(style) + " points=\"" + points + "\"/>\n";
            points.clear();
        };
        // A series that shaped the axis is tested only for values the axis type cannot show; a
        // muted one that did not must also lie within the range, or it would run out of the plot.
        const bool fits = fits_axis(chart, series);
        auto drawn = [&](double y) { return fits ? scale.shows(y) : scale.within(y); };
        for (const ChartPoint& point : series.points) {
            if (!drawn(point.y)) {
                flush();
                continue;
            }
            points += coordinate(x_of(point.x, s)) + "," + coordinate(scale.at(point.y)) + " ";
        }
        // Writes the last piece, which no gap has ended.
        flush();
        // A long series carries a dozen markers, enough to tell it by.
        const size_t every = std::max<size_t>(1, (series.points.size() + 11) / 12);
        for (size_t p = 0; p < series.points.size(); p += every) {
            const ChartPoint& point = series.points[p];
            // The same test as for the line, so no marker stands in a gap; a skipped one is not
            // moved to a neighbouring point.
            if (drawn(point.y))
                page += marker(style.marker, x_of(point.x, s), scale.at(point.y), style.colour);
        }
        page += "</g>\n";
    }

    // The legend, inside the chart so that it goes wherever the chart goes.
    const int column_w = (width - left) / legend_columns;
    const size_t columns = static_cast<size_t>(legend_columns);
    for (size_t s = 0; s < count; ++s) {
        const ChartSeries& series = chart.series[s];
        const Style style = style_of(series);
        // Entries fill the legend row by row. With three columns of 274 pixels, the fifth series
        // (s = 4) comes at x = 76 + 274 = 350 and y = 304 + 18 = 322.
        const int x = left + static_cast<int>(s % columns) * column_w;
        const int y = legend_top + static_cast<int>(s / columns) * legend_row;
        const std::string note = note_text(series);
        const size_t note_length = characters(note);
        // The name gets what the note leaves, but at least 12 characters: with room for 32, a note
        // of 9 leaves 23. Comparing before subtracting also keeps the unsigned difference from
        // wrapping round when the note is longer than the room.
        const size_t name_room = legend_room > note_length + 12 ? legend_room - note_length : 12;
        // The title carries the name uncut, so the full text stays available where the visible
        // entry is shortened.
        page += "<g class=\"legend-entry " + series_classes(series) + "\"><title>" +
                html_escape(series.name + note) + "</title>\n<line x1=\"" + std::to_string(x) +
                "\" y1=\"" + std::to_string(y) + "\" x2=\"" + std::to_string(x + 32) + "\" y2=\"" +
                std::to_string(y) + "\" " + line_attributes(style) + "/>\n";
        // Sits at the middle of the 32-pixel line sample, as on the chart itself.
        page += marker(style.marker, x + 16, y, style.colour);
        // The name is shortened before it is escaped, so an entity such as &amp; counts as one
        // character and is never cut in two.
        page += "<text x=\"" + std::to_string(x + 40) + "\" y=\"" + std::to_string(y) +
                "\" dominant-baseline=\"middle\" font-size=\"12\"" +
                (series.muted ? std::string(" fill=\"") + muted_colour + "\"" : "") + ">" +
                html_escape(shortened(series.name, name_room) + note) + "</text>\n</g>\n";
    }
    page += "</svg>\n</figure>\n";
    return page;
}
