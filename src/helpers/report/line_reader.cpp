/*
 * Splits a stream of byte pieces into numbered lines and hands each one to the callback. add cuts
 * the bytes at line feeds, append gathers the pieces of the current line, and end_of_line delivers
 * it and clears the buffers for the next. finish has to follow the last add, or a last line
 * without a line feed is not delivered.
 */
#include "helpers/report/line_reader.h"

#include <utility>

LineReader::LineReader(size_t kept_tail, Take take)
    : kept_tail_(kept_tail), take_(std::move(take)) {}

void LineReader::add(std::string_view bytes) {
    if (ended_) {
        if (!data_after_end_)
            data_after_end_ = bytes.find_first_not_of(std::string_view("\x1a\r\n\t \0", 6)) !=
                              std::string_view::npos;
        return;
    }
    if (const size_t eof = bytes.find('\x1a'); eof != std::string_view::npos) {
        // The part before the mark holds no other mark, so this call goes straight to the
        // splitting loop. It must run before ended_ is set, which sends later bytes to the check
        // above.
        add(bytes.substr(0, eof));
        ended_ = true;
        end_line_ = number_ + 1;  // the line the mark stands on
        add(bytes.substr(eof + 1));
        return;
    }
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        append(piece);
        if (end == std::string_view::npos) break;
        end_of_line();
        bytes.remove_prefix(end + 1);
    }
}

void LineReader::finish() {
    // append empties line_ once a line is overlong, so the flag has to be asked as well.
    if (overlong_ || !line_.empty()) end_of_line();
}

void LineReader::append(std::string_view piece) {
    if (piece.empty()) return;
    if (!overlong_ && line_.size() + piece.size() <= longest_line) {
        line_.append(piece);
        return;
    }
    if (!overlong_) {
        overlong_ = true;
        first_ = line_.empty() ? piece.front() : line_.front();
        tail_ = line_.substr(line_.size() > kept_tail_ ? line_.size() - kept_tail_ : 0);
        line_.clear();
        line_.shrink_to_fit();
    }
    tail_.append(piece.substr(piece.size() > kept_tail_ ? piece.size() - kept_tail_ : 0));
    // With 4 bytes kept, "abcd" followed by "xy" gives "abcdxy", cut to "cdxy".
    if (tail_.size() > kept_tail_) tail_.erase(0, tail_.size() - kept_tail_);
}

void LineReader::end_of_line() {
    ReadLine read;
    read.number = ++number_;
    if (overlong_) {
        if (!tail_.empty() && tail_.back() == '\r') tail_.pop_back();
        read.overlong = true;
        read.first = first_;
        read.tail = tail_;
        take_(read);
        overlong_ = false;
        tail_.clear();
        return;
    }
    std::string_view text(line_);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (read.number == 1 && text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
    read.text = text;
    take_(read);
    line_.clear();
}
