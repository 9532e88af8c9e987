// The program's 8-bit characters (Latin-1, as they are typed and as the
// setup and result files hold them) for readers that take UTF-8: the
// records, vexbench-run's output, the report page.
#pragma once

#include <string>
#include <string_view>

// Appends the character's UTF-8 form: itself below 0x80, two bytes above.
void append_utf8_of_latin1(std::string& utf8, unsigned char c);
// The whole text in UTF-8, every byte a character (a NUL included).
std::string utf8_of_latin1(std::string_view text);
