#include "helpers/check/data_base_check.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "database/data_base_files.h"
#include "helpers/check/block_reader.h"

namespace {

// Bytes from a damaged file as a message can show them: printable ASCII as it
// is, anything else as \xNN, up to the first NUL (a key or text ends there).
std::string shown(const void* bytes, size_t count) {
    std::string text;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count && p[i] != 0; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
            text += static_cast<char>(p[i]);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", p[i]);
            text += escaped;
        }
    }
    return text;
}

constexpr char record_text[] = "This is data";
constexpr char record_text_swapped[] = "hTis is data";
constexpr uint8_t zeros[data_record_size] = {};

struct Pace {
    int blocks_per_window = 0;
    CheckThreads threads = CheckThreads::usual;
} pace;

// Eight bytes as they lie, for comparisons only.
uint64_t bytes8(const void* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}
uint32_t bytes4(const void* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The first byte of [from, to) that is not zero, or to.
int first_nonzero(const uint8_t* block, int from, int to) {
    int i = from;
    for (; i + 8 <= to; i += 8)
        if (bytes8(block + i) != 0) break;
    while (i < to && block[i] == 0) ++i;
    return i;
}

// The key text of the record numbers in order, "%-15ld" and a NUL, counted
// up in place: formatting two million numbers would cost more than reading
// the files.
class KeyCounter {
  public:
    KeyCounter() {
        std::memset(text_, ' ', key_text_size - 1);
        text_[0] = '0';
        text_[key_text_size - 1] = 0;
    }
    const char* text() const { return text_; }
    // The key and a key text of the files are the same 16 bytes.
    bool matches(const void* key) const {
        return ((bytes8(key) ^ bytes8(text_)) |
                (bytes8(static_cast<const uint8_t*>(key) + 8) ^ bytes8(text_ + 8))) == 0;
    }
    void advance() {
        int i = digits_ - 1;
        while (i >= 0 && text_[i] == '9') text_[i--] = '0';
        if (i >= 0) {
            ++text_[i];
        } else if (digits_ < key_text_size - 1) {  // 99 becomes 100: one digit more
            text_[0] = '1';
            text_[digits_++] = '0';
        }
    }

  private:
    char text_[key_text_size];
    int digits_ = 1;
};

const uint64_t plain_text_start = bytes8(record_text);
const uint64_t odd_text_start = bytes8(record_text_swapped);
const uint32_t text_end = bytes4(record_text + 8);

// What a record is: 0 as the build writes it, 1 with bytes 20 and 21
// exchanged (updated an odd number of times), -1 anything else. Nearly every
// record of a sound data base is one of the first two, and this settles it
// in a few word comparisons; only the others are taken apart.

int record_form(const uint8_t* record, const KeyCounter& key) {
    uint64_t other = bytes4(record) | (bytes4(record + 28) ^ text_end) | bytes4(record + 144);
    if (!key.matches(record + 4)) return -1;
    for (int i = 32; i < 144; i += 16) other |= bytes8(record + i) | bytes8(record + i + 8);
    if (other != 0) return -1;
    const uint64_t text = bytes8(record + 20);
    return text == plain_text_start ? 0 : text == odd_text_start ? 1 : -1;
}

int64_t window_of(int32_t block_size) {
    return BlockReader::window_bytes_for(block_size, pace.blocks_per_window);
}

class Checker {
  public:
    Checker(const char* index_name, const char* data_name)
        : index_(index_name, window_of(index_block_size)),
          data_(data_name, window_of(data_record_size)) {}

    DataBaseCheck run(const char* index_name, const char* data_name) {
        if (!index_.ok()) return unreadable(index_name, index_);
        if (!data_.ok()) return unreadable(data_name, data_);
        // The data file, four times the size of the index, is read ahead on a
        // thread of its own, which sets the pace, while this one reads the
        // index and checks both. More threads (one reading the index ahead,
        // one checking the records) made the check slower: they took
        // processor time from that one.
        index_.start(false);
        IndexBlock block;
        if (!index_.read(0, block, sizeof block)) {
            if (!index_.ok()) return unreadable(index_name, index_);
            violation("index file: %lld bytes long, shorter than its 256-byte header",
                      (long long)index_.length());
            return result_;
        }
        decode_header(block, header_);
        if (unfinished(index_name, data_name)) return result_;
        check_header(block);
        if (header_.root_offset != 0) {
            data_.start(pace.threads == CheckThreads::always ||
                        (pace.threads == CheckThreads::usual && usable_processors() > 1));
            walk();
        }
        if (!index_.ok()) return unreadable(index_name, index_);
        if (!data_.ok()) return unreadable(data_name, data_);
        check_totals();
        return result_;
    }

  private:
    // A node on the path from the root, as read: its window moves on while
    // its subtree is walked.
    struct Frame {
        int32_t offset;
        int16_t keys;
        int next;  // the next child pointer to follow, 0 to keys
        int depth;
        bool key_pending;  // key next - 1 comes once its child's subtree is done
        uint8_t block[index_block_size];
    };

    static int32_t child_pointer(const uint8_t* node, int i) {
        return load_int32(node + node_child_pointer_at(i));
    }

    DataBaseCheck unreadable(const char* name, const BlockReader& file) {
        result_.unreadable = true;
        result_.unreadable_reason =
            std::string(name) + ": " +
            (file.refused() != nullptr ? std::string(file.refused()) + ", not a regular file"
                                       : std::string(std::strerror(file.error())));
        return result_;
    }

    // The build writes the header with the empty tree first and with its
    // totals last, after every node and record: a header still empty, or
    // files shorter than its totals, mean that the build stopped (or its
    // writes never all arrived), not that loads damaged the data base.
    bool unfinished(const char* index_name, const char* data_name) {
        char reason[256] = {};
        const int64_t index_length = (int64_t(header_.node_count) + 1) * index_block_size;
        const int64_t data_length = int64_t(header_.record_count) * data_record_size;
        if (header_.root_offset == 0 && header_.node_count == 0 && header_.record_count == 0) {
            std::snprintf(reason, sizeof reason, "the header of %s still holds the empty tree",
                          index_name);
        } else if (header_.root_offset == index_block_size && header_.node_count > 0 &&
                   header_.record_count > 0 && index_.length() < index_length) {
            std::snprintf(reason, sizeof reason,
                          "%s holds %lld bytes of the %lld that its header's totals make",
                          index_name, (long long)index_.length(), (long long)index_length);
        } else if (header_.root_offset == index_block_size && header_.node_count > 0 &&
                   header_.record_count > 0 && data_.length() < data_length) {
            std::snprintf(reason, sizeof reason,
                          "%s holds %lld bytes of the %lld that the header's totals make",
                          data_name, (long long)data_.length(), (long long)data_length);
        } else {
            return false;
        }
        result_.unfinished = true;
        result_.unfinished_reason = reason;
        result_.violation_count = 1;
        result_.violations.push_back(std::string("the build did not finish: ") + reason);
        return true;
    }

    void violation(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        ++result_.violation_count;
        if (result_.violations.size() >= violations_kept) return;
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        result_.violations.push_back(text);
    }

    void check_header(const IndexBlock& block) {
        if (header_.update_lock != 0)
            violation("index header: update_lock is %d, expected 0", header_.update_lock);
        if (header_.root_offset != 0 && header_.root_offset != index_block_size)
            violation("index header: root_offset is %d, expected 256", header_.root_offset);
        const int reserved = first_nonzero(block, header_reserved_at, index_block_size);
        if (reserved < index_block_size)
            violation("index header: reserved byte %d is %d, expected 0", reserved,
                      block[reserved]);
    }

    // Depth-first in pre-order, which is the order in which the build placed
    // the nodes: the k-th node reached must lie at 256 x k. Following only
    // pointers that lead further into the file also makes a cycle of damaged
    // pointers impossible to follow.
    void walk() {
        if (!enter(header_.root_offset, 0, 1)) return;
        while (depth_ > 0) {
            Frame& frame = path_[depth_ - 1];
            // Tree order: child i's subtree, then key i.
            if (frame.key_pending) {
                key(frame, frame.next - 1);
                frame.key_pending = false;
            }
            if (frame.next > frame.keys) {
                --depth_;
                continue;
            }
            const int i = frame.next++;
            frame.key_pending = i < frame.keys;
            const int32_t child = child_pointer(frame.block, i);
            if (child == 0) continue;
            if (depth_ >= max_walk_nodes) {
                violation("node at %d: child %d leads deeper than %d levels", frame.offset, i,
                          max_walk_nodes);
                continue;
            }
            enter(child, frame.offset, frame.depth + 1);
        }
    }

    bool enter(int32_t offset, int32_t parent, int depth) {
        const int64_t expected = (result_.nodes + 1) * index_block_size;
        if (offset < 0 || offset % index_block_size != 0 || offset >= index_.length()) {
            violation("node at %d: child pointer %d is not a node of the index file (%lld bytes)",
                      parent, offset, (long long)index_.length());
            return false;
        }
        if (offset < expected) {
            violation("node at %d: child pointer %d leads back to a node already reached", parent,
                      offset);
            return false;
        }
        if (offset != expected)
            violation("node at %d: expected the next node in build order at %lld", offset,
                      (long long)expected);
        const uint8_t* bytes = index_.at(offset, index_block_size);
        if (bytes == nullptr) {
            violation("node at %d: cannot be read whole", offset);
            return false;
        }
        Frame& frame = path_[depth_];
        frame.offset = offset;
        frame.next = 0;
        frame.depth = depth;
        frame.key_pending = false;
        std::memcpy(frame.block, bytes, index_block_size);
        frame.keys = load_int16(frame.block + node_key_count_at);
        result_.nodes = offset / index_block_size;  // resynchronise on the node reached
        check_node(frame, parent);
        if (frame.keys < min_node_keys || frame.keys > max_node_keys) return false;
        ++depth_;
        return true;
    }

    void check_node(const Frame& frame, int32_t parent) {
        const uint8_t* node = frame.block;
        const int32_t at = frame.offset;
        const int keys = frame.keys;
        if (keys < 5 || keys > 9)
            violation("node at %d: key_count is %d, expected 5 to 9", at, keys);
        const int32_t parent_offset = load_int32(node + node_parent_at);
        if (parent_offset != parent)
            violation("node at %d: parent_offset is %d, expected %d", at, parent_offset, parent);
        const int reserved = load_int16(node);
        if (reserved != 0)
            violation("node at %d: reserved bytes 0-1 are %d, expected 0", at, reserved);
        const int32_t update_count = load_int32(node + node_update_count_at);
        if (update_count < 0)
            violation("node at %d: update_count is %d, expected 0 or more", at, update_count);
        result_.update_sum += update_count;
        if (keys >= 0 && keys <= 9) {
            // Past the last child pointer every byte up to the update count is zero.
            const int byte =
                first_nonzero(node, node_child_pointer_at(keys) + 4, node_update_count_at);
            if (byte < node_update_count_at)
                violation("node at %d: byte %d past the last key is %d, expected 0", at, byte,
                          node[byte]);
        }
        bool has_child = false, lacks_child = false;
        for (int i = 0; i <= keys && i <= 10; ++i)
            (child_pointer(node, i) != 0 ? has_child : lacks_child) = true;
        if (has_child && lacks_child)
            violation("node at %d: some child pointers are 0 and some are not", at);
        if (!has_child && keys >= min_node_keys && keys <= max_node_keys) {
            if (result_.levels == 0)
                result_.levels = frame.depth;
            else if (frame.depth != result_.levels)
                violation("node at %d: leaf at level %d, expected level %d", at, frame.depth,
                          result_.levels);
        }
    }

    void key(const Frame& frame, int i) {
        const uint8_t* entry = frame.block + node_child_pointer_at(i);
        const int64_t n = result_.records;
        if (!keys_.matches(entry + entry_key_text_at))
            violation(
                "node at %d: key %d reads \"%s\", expected \"%s\" (record %lld in tree order)",
                frame.offset, i, shown(entry + entry_key_text_at, key_text_size).c_str(),
                keys_.text(), (long long)n);
        const int32_t data_offset = load_int32(entry + entry_data_offset_at);
        if (data_offset != n * data_record_size)
            violation("node at %d: key %d points to %d, expected %lld", frame.offset, i,
                      data_offset, (long long)(n * data_record_size));
        result_.records = n + 1;
        check_record(n);
        keys_.advance();
    }

    void check_record(int64_t n) {
        const int64_t at = n * data_record_size;
        const uint8_t* block = data_.at(at, data_record_size);
        if (block == nullptr) {
            violation("record %lld at %lld: not in the data file (%lld bytes)", (long long)n,
                      (long long)at, (long long)data_.length());
            return;
        }
        const int form = record_form(block, keys_);
        if (form >= 0) {
            result_.odd_records += form;
            return;
        }
        const char* expected_key = keys_.text();
        // Straight on the record's bytes: reserved 0-3, key 4-19, text 20-32, zeros after.
        if (std::memcmp(block, zeros, 4) != 0)
            violation("record %lld at %lld: reserved bytes 0-3 are not 0", (long long)n,
                      (long long)at);
        if (std::memcmp(block + 4, expected_key, key_text_size) != 0)
            violation("record %lld at %lld: key reads \"%s\", expected \"%s\"", (long long)n,
                      (long long)at, shown(block + 4, key_text_size).c_str(), expected_key);
        const uint8_t* text = block + 20;
        const bool plain = std::memcmp(text, record_text, sizeof record_text) == 0;
        const bool odd =
            !plain && std::memcmp(text, record_text_swapped, sizeof record_text_swapped) == 0;
        const size_t rest = data_text_size - sizeof record_text;
        if (!plain && !odd) {
            violation(
                "record %lld at %lld: text reads \"%s\", expected \"This is data\" or "
                "\"hTis is data\"",
                (long long)n, (long long)at, shown(text, sizeof record_text).c_str());
        }
        // The text may be right and the zeros behind it not: say where.
        const uint8_t* padding = text + sizeof record_text;
        if (std::memcmp(padding, zeros, rest) != 0) {
            size_t i = 0;
            while (padding[i] == 0) ++i;
            violation("record %lld at %lld: byte %zu reads 0x%02X, expected 0 behind the text",
                      (long long)n, (long long)at, 20 + sizeof record_text + i, padding[i]);
        }
        if (odd) ++result_.odd_records;
    }

    void check_totals() {
        if (header_.node_count != result_.nodes)
            violation("index header: node_count is %d, but %lld nodes are reached from the root",
                      header_.node_count, (long long)result_.nodes);
        if (header_.record_count != result_.records)
            violation("index header: record_count is %d, but the tree holds %lld keys",
                      header_.record_count, (long long)result_.records);
        const int64_t index_length = (int64_t(header_.node_count) + 1) * index_block_size;
        if (header_.next_node_offset != index_length)
            violation("index header: next_node_offset is %d, expected %lld",
                      header_.next_node_offset, (long long)index_length);
        if (index_.length() != index_length)
            violation("index file: %lld bytes long, expected %lld", (long long)index_.length(),
                      (long long)index_length);
        const int64_t data_length = int64_t(header_.record_count) * data_record_size;
        if (header_.next_data_offset != data_length)
            violation("index header: next_data_offset is %d, expected %lld",
                      header_.next_data_offset, (long long)data_length);
        if (data_.length() != data_length)
            violation("data file: %lld bytes long, expected %lld", (long long)data_.length(),
                      (long long)data_length);
    }

    BlockReader index_, data_;
    KeyCounter keys_;
    Frame path_[max_walk_nodes];
    int depth_ = 0;
    IndexHeader header_;
    DataBaseCheck result_;
};

}  // namespace

void set_data_base_check_pace(int blocks_per_window, CheckThreads threads) {
    pace.blocks_per_window = blocks_per_window;
    pace.threads = threads;
}

DataBaseCheck check_data_base(const char* index_name, const char* data_name) {
    Checker checker(index_name, data_name);
    return checker.run(index_name, data_name);
}

int print_data_base_check(const DataBaseCheck& check, const char* index_name, const char* data_name,
                          std::FILE* out) {
    if (check.unreadable) {
        std::fprintf(out, "vexbench-check: cannot read %s\n", check.unreadable_reason.c_str());
        return 2;
    }
    std::fprintf(out, "Data base %s and %s\n", index_name, data_name);
    if (check.unfinished) {
        std::fprintf(out, "Verdict: the build did not finish (%s); build the data base again.\n",
                     check.unfinished_reason.c_str());
        return 1;
    }
    std::fprintf(out, "  nodes                                  %12lld\n", (long long)check.nodes);
    std::fprintf(out, "  records                                %12lld\n",
                 (long long)check.records);
    std::fprintf(out, "  levels                                 %12d\n", check.levels);
    std::fprintf(out, "  records updated an odd number of times %12lld\n",
                 (long long)check.odd_records);
    std::fprintf(out, "  sum of the nodes' update counts        %12lld\n",
                 (long long)check.update_sum);
    for (const auto& text : check.violations) std::fprintf(out, "  DAMAGE: %s\n", text.c_str());
    if (check.violation_count > static_cast<int64_t>(check.violations.size()))
        std::fprintf(out, "  ... and %lld more\n",
                     (long long)(check.violation_count - check.violations.size()));
    if (check.violation_count == 0) {
        std::fprintf(out, "Verdict: sound\n");
        return 0;
    }
    std::fprintf(out, "Verdict: DAMAGED (%lld %s)\n", (long long)check.violation_count,
                 check.violation_count == 1 ? "violation" : "violations");
    return 1;
}
