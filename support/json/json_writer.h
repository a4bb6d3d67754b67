// Compact JSON writing: no white space, members in the order they are written.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support::json {

// Appends `text` to `out` as a JSON string literal, quotation marks included.
// The quotation mark and the backslash get a backslash in front; backspace, tab, line feed, form feed and
// carriage return become \b \t \n \f \r; the other characters below U+0020 become \u00xx (lower-case hex).
// Everything else, non-ASCII included, is copied unchanged. A byte sequence that is not UTF-8 cannot be
// represented in JSON: each maximal invalid subsequence is written as U+FFFD so the output stays valid.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string literal (see append_json_string).
std::string json_string(std::string_view text);

// Builds one JSON text. Commas and colons are placed by the writer; the caller only says what comes next.
//
//     Writer w(128);
//     w.begin_object().key("downloaded").number(n).key("total").number(t).end_object();
//     std::string payload = w.take();
//
// Misuse (a value in an object without a key, an unbalanced end) is a programming error and is checked
// with assertions only.
class Writer {
  public:
    explicit Writer(std::size_t reserve_bytes = 0);

    Writer& begin_object();
    Writer& end_object();
    // The next member's key; the member's value follows with any value call.
    Writer& key(std::string_view name);

    Writer& begin_array();
    Writer& end_array();

    Writer& string(std::string_view text);
    Writer& boolean(bool value);
    Writer& null();
    // An integer in plain decimal (a minus sign for negative values, no leading zeros).
    template <std::integral T>
    requires(!std::same_as<T, bool>) Writer& number(T value) {
        before_value();
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
        return *this;
    }
    // A value that is already JSON text, copied as it is.
    Writer& raw(std::string_view json_text);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();

    std::string out_;
    // One entry per open container: whether a value has been written in it yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

}  // namespace support::json
