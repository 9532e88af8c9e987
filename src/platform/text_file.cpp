#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/regular_files.h"
#include "platform/replacement.h"
#include "platform/whole_writes.h"

namespace {

constexpr unsigned char ctrl_z = 26;
constexpr size_t input_room = 4096;
constexpr size_t conversion_room = 64 * 1024;
// An appended text locks the whole file: every station appends behind
// whatever the others wrote, so no smaller range would keep two texts apart.
constexpr int32_t whole_file = INT32_MAX;

// Output is converted here and handed to the system in one write, so that a
// report appended by one station reaches the shared file in one piece. The
// program has one thread, so one buffer serves every text file.
char converted[conversion_room];

}  // namespace

struct TextFile {
    int descriptor = -1;
    TextMode mode = TextMode::read;
    bool at_end = false;        // a read has tried to go past the data (or failed)
    bool write_failed = false;  // a write did not reach the file whole
    size_t next = 0;            // first unread byte of `input`
    size_t filled = 0;          // bytes held in `input`
    char input[input_room];
    // Written files: the new file beside the name, which takes its place on
    // close. An appended file that does not exist yet is made the same way
    // (creating), and takes the name only while nothing has it.
    Replacement replacement;
    bool creating = false;
    std::string name;
    // A file being made holds its text here, in its written form, until
    // the close (or the whole append) puts the file in place with it.
    std::string pending;
    bool pending_dos = false;
};

namespace {

// The next byte of the data without taking it, or -1 at the end of the data:
// the end of the file, a Ctrl-Z, or a read error (which ends the data too, so
// that a caller looping until the end cannot loop forever).
int peek_byte(TextFile* file) {
    if (file->at_end) return -1;
    if (file->next == file->filled) {
        ssize_t got;
        do {
            got = read(file->descriptor, file->input, sizeof file->input);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            file->at_end = true;
            return -1;
        }
        file->next = 0;
        file->filled = static_cast<size_t>(got);
    }
    const unsigned char byte = static_cast<unsigned char>(file->input[file->next]);
    if (byte == ctrl_z) {
        file->at_end = true;
        return -1;
    }
    return byte;
}

// The length of the file, or -1.
off_t file_length(int descriptor) {
    struct stat info;
    return fstat(descriptor, &info) == 0 ? info.st_size : -1;
}

// An appended text that reached the file only in part (the disk filled up
// in the middle of it) is cut off again, so that a shared result file ends
// in whole reports and the next report does not follow a broken one. Only
// while the file ends where this text's part ends: had another station
// appended behind it, cutting would take that station's text as well.
void take_back_part(int descriptor, off_t start, size_t stored) {
    if (start < 0 || stored == 0) return;
    const int error = errno;
    if (file_length(descriptor) == start + static_cast<off_t>(stored) &&
        ftruncate(descriptor, start) != 0) {
        // The part stays; the failure is reported all the same.
    }
    errno = error;
}

// Appending continues the text where its data ends: a Ctrl-Z left as the
// file's last byte (by a DOS editor, say) would hide everything after it.
void drop_final_ctrl_z(int descriptor) {
    const off_t size = lseek(descriptor, 0, SEEK_END);
    if (size <= 0 || lseek(descriptor, size - 1, SEEK_SET) < 0) return;
    unsigned char last = 0;
    if (read(descriptor, &last, 1) == 1 && last == ctrl_z && ftruncate(descriptor, size - 1) != 0) {
        // The marker stays; the text is still appended after it.
    }
}

// The bytes behind whatever the file holds, in one write under the file's
// lock, so that the texts of two stations appending at once never
// interleave (written all the same when the lock cannot be had: losing the
// text would be worse than the small chance of an interleaving). A file
// whose last byte is no line end (a writer was killed in mid-append) gets
// one first, so that the torn line stays alone and this text begins a line
// of its own. What reached the file of a text that did not reach it whole
// is taken back, the line end with it.
bool append_to_end(int descriptor, const std::string& bytes, bool dos) {
    // Locks count from the handle's position; appends still go to the end.
    lseek(descriptor, 0, SEEK_SET);
    const bool locked = lock_region(descriptor, whole_file) == 0;
    const off_t start = file_length(descriptor);
    std::string written;
    if (start > 0) {
        unsigned char last = 0;
        if (pread(descriptor, &last, 1, start - 1) == 1 && last != '\n')
            written = dos && last != '\r' ? "\r\n" : "\n";
    }
    written += bytes;
    size_t stored = 0;
    const bool whole = write_all(descriptor, written.data(), written.size(), stored);
    if (!whole) take_back_part(descriptor, start, stored);
    if (locked) {
        const int error = errno;
        lseek(descriptor, 0, SEEK_SET);
        unlock_region(descriptor, whole_file);
        errno = error;
    }
    return whole;
}

// A file that did not exist when it was opened for appending is made with
// its text: the new file beside the name takes the name while nothing has
// it. When a station made the file meanwhile, the text is appended to that
// one. Where the file system can neither rename without replacing nor link,
// the file is created at the name itself, and removed again when the text
// did not reach it. False with errno set; no empty file stays.
bool put_new_file_in_place(TextFile* file) {
    file->creating = false;
    if (file->pending.empty()) {
        file->replacement.abandon();
        return true;
    }
    if (!file->replacement.write(file->pending.data(), file->pending.size())) {
        const int error = errno;
        file->replacement.abandon();
        errno = error;
        return false;
    }
    if (file->replacement.put_in_place_if_free()) return true;
    const int error = errno;
    file->replacement.abandon();
    const char* name = file->name.c_str();
    bool created = false;
    int descriptor = -1;
    if (error != EEXIST) {
        descriptor = open_regular_file(name, O_RDWR | O_CREAT | O_EXCL | O_APPEND, false);
        created = descriptor >= 0;
    }
    if (descriptor < 0 && (error == EEXIST || errno == EEXIST))
        descriptor = open_regular_file(name, O_RDWR | O_APPEND, false);
    if (descriptor < 0) return false;
    drop_final_ctrl_z(descriptor);
    struct stat made {};
    const bool known = created && fstat(descriptor, &made) == 0;
    bool whole = append_to_end(descriptor, file->pending, file->pending_dos);
    if (!commit_to_storage(descriptor)) whole = false;
    const int failure = errno;
    close(descriptor);
    if (!whole && known) {
        // The file this station made holds nothing of anyone's: it goes,
        // unless the name holds another file by now.
        struct stat now;
        if (lstat(name, &now) == 0 && now.st_ino == made.st_ino && now.st_dev == made.st_dev &&
            now.st_size == 0)
            unlink(name);
    }
    errno = failure;
    return whole;
}

}  // namespace

TextFile* text_open(const char* name, TextMode mode) {
    if (fault_strikes(op_text_open)) return nullptr;
    TextFile* file = new (std::nothrow) TextFile;
    if (file == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    file->mode = mode;
    // Text files are regular files. A directory holds no text, and a device
    // or FIFO (/dev/zero, say) would give an endless line or swallow a saved
    // setup; a name typed for the setup file may be a FIFO, whose open must
    // not wait for a writer for ever. A file that is only read may be reached
    // through a link; one that is written is never written through one.
    switch (mode) {
        case TextMode::read:
            file->descriptor = open_regular_file(name, O_RDONLY, true);
            break;
        case TextMode::write:
            file->descriptor = file->replacement.begin(name) ? file->replacement.descriptor() : -1;
            break;
        case TextMode::append:
            file->descriptor = open_regular_file(name, O_RDWR | O_APPEND, false);
            // A result file made now appears with its first text whole, never
            // empty: the text goes to a new file beside the name first.
            if (file->descriptor < 0 && errno == ENOENT && file->replacement.begin(name)) {
                file->creating = true;
                file->name = name;
                file->descriptor = file->replacement.descriptor();
            }
            break;
    }
    if (file->descriptor < 0) {
        const int error = errno;
        delete file;
        errno = error;
        return nullptr;
    }
    if (mode == TextMode::append && !file->creating) drop_final_ctrl_z(file->descriptor);
    return file;
}

bool text_read_line(TextFile* file, char* buffer, int room) {
    if (room <= 0) return false;
    buffer[0] = '\0';
    if (file == nullptr || file->mode != TextMode::read) {
        errno = EBADF;
        return false;
    }
    if (fault_strikes(op_text_read)) {
        file->at_end = true;
        return false;
    }
    int stored = 0;
    while (stored < room - 1) {
        const int byte = peek_byte(file);
        if (byte < 0) break;
        ++file->next;
        if (byte == '\r') {
            // CR LF is one line end; a CR alone is an ordinary character.
            if (peek_byte(file) == '\n') {
                ++file->next;
                buffer[stored++] = '\n';
                break;
            }
            buffer[stored++] = '\r';
            continue;
        }
        buffer[stored++] = static_cast<char>(byte);
        if (byte == '\n') break;
    }
    buffer[stored] = '\0';
    return stored > 0;
}

bool text_at_end(const TextFile* file) {
    return file == nullptr || file->at_end;
}

namespace {

// Adds the text to `out` as the file is to hold it: each \n as CR LF in DOS
// text.
void add_written_form(std::string& out, const char* text, size_t length, bool dos_line_ends) {
    for (size_t i = 0; i < length; ++i) {
        if (dos_line_ends && text[i] == '\n') out += '\r';
        out += text[i];
    }
}

// Writes the text whole, each \n as CR LF when the file is DOS text; a text
// appended that reached the file only in part is taken back.
long write_text(TextFile* file, const char* text, size_t length, bool dos_line_ends) {
    if (file == nullptr || file->mode == TextMode::read) {
        errno = EBADF;
        return -1;
    }
    if (fault_strikes(op_text_write)) {
        file->write_failed = true;
        return -1;
    }
    if (file->creating) {
        add_written_form(file->pending, text, length, dos_line_ends);
        file->pending_dos = file->pending_dos || dos_line_ends;
        return static_cast<long>(length);
    }
    const off_t start = file->mode == TextMode::append ? file_length(file->descriptor) : -1;
    size_t stored = 0;
    size_t taken = 0;
    while (taken < length) {
        size_t used = 0;
        while (taken < length) {
            const char c = text[taken];
            const bool line_end = dos_line_ends && c == '\n';
            const size_t need = line_end ? 2 : 1;
            if (used + need > conversion_room) break;
            if (line_end) converted[used++] = '\r';
            converted[used++] = c;
            ++taken;
        }
        if (!write_all(file->descriptor, converted, used, stored)) {
            take_back_part(file->descriptor, start, stored);
            file->write_failed = true;
            return -1;
        }
    }
    return static_cast<long>(length);
}

}  // namespace

long text_write(TextFile* file, const char* text, size_t length) {
    return write_text(file, text, length, true);
}

long text_write_bytes(TextFile* file, const char* bytes, size_t length) {
    return write_text(file, bytes, length, false);
}

long text_write(TextFile* file, const char* text) {
    size_t length = 0;
    while (text != nullptr && text[length] != '\0') ++length;
    return text_write(file, text, length);
}

long text_printf(TextFile* file, const char* format, ...) {
    char small[1024];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    long result = -1;
    if (length < 0) {
        // A conversion the library could not do; nothing is written.
    } else if (static_cast<size_t>(length) < sizeof small) {
        result = text_write(file, small, static_cast<size_t>(length));
    } else {
        std::vector<char> large(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        result = text_write(file, large.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return result;
}

long write_line(const char* text, TextFile* file) {
    return text_printf(file, "%s\n", text);
}

void strip_line_end(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == '\r' || *c == '\n') {
            *c = '\0';
            return;
        }
    }
}

int text_descriptor(const TextFile* file) {
    return file != nullptr ? file->descriptor : -1;
}

int text_close(TextFile* file) {
    if (file == nullptr) {
        errno = EBADF;
        return -1;
    }
    // A close counts as a file close; a failing one still releases the
    // descriptor and the memory, and a replacement that is not complete
    // never takes the old file's place.
    int result = 0;
    int error = 0;
    if (file->creating) {
        // The file is made with what was appended, or not at all.
        if (fault_strikes(op_close)) {
            result = -1;
            error = errno;
            file->replacement.abandon();
        } else if (!put_new_file_in_place(file)) {
            result = -1;
            error = errno;
        }
    } else if (file->mode == TextMode::write) {
        if (fault_strikes(op_close)) {
            result = -1;
            error = errno;
        } else if (file->write_failed) {
            result = -1;
            error = EIO;
        } else if (!file->replacement.put_in_place()) {
            result = -1;
            error = errno;
        }
        file->replacement.abandon();
    } else if (fault_strikes(op_close)) {
        result = -1;
        error = errno;
        close(file->descriptor);
    } else {
        // The setup and result files live in the shared directory: what was
        // appended is committed on close, as a handle's close commits a
        // binary file. A file only read has nothing to commit.
        if (file->mode == TextMode::append && !commit_to_storage(file->descriptor)) {
            result = -1;
            error = errno;
        }
        if (close(file->descriptor) != 0 && errno != EINTR) {
            if (result == 0) error = errno;
            result = -1;
        }
    }
    delete file;
    if (result != 0) errno = error;
    return result;
}

namespace {

// The close of an append that failed before its text reached the file: the
// failure's errno stays, whatever the close says. False.
bool close_after_failure(TextFile* file) {
    const int error = errno;
    text_close(file);
    errno = error;
    return false;
}

}  // namespace

bool text_append_whole(TextFile* file, const char* text, size_t length, LineEnds ends) {
    if (file == nullptr || file->mode != TextMode::append) {
        errno = EBADF;
        return false;
    }
    const bool dos = ends == LineEnds::dos;
    if (file->creating) {
        if (write_text(file, text, length, dos) != static_cast<long>(length))
            return close_after_failure(file);
        return text_close(file) == 0;
    }
    if (fault_strikes(op_text_write)) return close_after_failure(file);
    std::string bytes;
    bytes.reserve(length + length / 8);
    add_written_form(bytes, text, length, dos);
    bool whole = append_to_end(file->descriptor, bytes, dos);
    // A network file system may send the data to the server only now (davfs2
    // uploads the file when it is closed): a failing close loses the text.
    if (text_close(file) != 0) whole = false;
    return whole;
}
