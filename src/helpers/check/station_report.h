// What the checks between stations share when they read what the others
// wrote and print what all of them saw: talk files are lines of words, and
// whatever another station wrote is shown as printable ASCII only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "helpers/check/meeting.h"

// The lines of a text, without their line feeds (a last line without one too).
std::vector<std::string> lines_of(const std::string& text);
// The words of a line, split at blanks.
std::vector<std::string> words_of(const std::string& line);
// The line from its word `first` on (words as split by words_of, joined by
// one blank); "" when it has fewer words.
std::string words_from(const std::string& line, size_t first);
// What another station wrote, as it can be shown: printable ASCII only.
std::string ascii_shown(const std::string& text);
// The member with the id, or -1.
int member_with_id(const Meeting& meeting, const std::string& id);
// "Stations, in the order they agree on:" and each station, the first one
// followed by `first_role`.
void show_members(const Meeting& meeting, const char* first_role, std::FILE* out);
