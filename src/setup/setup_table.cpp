#include "setup/setup_table.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "platform/text.h"
#include "platform/text_file.h"
#include "setup/sizes.h"

namespace {

struct SetupDefault {
    const char* label;
    const char* value;
    SetupRule rule;
};

// The one description of the twelve parameters: the menu label (its first
// character is the key), the value at program start and the rule that
// normalises it. The order is the order of the setup file's lines and of the
// setup menu.
constexpr SetupDefault setup_defaults[setup_item_count] = {
    {"0.  Evaluators name           : ", "Unspecified", nullptr},
    {"1.  LAN Description           : ", "Unspecified", nullptr},
    {"2.  Comment                   : ", "", nullptr},
    {"3.  TIMED File/Record Size    : ", "1MB  512  4K  16K", normalize_timed_sizes},
    {"4.  Hard Disk Access File Size: ", "100K", normalize_disk_size},
    {"5.  Data Base B-Tree Depth    : ", "5", normalize_depth},
    {"6.  Temporary    File         : ", "TMPXXXXX", normalize_file_name},
    {"7.  Data Base Index File      : ", "VEXBENCH.IDX", normalize_file_name},
    {"8.  Data Base Data  File      : ", "VEXBENCH.DAT", normalize_file_name},
    {"9.  Text Result  File         : ", "VEXBENCH.TXT", normalize_file_name},
    {"A.  CSV  Result  File         : ", "VEXBENCH.CSV", normalize_file_name},
    {"B.  Beep after TIMED Test     : ", "Yes", normalize_beep},
};

constexpr int label_length = 32;

// The record sizes of item 3's default, read as a size text would be read:
// the list that record_sizes starts with must be the one this text gives.
constexpr bool default_sizes_match_the_default_text() {
    const std::string_view text = setup_defaults[3].value;
    int32_t sizes[record_sizes_room] = {};
    int count = -1;  // the first token is the file size
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at == text.size()) break;
        int32_t number = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            number = number * 10 + (text[at++] - '0');
        int32_t unit = 1;
        if (at < text.size() && text[at] == 'K') unit = 1024;
        if (at < text.size() && text[at] == 'M') unit = 1048576;
        while (at < text.size() && text[at] != ' ') ++at;
        if (count >= 0 && count < record_sizes_room) sizes[count] = number * unit;
        ++count;
    }
    if (count != default_record_size_count) return false;
    for (int i = 0; i < count; ++i) {
        if (sizes[i] != default_record_sizes[i]) return false;
    }
    return true;
}
static_assert(default_sizes_match_the_default_text(),
              "the default record sizes are those of item 3's default value");

// The menu draws the values right behind the labels at a fixed column, so
// every label must be exactly 32 characters and start with its key.
constexpr bool defaults_are_well_formed() {
    constexpr std::string_view keys = "0123456789AB";
    for (int i = 0; i < setup_item_count; ++i) {
        std::string_view label = setup_defaults[i].label;
        std::string_view value = setup_defaults[i].value;
        if (label.size() != label_length || label[0] != keys[i] || label[1] != '.') return false;
        if (label.substr(label_length - 2) != ": ") return false;
        if (value.size() >= setup_value_room) return false;
    }
    return true;
}
static_assert(defaults_are_well_formed(),
              "setup labels must be 32 characters and begin with their key");

constexpr SetupItem default_item(int index) {
    SetupItem item{};
    item.label = setup_defaults[index].label;
    item.rule = setup_defaults[index].rule;
    const char* value = setup_defaults[index].value;
    for (int i = 0; value[i] != '\0'; ++i) item.value[i] = value[i];
    return item;
}

// Reads one line of the setup file into value (room setup_value_room). A line
// longer than the value's 79 characters gives its first 79; the rest of that
// line is read and dropped so that the next item comes from the next line.
// False when the file has no further line.
bool read_setup_line(TextFile* file, char* value) {
    char line[setup_value_room];
    // The buffer is cleared first: a NUL byte inside the line would hide the
    // line feed from any string search, so the line end is looked for over
    // the whole buffer.
    std::memset(line, 0, sizeof line);
    if (!text_read_line(file, line, sizeof line)) return false;
    bool line_ended = std::memchr(line, '\n', sizeof line) != nullptr;
    while (!line_ended) {
        char rest[setup_value_room];
        std::memset(rest, 0, sizeof rest);
        if (!text_read_line(file, rest, sizeof rest)) break;
        line_ended = std::memchr(rest, '\n', sizeof rest) != nullptr;
    }
    strip_line_end(line);
    // The value is a C text: it ends at the first NUL of the line.
    copy_text(value, setup_value_room, line);
    return true;
}

}  // namespace

constinit SetupItem setup_table[setup_item_count] = {
    default_item(0), default_item(1), default_item(2),  default_item(3),
    default_item(4), default_item(5), default_item(6),  default_item(7),
    default_item(8), default_item(9), default_item(10), default_item(11),
};

namespace {

struct NameRoom {
    char text[setup_value_room];
};

constexpr NameRoom room_holding(const char* name) {
    NameRoom room{};
    for (int i = 0; name[i] != '\0' && i < setup_value_room - 1; ++i) room.text[i] = name[i];
    return room;
}

constinit NameRoom setup_file_name_room = room_holding(default_setup_file_name);

}  // namespace

char (&setup_file_name)[setup_value_room] = setup_file_name_room.text;
constinit int16_t setup_saved = 0;

namespace {

SetupValues values_room;
bool values_known = false;
// The texts the values were read from: a text changed since (by a caller
// that writes the table without normalising it) is read again at the next
// look at the values, so that they always stand for the texts as they are.
char texts_read[setup_item_count][setup_value_room];

void note_texts_read() {
    for (int i = 0; i < setup_item_count; ++i)
        std::memcpy(texts_read[i], setup_table[i].value, setup_value_room);
    values_known = true;
}

bool texts_changed() {
    for (int i = 0; i < setup_item_count; ++i) {
        if (std::strcmp(texts_read[i], setup_table[i].value) != 0) return true;
    }
    return false;
}

// Texts point at the table, which lives as long as the program.
void point_at_texts(SetupValues& values) {
    values.evaluator = setup_text(SetupItemId::evaluator);
    values.lan_name = setup_text(SetupItemId::lan_name);
    values.comment = setup_text(SetupItemId::comment);
    values.work_file_template = setup_text(SetupItemId::work_file);
    values.index_file = setup_text(SetupItemId::index_file);
    values.data_file = setup_text(SetupItemId::data_file);
    values.text_result_file = setup_text(SetupItemId::text_results);
    values.csv_result_file = setup_text(SetupItemId::csv_results);
}

// The values of texts that stay as they are (the defaults at program start):
// each rule reads a copy.
void read_values_of_texts() {
    point_at_texts(values_room);
    for (SetupItem& item : setup_table) {
        if (item.rule == nullptr) continue;
        char copy[setup_value_room];
        copy_text(copy, sizeof copy, item.value);
        item.rule(copy, values_room);
    }
    locate_timed_parts(setup_text(SetupItemId::timed_sizes), values_room);
    note_texts_read();
}

}  // namespace

SetupItem& setup_item(SetupItemId id) {
    return setup_table[static_cast<int>(id)];
}

char* setup_text(SetupItemId id) {
    return setup_item(id).value;
}

char setup_key(SetupItemId id) {
    return setup_item(id).label[0];
}

const SetupValues& setup_values() {
    if (!values_known || texts_changed()) read_values_of_texts();
    return values_room;
}

SetupItem* find_setup_item(char key) {
    for (SetupItem& item : setup_table) {
        if (item.label[0] == key) return &item;
    }
    return nullptr;
}

char* setup_value(char key) {
    SetupItem* item = find_setup_item(key);
    if (item != nullptr) return item->value;
    // A key outside the table is a caller's mistake; an empty scratch text
    // keeps it from writing anywhere that matters.
    static char no_value[setup_value_room];
    no_value[0] = '\0';
    return no_value;
}

void reset_setup() {
    for (int i = 0; i < setup_item_count; ++i) setup_table[i] = default_item(i);
    copy_text(setup_file_name, sizeof setup_file_name, default_setup_file_name);
    setup_saved = 0;
    read_values_of_texts();
}

void normalize_setup() {
    point_at_texts(values_room);
    for (SetupItem& item : setup_table) {
        if (item.rule != nullptr) item.rule(item.value, values_room);
    }
    note_texts_read();
}

ActionOutcome load_setup() {
    ActionOutcome outcome;
    TextFile* file = text_open(setup_file_name, TextMode::read);
    if (file == nullptr) {
        // A missing setup file is normal at a first start: no message, and
        // the table keeps its values.
        setup_saved = 0;
        outcome.result = 1;
        return outcome;
    }
    for (SetupItem& item : setup_table) {
        // A short file leaves this and every later item as it was.
        if (!read_setup_line(file, item.value)) break;
    }
    // Anything after the twelfth line is not read.
    text_close(file);
    normalize_setup();
    setup_saved = 1;
    return outcome;
}

ActionOutcome save_setup() {
    ActionOutcome outcome;
    const WrittenFile saved{"setup", setup_file_name, Written::whole, ""};
    const auto refuse = [&](Written written) {
        outcome.add_file(saved, written, errno);
        pause_with_message(outcome, 22, 10, failure_words(written), setup_file_name);
        outcome.result = 1;
        return outcome;
    };
    // The file is written beside the old one and renamed into its place when
    // it is complete: the old setup stays whole until then, and a link that
    // someone planted at the name in a shared directory is replaced rather
    // than written through.
    TextFile* file = text_open(setup_file_name, TextMode::write);
    if (file == nullptr) return refuse(Written::not_opened);
    bool written = true;
    for (const SetupItem& item : setup_table) {
        if (write_line(item.value, file) < 0) written = false;
    }
    // The close commits the new file and renames it into place; after a
    // failed write it takes nothing's place and fails too.
    if (text_close(file) != 0) written = false;
    if (!written) {
        // A file that could not be written completely does not hold these
        // values: they must still count as unsaved, so that leaving the
        // program offers to save them again. The old file is as it was.
        return refuse(Written::not_whole);
    }
    outcome.add_file(saved, Written::whole, 0);
    setup_saved = 1;
    return outcome;
}
