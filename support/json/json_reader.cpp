/*
 * Implements a pull reader over a byte view without copying it. Callers peek at the kind of the
 * next value, then read a scalar, skip a whole value, or step through containers with
 * begin_object/next_key and begin_array/next_element. frames_ tracks the open containers, up to
 * kMaxDepth of them. After next_key the colon stays pending and is consumed by whichever call
 * reads the value next. Errors carry a line and a column found by rescanning the input up to the
 * fault.
 */
#include "support/json/json_reader.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "support/json/value_wording.h"
#include "support/unicode/utf8.h"

namespace support::json {
namespace {

// These are the only four whitespace bytes skipped; form feed and vertical tab are not whitespace
// here.
bool is_white_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A non-hex byte gives -1, which scan_hex4 reports as an invalid escape.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_high_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Whether a decimal number too large or too small for a double (checked by the caller) is too large: its
// first significant digit stands at a positive power of ten. The text is grammatical JSON.
bool overflows(std::string_view text) {
    // The minus sign is skipped, so a negative number is judged by its magnitude alone.
    std::size_t i = text.front() == '-' ? 1 : 0;
    long long magnitude = 0;  // the power of ten just above the first significant digit
    bool found = false;
    long long integer_digits = 0;
    // In the integer part, magnitude ends up as the count of digits from the first nonzero one on.
    // "00123" gives -2 at the 1 and then +5, so 3: the 1 stands just below 10^3.
    for (; i < text.size() && is_digit(text[i]); ++i, ++integer_digits) {
        if (!found && text[i] != '0') {
            found = true;
            magnitude = -integer_digits;
        }
    }
    if (found) magnitude += integer_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // In the fraction, a first nonzero digit at place p (0 right after the point) gives -p.
        // "0.001" gives -2, as its 1 stands at 10^-3, just below 10^-2.
        for (long long place = 0; i < text.size() && is_digit(text[i]); ++i, ++place) {
            if (!found && text[i] != '0') {
                found = true;
                magnitude = -place;
            }
        }
    }
    // All digits are zero, so the value is zero and cannot be too large.
    if (!found) return false;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        // The text is grammatical, so a sign or a digit always follows the e.
        const bool negative = text[i] == '-';
        if (text[i] == '+' || text[i] == '-') ++i;
        for (; i < text.size(); ++i) {
            // The exponent stops growing near a billion, so a huge exponent cannot overflow long
            // long; only the sign of the sum below matters.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // A positive sum puts the first digit at 10^0 or above, so an out-of-range result is too
    // large; otherwise it is too small. "1e400" gives 1 + 400 = 401, too large; "1e-400" gives 1 -
    // 400 = -399, too small.
    return magnitude + exponent > 0;
}

}  // namespace

std::string ReadError::to_string() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Reader::Reader(std::string_view bytes) : bytes_(bytes) {}

// The span's bytes are viewed as chars without a copy, so they must outlive the reader.
Reader::Reader(std::span<const std::uint8_t> bytes)
    : bytes_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

ReadError Reader::error_at(std::string description, std::size_t index) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (bytes_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return ReadError{std::move(description), line, index - line_start};
}

ReadError Reader::error_at_byte(std::string description) const {
    // Clamping keeps a fault at the end of input from counting past the buffer.
    return error_at(std::move(description), std::min(pos_ + 1, bytes_.size()));
}

ReadError Reader::error(std::string description) const { return error_at(std::move(description), pos_); }

void Reader::skip_white_space() {
    while (!at_end() && is_white_space(byte())) ++pos_;
}

// This serves skip_value right after a key and, through take_pending_colon, the first value read
// after next_key.
ReadResult<void> Reader::expect_colon() {
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing an object"));
    if (byte() != ':') return support::unexpected(error_at_byte("expected `:`"));
    ++pos_;
    return {};
}

// Every value read starts here, so the colon is consumed exactly once, and a fault in it surfaces
// from the call that reads the value.
ReadResult<void> Reader::take_pending_colon() {
    if (!colon_pending_) return {};
    colon_pending_ = false;
    return expect_colon();
}

ReadResult<unsigned char> Reader::peek_value_start() {
    if (auto colon = take_pending_colon(); !colon) return support::unexpected(std::move(colon).error());
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a value"));
    return byte();
}

// Only the first byte decides the kind: the value itself is not checked, and pos_ stays on that
// byte. A following read peeks the same byte again, and the pending colon is already taken.
ReadResult<ValueKind> Reader::peek() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    switch (*start) {
        case 'n':
            return ValueKind::null;
        case 't':
        case 'f':
            return ValueKind::boolean;
        case '"':
            return ValueKind::string;
        case '[':
            return ValueKind::array;
        case '{':
            return ValueKind::object;
        default:
            if (*start == '-' || is_digit(*start)) return ValueKind::number;
            return support::unexpected(error_at_byte("expected value"));
    }
}

// pos_ must stand on the word's first letter. "trux" fails at x with expected ident; "tru" at the
// end of input fails with EOF.
ReadResult<void> Reader::scan_literal(std::string_view word) {
    for (char expected : word) {
        if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a value"));
        if (bytes_[pos_] != expected) return support::unexpected(error_at_byte("expected ident"));
        ++pos_;
    }
    return {};
}

ReadResult<std::uint32_t> Reader::scan_hex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a string"));
        const int digit = hex_value(byte());
        if (digit < 0) return support::unexpected(error_at_byte("invalid escape"));
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++pos_;
    }
    return value;
}

// With `decoded` null the string is only checked, as for keys and values being skipped. Runs of
// plain ASCII are copied in one append; a quote, backslash, control byte or non-ASCII byte ends
// the run.
ReadResult<void> Reader::scan_string(std::string* decoded) {
    assert(!at_end() && byte() == '"');
    ++pos_;
    for (;;) {
        const std::size_t run_start = pos_;
        while (!at_end()) {
            const unsigned char c = byte();
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        if (decoded) decoded->append(bytes_.substr(run_start, pos_ - run_start));
        if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a string"));

        const unsigned char c = byte();
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c < 0x20) {
            return support::unexpected(
                error_at_byte("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c >= 0x80) {
            const unicode::Utf8Sequence sequence = unicode::decode_utf8_sequence(bytes_.substr(pos_));
            if (!sequence.valid) {
                // The fault is the lead byte itself, or the byte that broke the sequence (none: cut short).
                const bool bad_lead = c < 0xC2 || c > 0xF4;
                if (!bad_lead) pos_ += sequence.length;
                // A sequence cut off by the end of input is reported as EOF rather than as an
                // invalid code point.
                if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a string"));
                return support::unexpected(error_at_byte("invalid unicode code point"));
            }
            if (decoded) decoded->append(bytes_.substr(pos_, sequence.length));
            pos_ += sequence.length;
            continue;
        }

        // A backslash.
        ++pos_;
        if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a string"));
        const unsigned char escape = byte();
        ++pos_;
        char simple = 0;
        switch (escape) {
            case '"':
                simple = '"';
                break;
            case '\\':
                simple = '\\';
                break;
            case '/':
                simple = '/';
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u':
                break;
            default:
                // Stepping back makes the error point at the escape letter itself, such as the x
                // of \x.
                --pos_;
                return support::unexpected(error_at_byte("invalid escape"));
        }
        if (escape != 'u') {
            if (decoded) decoded->push_back(simple);
            continue;
        }
        auto unit = scan_hex4();
        if (!unit) return support::unexpected(std::move(unit).error());
        std::uint32_t code_point = *unit;
        if (!decoded) continue;  // a skipped string: the escape's grammar is all that counts
        // error rather than error_at_byte is used here, so the column falls on the last hex digit
        // of the escape.
        if (is_low_surrogate(code_point)) return support::unexpected(error("invalid unicode code point"));
        if (is_high_surrogate(code_point)) {
            // Only a low surrogate written as the very next escape completes the character.
            if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a string"));
            if (byte() != '\\') return support::unexpected(error_at_byte("invalid unicode code point"));
            ++pos_;
            if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a string"));
            if (byte() != 'u') return support::unexpected(error_at_byte("invalid unicode code point"));
            ++pos_;
            auto low = scan_hex4();
            if (!low) return support::unexpected(std::move(low).error());
            if (!is_low_surrogate(*low)) return support::unexpected(error("invalid unicode code point"));
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
        }
        unicode::append_utf8(*decoded, code_point);
    }
}

ReadResult<Number> Reader::scan_number(bool convert) {
    const std::size_t start = pos_;
    const bool negative = byte() == '-';
    if (negative) ++pos_;
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a value"));

    // significand collects the integer digits while they fit in 64 bits. Once one does not,
    // too_long stays set, and the remaining digits are only scanned, for the number to be
    // converted as a double.
    std::uint64_t significand = 0;
    bool too_long = false;
    if (byte() == '0') {
        ++pos_;
        // Only one leading zero.
        if (!at_end() && is_digit(byte())) return support::unexpected(error_at_byte("invalid number"));
    } else if (is_digit(byte())) {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        for (; !at_end() && is_digit(byte()); ++pos_) {
            const unsigned digit = byte() - '0';
            // This tests significand * 10 + digit > max without overflowing: with whole numbers it
            // holds exactly when significand > (max - digit) / 10.
            if (significand > (kMax - digit) / 10) {
                too_long = true;
            } else if (!too_long) {
                significand = significand * 10 + digit;
            }
        }
    } else {
        return support::unexpected(error_at_byte("invalid number"));
    }

    bool fraction_or_exponent = false;
    auto digits_after = [&]() -> ReadResult<void> {
        if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a value"));
        if (!is_digit(byte())) return support::unexpected(error_at_byte("invalid number"));
        while (!at_end() && is_digit(byte())) ++pos_;
        return {};
    };
    if (!at_end() && byte() == '.') {
        ++pos_;
        if (auto digits = digits_after(); !digits) return support::unexpected(std::move(digits).error());
        fraction_or_exponent = true;
    }
    if (!at_end() && (byte() == 'e' || byte() == 'E')) {
        ++pos_;
        if (!at_end() && (byte() == '+' || byte() == '-')) ++pos_;
        if (auto digits = digits_after(); !digits) return support::unexpected(std::move(digits).error());
        fraction_or_exponent = true;
    }
    // A skipped number only needs its grammar checked; the zero returned goes unused.
    if (!convert) return Number{std::uint64_t{0}};

    // Plain integers keep their exact value: positives as unsigned, negatives as signed down to
    // -2^63. -9223372036854775808 fits, while -9223372036854775809 falls through to a double.
    if (!fraction_or_exponent && !too_long) {
        if (!negative) return Number{significand};
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // -0 is kept as a double so that its sign survives.
        if (significand == 0) return Number{-0.0};
        if (significand == kMinMagnitude) return Number{std::numeric_limits<std::int64_t>::min()};
        if (significand < kMinMagnitude) return Number{-static_cast<std::int64_t>(significand)};
    }

    const std::string_view text = bytes_.substr(start, pos_ - start);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out of range both for overflow and for underflow, and overflows tells
    // which. An underflow becomes a zero with the number's sign: "1e-400" gives 0.0 and "-1e-400"
    // gives -0.0.
    if (ec == std::errc::result_out_of_range) {
        if (overflows(text)) return support::unexpected(error("number out of range"));
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return support::unexpected(error("number out of range"));
    }
    return Number{value};
}

ReadResult<std::string> Reader::read_string() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    // A value of another kind is read in full by invalid_type, so the error words the value found:
    // reading 5 as a string consumes the 5 and fails naming it.
    if (*start != '"') return support::unexpected(invalid_type("a string"));
    std::string text;
    if (auto scanned = scan_string(&text); !scanned) return support::unexpected(std::move(scanned).error());
    return text;
}

ReadResult<bool> Reader::read_bool() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    if (*start != 't' && *start != 'f') return support::unexpected(invalid_type("a boolean"));
    const bool value = *start == 't';
    // The first letter picks the literal, so "fals" fails as expected ident, and a cut-off "tru"
    // fails as EOF.
    if (auto scanned = scan_literal(value ? "true" : "false"); !scanned) {
        return support::unexpected(std::move(scanned).error());
    }
    return value;
}

ReadResult<void> Reader::read_null() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    if (*start != 'n') return support::unexpected(invalid_type("null"));
    return scan_literal("null");
}

ReadResult<Number> Reader::read_number() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    if (*start != '-' && !is_digit(*start)) return support::unexpected(invalid_type("a number"));
    return scan_number(true);
}

// The value is consumed only when it is null. Otherwise pos_ stays on it, with the pending colon
// already taken, so the caller can read it as another kind.
ReadResult<bool> Reader::take_null() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    if (*start != 'n') return false;
    if (auto scanned = scan_literal("null"); !scanned) return support::unexpected(std::move(scanned).error());
    return true;
}

// A scalar found in place of the expected kind is consumed, so a fault inside it is reported
// instead of the type error. Containers are named by their opening byte and left unread. The
// error's position is just past the scalar or, for a container, before its opening byte.
ReadError Reader::invalid_type(std::string_view expected) {
    auto start = peek_value_start();
    if (!start) return std::move(start).error();
    std::string found;
    switch (*start) {
        case 'n':
            if (auto scanned = scan_literal("null"); !scanned) return std::move(scanned).error();
            found = word_null();
            break;
        case 't':
        case 'f': {
            const bool value = *start == 't';
            if (auto scanned = scan_literal(value ? "true" : "false"); !scanned)
                return std::move(scanned).error();
            found = word_bool(value);
            break;
        }
        case '"': {
            std::string text;
            if (auto scanned = scan_string(&text); !scanned) return std::move(scanned).error();
            found = word_string(text);
            break;
        }
        case '[':
            found = word_sequence();
            break;
        case '{':
            found = word_map();
            break;
        default: {
            if (*start != '-' && !is_digit(*start)) return error_at_byte("expected value");
            auto number = scan_number(true);
            if (!number) return std::move(number).error();
            found = word_number(*number);
        }
    }
    return error(invalid_type_description(found, expected));
}

// Returns true with pos_ on a key's opening quote, or false after consuming the closing brace.
// Clearing `first` at the first member makes each later member need a comma, so `{"a":1,}` fails
// with trailing comma at the brace.
ReadResult<bool> Reader::object_step(bool& first) {
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing an object"));
    if (byte() == '}') {
        ++pos_;
        return false;
    }
    if (first) {
        first = false;
        if (byte() != '"') return support::unexpected(error_at_byte("key must be a string"));
        return true;
    }
    if (byte() != ',') return support::unexpected(error_at_byte("expected `,` or `}`"));
    ++pos_;
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a value"));
    if (byte() == '"') return true;
    if (byte() == '}') return support::unexpected(error_at_byte("trailing comma"));
    return support::unexpected(error_at_byte("key must be a string"));
}

// Works as object_step does for arrays, except that an element is not looked at here; the next
// value read reports a bad one.
ReadResult<bool> Reader::array_step(bool& first) {
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a list"));
    if (byte() == ']') {
        ++pos_;
        return false;
    }
    if (first) {
        first = false;
        return true;
    }
    if (byte() != ',') return support::unexpected(error_at_byte("expected `,` or `]`"));
    ++pos_;
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a value"));
    if (byte() == ']') return support::unexpected(error_at_byte("trailing comma"));
    return true;
}

// Skips one whole value without recursion. Each opened container pushes a bit, and the inner loop
// walks commas, keys and closing brackets until a new value starts or the outermost container
// closes. kMaxDepth is not checked here, and frames_ is left untouched.
ReadResult<void> Reader::skip_value() {
    // One bit per open container (object or not); only the innermost one can still be at its first member.
    std::vector<bool> open_objects;
    bool first = false;
    for (;;) {
        auto start = peek_value_start();
        if (!start) return support::unexpected(std::move(start).error());
        ReadResult<void> scanned;
        switch (*start) {
            case 'n':
                scanned = scan_literal("null");
                break;
            case 't':
                scanned = scan_literal("true");
                break;
            case 'f':
                scanned = scan_literal("false");
                break;
            case '"':
                scanned = scan_string(nullptr);
                break;
            case '[':
            case '{':
                ++pos_;
                open_objects.push_back(*start == '{');
                first = true;
                break;
            default:
                if (*start != '-' && !is_digit(*start))
                    return support::unexpected(error_at_byte("expected value"));
                if (auto number = scan_number(false); !number)
                    return support::unexpected(std::move(number).error());
        }
        // A container scans nothing, so its default success leads straight to finding its first
        // member.
        if (!scanned) return scanned;

        // Find the next value to skip, closing the containers that end here.
        for (;;) {
            // With nothing open, the value just skipped was the whole value, and pos_ stands right
            // after it.
            if (open_objects.empty()) return {};
            if (open_objects.back()) {
                auto member = object_step(first);
                if (!member) return support::unexpected(std::move(member).error());
                if (*member) {
                    if (auto key = scan_string(nullptr); !key) return key;
                    if (auto colon = expect_colon(); !colon) return colon;
                    break;
                }
            } else {
                auto element = array_step(first);
                if (!element) return support::unexpected(std::move(element).error());
                if (*element) break;
            }
            // The innermost container has closed; its parent already had this member, so `first`
            // is false.
            open_objects.pop_back();
            first = false;
        }
    }
}

ReadResult<void> Reader::begin_object() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    if (*start != '{') return support::unexpected(invalid_type("a map"));
    // At most kMaxDepth containers are open at once. Opening one more fails with pos_ still on the
    // brace, and the column names that brace.
    if (frames_.size() >= kMaxDepth) return support::unexpected(error_at_byte("recursion limit exceeded"));
    ++pos_;
    frames_.push_back({true, true});
    return {};
}

ReadResult<std::optional<std::string>> Reader::next_key() {
    assert(!frames_.empty() && frames_.back().object && !colon_pending_);
    auto member = object_step(frames_.back().first);
    if (!member) return support::unexpected(std::move(member).error());
    if (!*member) {
        frames_.pop_back();
        return std::optional<std::string>{};
    }
    std::string key;
    if (auto scanned = scan_string(&key); !scanned) return support::unexpected(std::move(scanned).error());
    // The colon after the key is left for the next value read (see take_pending_colon).
    colon_pending_ = true;
    return std::optional<std::string>(std::move(key));
}

ReadResult<void> Reader::begin_array() {
    auto start = peek_value_start();
    if (!start) return support::unexpected(std::move(start).error());
    if (*start != '[') return support::unexpected(invalid_type("a sequence"));
    if (frames_.size() >= kMaxDepth) return support::unexpected(error_at_byte("recursion limit exceeded"));
    ++pos_;
    frames_.push_back({false, true});
    return {};
}

ReadResult<bool> Reader::next_element() {
    assert(!frames_.empty() && !frames_.back().object);
    auto element = array_step(frames_.back().first);
    if (!element) return support::unexpected(std::move(element).error());
    // The frame is dropped once the closing bracket is consumed, which keeps frames_ in step with
    // the input.
    if (!*element) frames_.pop_back();
    return *element;
}

// Closes an array whose remaining elements the caller does not want. Only `]` is accepted: a
// further element gives trailing characters, and a comma followed by `]` gives trailing comma.
ReadResult<void> Reader::end_array() {
    assert(!frames_.empty() && !frames_.back().object);
    skip_white_space();
    if (at_end()) return support::unexpected(error_at_byte("EOF while parsing a list"));
    if (byte() == ']') {
        ++pos_;
        frames_.pop_back();
        return {};
    }
    if (byte() == ',') {
        ++pos_;
        skip_white_space();
        if (!at_end() && byte() == ']') return support::unexpected(error_at_byte("trailing comma"));
    }
    return support::unexpected(error_at_byte("trailing characters"));
}

// Only whitespace may follow the top-level value.
ReadResult<void> Reader::finish() {
    skip_white_space();
    if (!at_end()) return support::unexpected(error_at_byte("trailing characters"));
    return {};
}

}  // namespace support::json
