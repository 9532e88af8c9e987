/*
 * Cuts text into lines and words, reduces it to printable ASCII, and looks up or lists the members
 * of a meeting. Cutting takes one pass over the characters, and words_from numbers words as
 * words_of does, because it calls it.
 */
#include "helpers/check/station_report.h"

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    // The last element is the word being built. A blank opens a new one just when that word holds
    // something, so "a  b" gives two words; an empty one left at the end is dropped below.
    std::vector<std::string> words(1);
    for (char c : line) {
        if (c == ' ') {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

std::string words_from(const std::string& line, size_t first) {
    const std::vector<std::string> words = words_of(line);
    std::string text;
    for (size_t i = first; i < words.size(); ++i) text += (text.empty() ? "" : " ") + words[i];
    return text;
}

std::string ascii_shown(const std::string& text) {
    std::string shown;
    for (char c : text) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return shown;
}

int member_with_id(const Meeting& meeting, const std::string& id) {
    for (size_t i = 0; i < meeting.members().size(); ++i)
        if (meeting.members()[i].id() == id) return static_cast<int>(i);
    return -1;
}

void show_members(const Meeting& meeting, const char* first_role, std::FILE* out) {
    std::fprintf(out, "Stations, in the order they agree on:\n");
    for (size_t i = 0; i < meeting.members().size(); ++i)
        std::fprintf(out, "  %s%s\n", meeting.members()[i].shown().c_str(),
                     i == 0 ? first_role : "");
}
