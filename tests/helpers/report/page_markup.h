// A check that the report page holds only the markup the page makes: every
// '<' opens an element of the page's own kinds with attributes of its own
// kinds, every '&' begins an entity. A text from a result file that reached
// the page unescaped shows up as an element, attribute or '&' the page never
// makes, or as a quote that ends an attribute early. Shared by the page's
// tests and its fuzz target.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace page_markup {

// Names are compared exactly, capitals included, so "TABLE" is refused as "script" is. An element
// new to the page has to be entered here, or problem() refuses the page. The views point at string
// literals, which last as long as the program.
inline const std::set<std::string_view>& elements() {
    static const std::set<std::string_view> names = {
        "html", "head", "meta",     "title",   "style",      "body",  "h1",    "h2",
        "h3",   "p",    "sup",      "ul",      "li",         "table", "thead", "tbody",
        "tr",   "th",   "td",       "figure",  "figcaption", "svg",   "rect",  "line",
        "text", "g",    "polyline", "polygon", "circle",     "path"};
    return names;
}

// One list for all elements: which attribute stands on which element is not looked at. Nothing
// here loads or links to anything or runs a script, so an href, src or onclick is reported
// wherever it stands.
inline const std::set<std::string_view>& attributes() {
    static const std::set<std::string_view> names = {"lang",
                                                     "charset",
                                                     "http-equiv",
                                                     "content",
                                                     "id",
                                                     "class",
                                                     "colspan",
                                                     "xmlns",
                                                     "role",
                                                     "width",
                                                     "height",
                                                     "viewBox",
                                                     "aria-label",
                                                     "x",
                                                     "y",
                                                     "x1",
                                                     "y1",
                                                     "x2",
                                                     "y2",
                                                     "fill",
                                                     "stroke",
                                                     "stroke-width",
                                                     "stroke-dasharray",
                                                     "points",
                                                     "cx",
                                                     "cy",
                                                     "r",
                                                     "d",
                                                     "text-anchor",
                                                     "dominant-baseline",
                                                     "font-size",
                                                     "transform"};
    return names;
}

// The length of the entity at the start of text, 0 when there is none.
inline size_t entity_length(std::string_view text) {
    // Compared with the semicolon, so "&lt" alone is no entity, nor is a name outside this list,
    // such as "&nbsp;".
    for (std::string_view named : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"})
        if (text.substr(0, named.size()) == named) return named.size();
    if (text.substr(0, 2) != "&#") return 0;
    // Starts behind "&#" and takes at most eight decimal digits; the hexadecimal form "&#xE9;"
    // stops at once and counts as none.
    size_t at = 2;
    while (at < text.size() && at < 10 && text[at] >= '0' && text[at] <= '9') ++at;
    // At least one digit and then the semicolon are needed. For "&#233;" at stops at 5, and the
    // length is 6; for "&#;" it is still 2, and the answer is 0.
    return at > 2 && at < text.size() && text[at] == ';' ? at + 1 : 0;
}

// Without ':' or '_', so a name such as "xlink:href" is read as "xlink" and refused by the list.
inline bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// "" when the page holds only its own markup, else what is wrong and where.
inline std::string problem(std::string_view page) {
    // Shows up to 40 bytes before the place and 80 in all: for byte 100, the bytes from 60 to 139.
    auto at_text = [&](size_t at, const std::string& what) {
        const size_t from = at > 40 ? at - 40 : 0;
        return what + " at byte " + std::to_string(at) + ": ..." +
               std::string(page.substr(from, 80)) + "...";
    };
    // Stepped over here because the loop below knows only elements: there a "<!" has an empty name
    // and is refused, which also keeps out comments.
    const std::string_view doctype = "<!DOCTYPE html>\n";
    if (page.substr(0, doctype.size()) != doctype)
        return "the page does not begin with its doctype";
    size_t at = doctype.size();
    // At the top of each round at stands in text, outside any tag. Each branch moves it forward or
    // returns, so the loop comes to an end.
    while (at < page.size()) {
        const char c = page[at];
        if (c == '&') {
            const size_t length = entity_length(page.substr(at));
            if (length == 0) return at_text(at, "an '&' that begins no entity");
            at += length;
            continue;
        }
        // HTML itself would allow both in text. The page escapes them, so a raw one points to a
        // text that was put in as it came.
        if (c == '>' || c == '"') return at_text(at, "a raw '>' or '\"' in text");
        if (c != '<') {
            ++at;
            continue;
        }
        ++at;
        const bool closing = at < page.size() && page[at] == '/';
        if (closing) ++at;
        const size_t name_start = at;
        while (at < page.size() && name_char(page[at])) ++at;
        const std::string_view name = page.substr(name_start, at - name_start);
        // An empty name is refused here too, as in "< b" or with a '<' as the very last byte.
        if (elements().count(name) == 0)
            return at_text(name_start, "an element the page never makes");
        if (closing) {
            // Not even a space is taken before the '>'. Only the tag's form is checked, not
            // whether it closes the element opened last.
            if (at >= page.size() || page[at] != '>')
                return at_text(at, "a closing tag with more in it");
            ++at;
            continue;
        }
        // Each round takes one space, a name and a quoted value. A second space, or one before
        // "/>", leaves an empty name, which the list refuses.
        for (;;) {
            if (at >= page.size()) return "the page ends inside a tag";
            if (page[at] == '>') {
                ++at;
                break;
            }
            if (page.substr(at, 2) == "/>") {
                at += 2;
                break;
            }
            if (page[at] != ' ') return at_text(at, "something other than an attribute in a tag");
            ++at;
            const size_t attribute_start = at;
            while (at < page.size() && name_char(page[at])) ++at;
            const std::string_view attribute = page.substr(attribute_start, at - attribute_start);
            if (attributes().count(attribute) == 0)
                return at_text(attribute_start, "an attribute the page never makes");
            // Single quotes, no quotes and an attribute without a value are all refused.
            if (page.substr(at, 2) != "=\"")
                return at_text(at, "an attribute without its quoted value");
            at += 2;
            // A '>' may stand in a value, as it does not end the tag there; a '<' may not.
            while (at < page.size() && page[at] != '"') {
                if (page[at] == '<') return at_text(at, "a '<' in an attribute value");
                if (page[at] == '&') {
                    const size_t length = entity_length(page.substr(at));
                    if (length == 0)
                        return at_text(at, "an '&' that begins no entity in an attribute");
                    at += length;
                } else {
                    ++at;
                }
            }
            if (at >= page.size()) return "the page ends inside an attribute value";
            // Past the closing quote, where only a space, '>' or "/>" may follow. A quote from an
            // unescaped text is caught by this: in x="a"b" the value ends after a, and the b is
            // reported.
            ++at;
        }
        // The style sheet is the page's own text; it holds no markup.
        if (name == "style") {
            const size_t end = page.find("</style>", at);
            if (end == std::string_view::npos) return "the style sheet does not end";
            // A '>' is allowed, as style sheets use it in selectors. A double quote is not, so a
            // string in the style sheet needs single quotes.
            if (page.substr(at, end - at).find_first_of("<&\"") != std::string_view::npos)
                return at_text(at, "markup in the style sheet");
            // Left on the closing tag itself, which the next round of the outer loop reads like
            // any other.
            at = end;
        }
    }
    return "";
}

}  // namespace page_markup
