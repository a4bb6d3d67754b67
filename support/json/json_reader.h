// A strict pull reader of JSON (RFC 8259) over bytes.
//
// The input must be UTF-8: every string is validated, also in values that are only skipped. White space is
// space, tab, line feed and carriage return; a byte-order mark is not white space. Every operation first
// skips white space. An operation that fails leaves the reader in an unspecified state: the first error ends
// a reading.
//
// Objects and arrays are walked with begin_*/next_*:
//
//     if (auto s = reader.begin_object(); !s) return s.error();
//     for (;;) {
//         auto key = reader.next_key();          // reads the key; the colon is taken by the value's read
//         if (!key) return key.error();
//         if (!*key) break;                      // the closing brace has been consumed
//         ... read or skip_value() the member's value ...
//     }
//
//     begin_array(); while (next_element() == true) { read one element }   // false: `]` consumed
//     begin_array(); read a fixed number of elements, each after next_element(); then end_array()
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json/read_error.h"

namespace support::json {

enum class ValueKind { null, boolean, number, string, array, object };

// A JSON number as read: a non-negative integer that fits 64 bits, a negative one that fits 64 bits,
// or anything else as a double (fractions, exponents, -0 and integers too large for the two above).
struct Number {
    std::variant<std::uint64_t, std::int64_t, double> value;
};

class Reader {
  public:
    // Containers nested deeper than this in begin_object/begin_array give "recursion limit exceeded".
    // skip_value has no such limit: it walks nested values without recursion.
    static constexpr std::size_t kMaxDepth = 128;

    // The reader keeps a view of the bytes: they must outlive it.
    explicit Reader(std::string_view bytes);
    explicit Reader(const char* text) : Reader(std::string_view(text)) {}
    explicit Reader(std::span<const std::uint8_t> bytes);
    explicit Reader(std::string&& bytes) = delete;

    // The kind of the next value, consuming nothing of it. Fails at the end of the input
    // ("EOF while parsing a value") or on a byte that starts no value ("expected value").
    ReadResult<ValueKind> peek();

    // Each read_* reads one value of its kind; any other value gives "invalid type: {found}, expected {}"
    // ("a string", "a boolean", "null", "a number").
    // Escapes are resolved; a surrogate pair becomes its one character; a lone surrogate is an error.
    ReadResult<std::string> read_string();
    ReadResult<bool> read_bool();
    ReadResult<void> read_null();
    ReadResult<Number> read_number();
    // Consumes a null if one comes next (true); otherwise consumes nothing (false).
    ReadResult<bool> take_null();
    // Skips one well-formed value of any kind, nested to any depth. Escapes of lone surrogates are
    // accepted inside skipped strings (the grammar allows them); invalid UTF-8 is not.
    ReadResult<void> skip_value();

    ReadResult<void> begin_object();
    // The next member's key, or nothing when the object closes (its brace is then consumed).
    ReadResult<std::optional<std::string>> next_key();

    ReadResult<void> begin_array();
    // True when another element follows (its comma consumed); false when the array closes (its bracket is
    // then consumed).
    ReadResult<bool> next_element();
    // The array must close now: a further element gives "trailing characters", a comma before the closing
    // bracket "trailing comma".
    ReadResult<void> end_array();

    // Only white space may remain: anything else gives "trailing characters".
    ReadResult<void> finish();

    // Reads the next value only to word it, and returns "invalid type: {found}, expected {expected}" (or the
    // syntax error met while reading it). Found is worded: null, boolean `true`, integer `1`, integer `-1`,
    // floating point `1.5`, string "text", sequence, map.
    ReadError invalid_type(std::string_view expected);

    // An error with `description` at the position of the last byte consumed; for faults found above the
    // syntax (a missing or repeated field, a wrong length).
    ReadError error(std::string description) const;

  private:
    struct Frame {
        bool object;
        // No member or element has been reached yet.
        bool first;
    };

    bool at_end() const { return pos_ >= bytes_.size(); }
    unsigned char byte() const { return static_cast<unsigned char>(bytes_[pos_]); }
    void skip_white_space();
    ReadResult<void> take_pending_colon();
    ReadResult<void> expect_colon();
    // Takes a pending colon, skips white space and returns the first byte of the next value.
    ReadResult<unsigned char> peek_value_start();
    // `index` counts the bytes before the position: the error is reported at the byte before it.
    ReadError error_at(std::string description, std::size_t index) const;
    // An error at the byte the reader stands on (or at the end of the input).
    ReadError error_at_byte(std::string description) const;

    ReadResult<void> scan_literal(std::string_view word);
    // Scans the string at the reader's quotation mark, appending its decoded text to `decoded`; with no
    // `decoded` only checks it, and lets escapes of lone surrogates pass.
    ReadResult<void> scan_string(std::string* decoded);
    ReadResult<std::uint32_t> scan_hex4();
    // With `convert` false only checks the grammar (no range check); the number returned is then 0.
    ReadResult<Number> scan_number(bool convert);
    // Moves to the next member (true, the reader on its key's quotation mark) or past the closing brace
    // (false); `first` tells and is updated whether a member has been passed in this object.
    ReadResult<bool> object_step(bool& first);
    ReadResult<bool> array_step(bool& first);

    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
    bool colon_pending_ = false;
};

}  // namespace support::json
