// Text files in DOS form: every line end is written as carriage return and
// line feed; on reading, CR LF and a bare LF both end a line and a Ctrl-Z
// ends the data; opening for appending first removes a Ctrl-Z that ends the
// file. Used for the setup file, the help file and the result files.
#pragma once

#include <cstddef>

struct TextFile;

enum class TextMode { read, write, append };  // "r", "w" (create or replace), "a" (create)

// Opens a regular file only (see open_file); a file that is written or
// appended to is never reached through a symbolic link at the name. Writing
// ("w") goes to a new file of an unguessable name beside the named one,
// which text_close renames into its place once everything reached it: a
// planted link or hard link at the name is replaced, never written through,
// and a save that fails leaves the old file as it was. nullptr when the file
// cannot be opened or created.
TextFile* text_open(const char* name, TextMode mode);
// Reads one line of at most room - 1 characters into buffer, keeping its line
// feed when it fits, and ends it with a terminator. False when nothing could
// be read (end of the data, or a read error, which ends the data too).
// A carriage return not followed by a line feed is kept as it is.
bool text_read_line(TextFile* file, char* buffer, int room);
// True once a read has tried to go past the end of the data.
bool text_at_end(const TextFile* file);
// Writes the text with each \n stored as CR LF. The whole text goes to the
// file in one write call when it fits in the conversion buffer (64 KiB), so
// an appended report cannot interleave with another station's. A text
// appended to a file that reached it only in part (a full disk) is cut off
// again, so that the file keeps ending in whole texts.
// Returns the number of characters taken, or -1 on failure.
long text_write(TextFile* file, const char* text);
long text_write(TextFile* file, const char* text, size_t length);
// The same for a file that is no DOS text (the precise result file's JSON
// Lines): the bytes go to the file as they are, a \n stays a line feed.
long text_write_bytes(TextFile* file, const char* bytes, size_t length);
// Writes the text and a line end; the write's result.
long write_line(const char* text, TextFile* file);
// Cuts the text at its first carriage return or line feed (a line as
// text_read_line gives it, without its end).
void strip_line_end(char* text);
// printf-style formatted write (each \n stored as CR LF).
long text_printf(TextFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The descriptor underneath, for locking an appended file.
int text_descriptor(const TextFile* file);
// Closes the file; 0 or -1. Output is never held back (each write goes to the
// file at once), and a file opened for writing or appending is committed to
// storage (fsync) first, like a closed binary handle: the setup and result
// files are shared with other stations. A written file then takes the name's
// place; when a write failed, or the commit, close or rename fails, it is
// removed instead and the result is -1. Counts as a close for fault
// injection; the file is released even when the close fails.
int text_close(TextFile* file);

enum class LineEnds { dos, as_they_are };

// Appends the text to a file opened for appending with one write, under an
// exclusive lock on the whole file held with the retrying lock, so that the
// texts of two stations appending to one shared file at once never
// interleave; then commits and closes the file. Written all the same when the
// lock cannot be had: losing the text would be worse than the small chance of
// an interleaving. True when the text reached the file whole; false when a
// write, the commit or the close failed (a part that reached the file is
// taken back while the file still ends there).
bool text_append_whole(TextFile* file, const char* text, size_t length, LineEnds ends);
