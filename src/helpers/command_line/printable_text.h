// Texts from the command line and from files that reach the program's
// files or the operator's terminal: the program's own 8-bit characters are
// Latin-1, a terminal takes UTF-8, and a control character in either would
// reach a screen as an escape sequence.
#pragma once

#include <string>
#include <string_view>

// A text in the program's 8-bit characters holds a control character: below
// a space, DEL, or 0x80 to 0x9F (no letter in Latin-1, a control code when
// it is shown as Unicode).
bool holds_control_character(std::string_view latin1);

// A text to quote in a message (from a file or the command line, most often
// UTF-8) with its control characters below a space and DEL shown as '?'.
std::string printable(std::string text);

// A text of the command line in the program's 8-bit characters: UTF-8 is
// taken to Latin-1 when every character has a place there; a text that is
// not UTF-8 is taken as Latin-1 already. False when it holds a character
// that Latin-1 does not have.
bool latin1_text(const std::string& text, std::string& latin1);
