#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/regular_files.h"
#include "platform/replacement.h"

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
    // close.
    Replacement replacement;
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

// Adds what reached the file to `stored`.
bool write_all(int descriptor, const char* bytes, size_t count, size_t& stored) {
    while (count > 0) {
        const ssize_t put = write(descriptor, bytes, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += put;
        stored += static_cast<size_t>(put);
        count -= static_cast<size_t>(put);
    }
    return true;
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
            file->descriptor = open_regular_file(name, O_RDWR | O_CREAT | O_APPEND, false);
            break;
    }
    if (file->descriptor < 0) {
        const int error = errno;
        delete file;
        errno = error;
        return nullptr;
    }
    if (mode == TextMode::append) drop_final_ctrl_z(file->descriptor);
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
    if (file->mode == TextMode::write) {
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

bool text_append_whole(TextFile* file, const char* text, size_t length, LineEnds ends) {
    if (file == nullptr || file->mode != TextMode::append) {
        errno = EBADF;
        return false;
    }
    // Locks count from the handle's position; appends still go to the end.
    const int descriptor = file->descriptor;
    seek_to(descriptor, 0);
    const bool locked = lock_region(descriptor, whole_file) == 0;
    const long written = write_text(file, text, length, ends == LineEnds::dos);
    bool whole = written == static_cast<long>(length);
    if (locked) {
        seek_to(descriptor, 0);
        unlock_region(descriptor, whole_file);
    }
    // A network file system may send the data to the server only now (davfs2
    // uploads the file when it is closed): a failing close loses the text.
    if (text_close(file) != 0) whole = false;
    return whole;
}
