#include "check/data_base_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "check/shared_files.h"
#include "database/data_base_files.h"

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

// Built data bases have 2 to 7 levels; a walk deeper than this is damage.
constexpr int deepest_walk = 16;
constexpr size_t window_size = 1 << 20;
constexpr char record_text[] = "This is data";
constexpr char record_text_swapped[] = "hTis is data";
constexpr uint8_t zeros[data_record_size] = {};

// The key text of the record numbers in order, "%-15ld" and a NUL, counted
// up in place: formatting two million numbers would cost more than reading
// the files.
class KeyCounter {
public:
    KeyCounter() { text_[0] = '0'; for (int i = 1; i < 15; ++i) text_[i] = ' '; }
    const char* text() const { return text_; }
    void advance() {
        int last = 14;
        while (last > 0 && text_[last] == ' ') --last;
        int i = last;
        while (i >= 0 && text_[i] == '9') text_[i--] = '0';
        if (i >= 0) {
            ++text_[i];
        } else if (last < 14) {  // 99 becomes 100: one digit more
            text_[0] = '1';
            text_[last + 1] = '0';
        }
    }

private:
    char text_[key_text_size] = {};
};

// Reads blocks at offsets through a window, so that a file read front to
// back (the index in pre-order, the data file in key order) costs one read
// per megabyte.
class BlockReader {
public:
  // A name given on the command line may be a link to the data base; what
  // it leads to must be a regular file. It is looked at before it is
  // opened (opening a device can do things of its own), and opened without
  // blocking in case it was replaced by a FIFO in between.
  explicit BlockReader(const char* name) {
      struct stat info;
      if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
          refuse(info.st_mode);
          return;
      }
      fd_ = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0) {
          error_ = errno;
          return;
      }
      if (fstat(fd_, &info) != 0) {
          error_ = errno;
          return;
      }
      if (!S_ISREG(info.st_mode)) {
          refuse(info.st_mode);
          return;
      }
      length_ = info.st_size;
      window_.resize(window_size);
  }
    ~BlockReader() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0 && error_ == 0 && refused_ == nullptr; }
    int error() const { return error_; }
    // What the file is when it is no regular file, else nullptr.
    const char* refused() const { return refused_; }
    int64_t length() const { return length_; }

    // The block's bytes inside the window, valid until the next call; nullptr
    // when the block does not lie wholly inside the file, or on a read error.
    const uint8_t* at(int64_t offset, size_t size) {
        if (offset < 0 || offset + static_cast<int64_t>(size) > length_) return nullptr;
        if (offset < start_ || offset + static_cast<int64_t>(size) > start_ + filled_) {
            start_ = offset;
            filled_ = 0;
            while (filled_ < static_cast<int64_t>(window_.size())) {
                const ssize_t n = pread(fd_, window_.data() + filled_, window_.size() - filled_, start_ + filled_);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error_ = errno;
                    return nullptr;
                }
                if (n == 0) break;
                filled_ += n;
            }
            if (offset + static_cast<int64_t>(size) > start_ + filled_) return nullptr;
        }
        return window_.data() + (offset - start_);
    }

    // The block copied out; false as for at().
    bool read(int64_t offset, void* out, size_t size) {
        const uint8_t* bytes = at(offset, size);
        if (bytes != nullptr) std::memcpy(out, bytes, size);
        return bytes != nullptr;
    }

private:
  void refuse(unsigned mode) {
      refused_ = kind_of_file(mode);
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
  }

    int fd_ = -1;
    int error_ = 0;
    const char* refused_ = nullptr;
    int64_t length_ = 0;
    std::vector<uint8_t> window_;
    int64_t start_ = 0, filled_ = 0;
};

class Checker {
public:
    Checker(const char* index_name, const char* data_name) : index_(index_name), data_(data_name) {
        std::memcpy(plain_record_ + 20, record_text, sizeof record_text);
        std::memcpy(odd_record_ + 20, record_text_swapped, sizeof record_text_swapped);
    }

    DataBaseCheck run(const char* index_name, const char* data_name) {
        if (!index_.ok()) return unreadable(index_name, index_);
        if (!data_.ok()) return unreadable(data_name, data_);
        IndexBlock block;
        if (!index_.read(0, block, sizeof block)) {
            if (!index_.ok()) return unreadable(index_name, index_);
            violation("index file: %lld bytes long, shorter than its 256-byte header", (long long)index_.length());
            return result_;
        }
        decode_header(block, header_);
        if (unfinished(index_name, data_name)) return result_;
        check_header(block);
        if (header_.root_offset != 0) walk();
        if (!index_.ok()) return unreadable(index_name, index_);
        if (!data_.ok()) return unreadable(data_name, data_);
        check_totals();
        return result_;
    }

private:
    struct Frame {
        int32_t offset;
        IndexNode node;
        int next;  // the next child pointer to follow, 0 to key_count
        int depth;
        bool key_pending;  // key next - 1 comes once its child's subtree is done
    };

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
        for (int i = 24; i < index_block_size; ++i)
            if (block[i] != 0) {
                violation("index header: reserved byte %d is %d, expected 0", i, block[i]);
                break;
            }
    }

    // Depth-first in pre-order, which is the order in which the build placed
    // the nodes: the k-th node reached must lie at 256 x k. Following only
    // pointers that lead further into the file also makes a cycle of damaged
    // pointers impossible to follow.
    void walk() {
        std::vector<Frame> stack;
        stack.reserve(deepest_walk);
        if (!enter(header_.root_offset, 0, 1, stack)) return;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // Tree order: child i's subtree, then key i.
            if (frame.key_pending) {
                key(frame, frame.next - 1);
                frame.key_pending = false;
            }
            const int keys = frame.node.key_count;
            if (frame.next > keys) {
                stack.pop_back();
                continue;
            }
            const int i = frame.next++;
            frame.key_pending = i < keys;
            const int32_t child = child_pointer(frame.node, i);
            if (child == 0) continue;
            if (stack.size() >= static_cast<size_t>(deepest_walk)) {
                violation("node at %d: child %d leads deeper than %d levels", frame.offset, i, deepest_walk);
                continue;
            }
            enter(child, frame.offset, frame.depth + 1, stack);
        }
    }

    bool enter(int32_t offset, int32_t parent, int depth, std::vector<Frame>& stack) {
        const int64_t expected = (result_.nodes + 1) * index_block_size;
        if (offset < 0 || offset % index_block_size != 0 || offset >= index_.length()) {
            violation("node at %d: child pointer %d is not a node of the index file (%lld bytes)", parent, offset,
                      (long long)index_.length());
            return false;
        }
        if (offset < expected) {
            violation("node at %d: child pointer %d leads back to a node already reached", parent, offset);
            return false;
        }
        if (offset != expected)
            violation("node at %d: expected the next node in build order at %lld", offset, (long long)expected);
        IndexBlock block;
        if (!index_.read(offset, block, sizeof block)) {
            violation("node at %d: cannot be read whole", offset);
            return false;
        }
        Frame frame{offset, IndexNode{}, 0, depth, false};
        decode_node(block, frame.node);
        result_.nodes = offset / index_block_size;  // resynchronise on the node reached
        check_node(frame, parent, block);
        if (frame.node.key_count < min_node_keys || frame.node.key_count > max_node_keys) return false;
        stack.push_back(frame);
        return true;
    }

    void check_node(const Frame& frame, int32_t parent, const IndexBlock& block) {
        const IndexNode& node = frame.node;
        const int32_t at = frame.offset;
        if (node.key_count < 5 || node.key_count > 9)
            violation("node at %d: key_count is %d, expected 5 to 9", at, node.key_count);
        if (node.parent_offset != parent)
            violation("node at %d: parent_offset is %d, expected %d", at, node.parent_offset, parent);
        if (node.reserved != 0) violation("node at %d: reserved bytes 0-1 are %d, expected 0", at, node.reserved);
        if (node.update_count < 0) violation("node at %d: update_count is %d, expected 0 or more", at, node.update_count);
        result_.update_sum += node.update_count;
        const int keys = node.key_count;
        if (keys >= 0 && keys <= 9) {
            // Past the last child pointer every byte up to the update count is zero.
            for (int byte = 8 + 24 * keys + 4; byte < 252; ++byte)
                if (block[byte] != 0) {
                    violation("node at %d: byte %d past the last key is %d, expected 0", at, byte, block[byte]);
                    break;
                }
        }
        bool has_child = false, lacks_child = false;
        for (int i = 0; i <= keys && i <= 10; ++i) (child_pointer(node, i) != 0 ? has_child : lacks_child) = true;
        if (has_child && lacks_child)
            violation("node at %d: some child pointers are 0 and some are not", at);
        if (!has_child && keys >= min_node_keys && keys <= max_node_keys) {
            if (result_.levels == 0) result_.levels = frame.depth;
            else if (frame.depth != result_.levels)
                violation("node at %d: leaf at level %d, expected level %d", at, frame.depth, result_.levels);
        }
    }

    void key(const Frame& frame, int i) {
        const NodeEntry& entry = frame.node.entries[i];
        const int64_t n = result_.records++;
        const char* expected_key = keys_.text();
        if (std::memcmp(entry.key_text, expected_key, key_text_size) != 0)
            violation("node at %d: key %d reads \"%s\", expected \"%s\" (record %lld in tree order)", frame.offset,
                      i, shown(entry.key_text, key_text_size).c_str(), expected_key, (long long)n);
        if (entry.data_offset != n * data_record_size)
            violation("node at %d: key %d points to %d, expected %lld", frame.offset, i, entry.data_offset,
                      (long long)(n * data_record_size));
        check_record(n, expected_key);
        keys_.advance();
    }

    void check_record(int64_t n, const char* expected_key) {
        const int64_t at = n * data_record_size;
        const uint8_t* block = data_.at(at, data_record_size);
        if (block == nullptr) {
            violation("record %lld at %lld: not in the data file (%lld bytes)", (long long)n, (long long)at,
                      (long long)data_.length());
            return;
        }
        // Nearly every record of a sound data base is one of the two forms a
        // load leaves, and one comparison of the whole record settles it;
        // only the others are taken apart.
        std::memcpy(plain_record_ + 4, expected_key, key_text_size);
        if (std::memcmp(block, plain_record_, data_record_size) == 0) return;
        std::memcpy(odd_record_ + 4, expected_key, key_text_size);
        if (std::memcmp(block, odd_record_, data_record_size) == 0) {
            ++result_.odd_records;
            return;
        }
        // Straight on the record's bytes: reserved 0-3, key 4-19, text 20-32, zeros after.
        if (std::memcmp(block, zeros, 4) != 0)
            violation("record %lld at %lld: reserved bytes 0-3 are not 0", (long long)n, (long long)at);
        if (std::memcmp(block + 4, expected_key, key_text_size) != 0)
            violation("record %lld at %lld: key reads \"%s\", expected \"%s\"", (long long)n, (long long)at,
                      shown(block + 4, key_text_size).c_str(), expected_key);
        const uint8_t* text = block + 20;
        const bool plain = std::memcmp(text, record_text, sizeof record_text) == 0;
        const bool odd = !plain && std::memcmp(text, record_text_swapped, sizeof record_text_swapped) == 0;
        const size_t rest = data_text_size - sizeof record_text;
        if (!plain && !odd) {
            violation("record %lld at %lld: text reads \"%s\", expected \"This is data\" or \"hTis is data\"",
                      (long long)n, (long long)at, shown(text, sizeof record_text).c_str());
        }
        // The text may be right and the zeros behind it not: say where.
        const uint8_t* padding = text + sizeof record_text;
        if (std::memcmp(padding, zeros, rest) != 0) {
            size_t i = 0;
            while (padding[i] == 0) ++i;
            violation("record %lld at %lld: byte %zu reads 0x%02X, expected 0 behind the text", (long long)n,
                      (long long)at, 20 + sizeof record_text + i, padding[i]);
        }
        if (odd) ++result_.odd_records;
    }

    void check_totals() {
        if (header_.node_count != result_.nodes)
            violation("index header: node_count is %d, but %lld nodes are reached from the root", header_.node_count,
                      (long long)result_.nodes);
        if (header_.record_count != result_.records)
            violation("index header: record_count is %d, but the tree holds %lld keys", header_.record_count,
                      (long long)result_.records);
        const int64_t index_length = (int64_t(header_.node_count) + 1) * index_block_size;
        if (header_.next_node_offset != index_length)
            violation("index header: next_node_offset is %d, expected %lld", header_.next_node_offset,
                      (long long)index_length);
        if (index_.length() != index_length)
            violation("index file: %lld bytes long, expected %lld", (long long)index_.length(), (long long)index_length);
        const int64_t data_length = int64_t(header_.record_count) * data_record_size;
        if (header_.next_data_offset != data_length)
            violation("index header: next_data_offset is %d, expected %lld", header_.next_data_offset,
                      (long long)data_length);
        if (data_.length() != data_length)
            violation("data file: %lld bytes long, expected %lld", (long long)data_.length(), (long long)data_length);
    }

    BlockReader index_, data_;
    KeyCounter keys_;
    // A record as the build writes it and with bytes 20 and 21 exchanged;
    // bytes 4-19 take the key of the record being checked.
    uint8_t plain_record_[data_record_size] = {};
    uint8_t odd_record_[data_record_size] = {};
    IndexHeader header_;
    DataBaseCheck result_;
};

}  // namespace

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
    std::fprintf(out, "  records                                %12lld\n", (long long)check.records);
    std::fprintf(out, "  levels                                 %12d\n", check.levels);
    std::fprintf(out, "  records updated an odd number of times %12lld\n", (long long)check.odd_records);
    std::fprintf(out, "  sum of the nodes' update counts        %12lld\n", (long long)check.update_sum);
    for (const auto& text : check.violations) std::fprintf(out, "  DAMAGE: %s\n", text.c_str());
    if (check.violation_count > static_cast<int64_t>(check.violations.size()))
        std::fprintf(out, "  ... and %lld more\n", (long long)(check.violation_count - check.violations.size()));
    if (check.violation_count == 0) {
        std::fprintf(out, "Verdict: sound\n");
        return 0;
    }
    std::fprintf(out, "Verdict: DAMAGED (%lld %s)\n", (long long)check.violation_count,
                 check.violation_count == 1 ? "violation" : "violations");
    return 1;
}
