/*
 * Translates a regular expression written for the "v" flag into a std::regex ECMAScript pattern
 * that runs over UTF-8 bytes. Translator decodes the source into code points and parses it by
 * recursive descent, writing output as it goes: literals become hex escapes, and every character
 * class is first evaluated into a CharSet and then written as an ASCII byte class plus whole UTF-8
 * sequences. It counts capturing groups and records the numbers of the outermost ones for the
 * matcher. Syntax errors and features it refuses both store a message in failure_ and return false
 * up the call chain, and run turns that into a failed Result.
 */
#include "support/urlpattern/regexp_translator.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <utility>

#include "support/unicode/utf8.h"
#include "support/urlpattern/code_points.h"

namespace support::urlpattern {
namespace {

// How much of the code points beyond ASCII a character class holds.
enum class NonAscii : uint8_t { None, Some, All };

// The ASCII half is exact. Beyond ASCII only None, Some or All is kept, and append_class writes
// Some the same way as All: any non-ASCII code point.
struct CharSet {
    std::bitset<128> ascii;
    NonAscii non_ascii = NonAscii::None;

    static CharSet of(char32_t c) {
        CharSet s;
        s.add(c, c);
        return s;
    }
    // Example: add('a', U+00E9) sets 'a' through 127 and marks the non-ASCII part Some, unless it
    // is already All.
    void add(char32_t first, char32_t last) {
        for (char32_t c = first; c <= last && c < 128; ++c) ascii.set(c);
        if (last >= 128) non_ascii = non_ascii == NonAscii::All ? NonAscii::All : NonAscii::Some;
    }
    void unite(const CharSet& o) {
        ascii |= o.ascii;
        // All wins over everything, then Some; None only when both are None.
        if (non_ascii == NonAscii::All || o.non_ascii == NonAscii::All) {
            non_ascii = NonAscii::All;
        } else if (non_ascii == NonAscii::Some || o.non_ascii == NonAscii::Some) {
            non_ascii = NonAscii::Some;
        }
    }
    void intersect(const CharSet& o) {
        ascii &= o.ascii;
        // None wins, then Some; so Some intersected with All gives Some.
        if (non_ascii == NonAscii::None || o.non_ascii == NonAscii::None) {
            non_ascii = NonAscii::None;
        } else if (non_ascii == NonAscii::Some || o.non_ascii == NonAscii::Some) {
            non_ascii = NonAscii::Some;
        }
    }
    void complement() {
        ascii.flip();
        // Some stays Some, since the complement of a partial set is still partial.
        if (non_ascii == NonAscii::All) {
            non_ascii = NonAscii::None;
        } else if (non_ascii == NonAscii::None) {
            non_ascii = NonAscii::All;
        }
    }
    void subtract(CharSet o) {
        // A minus B is A intersected with the complement of B; `o` is taken by value so the
        // caller's set is unchanged.
        o.complement();
        intersect(o);
    }
    // Adds the other case of every ASCII letter, as case-insensitive matching compares folded characters.
    void close_under_case() {
        for (char32_t c = 'a'; c <= 'z'; ++c) {
            // c - 32 is the upper-case letter, e.g. 'a' (97) and 'A' (65).
            if (ascii.test(c) || ascii.test(c - 32)) {
                ascii.set(c);
                ascii.set(c - 32);
            }
        }
    }
};

CharSet digit_set() {
    CharSet s;
    s.add('0', '9');
    return s;
}
CharSet word_set() {
    CharSet s;
    s.add('0', '9');
    s.add('A', 'Z');
    s.add('a', 'z');
    s.add('_', '_');
    return s;
}
CharSet space_set() {
    CharSet s;
    s.add('\t', '\r');
    s.add(' ', ' ');
    s.non_ascii = NonAscii::Some;  // U+00A0, U+FEFF, the Zs spaces, U+2028, U+2029
    return s;
}
CharSet dot_set() {
    CharSet s;
    // An empty set complemented holds every ASCII byte and All beyond ASCII; "\n" and "\r" are
    // then taken out.
    s.complement();
    s.ascii.reset('\n');
    s.ascii.reset('\r');
    s.non_ascii = NonAscii::Some;  // all but U+2028 and U+2029
    return s;
}

// Always two upper-case hex digits, e.g. '-' (0x2D) becomes "\x2D".
void append_hex_byte(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// One character outside a class: letters and digits as they are, everything else as a hex escape, so no
// character can take a meaning in std::regex's grammar; beyond ASCII its UTF-8 bytes as one unit.
void append_literal(std::string& out, char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            append_hex_byte(out, static_cast<unsigned char>(c));
        }
        return;
    }
    // Example: U+00E9 has the bytes C3 A9 and becomes "(?:\xC3\xA9)"; the group makes a following
    // quantifier repeat the whole sequence, not its last byte.
    std::string bytes;
    unicode::append_utf8(bytes, c);
    out += "(?:";
    for (char b : bytes) append_hex_byte(out, static_cast<unsigned char>(b));
    out += ")";
}

// One code point beyond ASCII, as UTF-8.
constexpr const char* kNonAsciiCodePoint =
    "[\\xC2-\\xDF][\\x80-\\xBF]|[\\xE0-\\xEF][\\x80-\\xBF]{2}|[\\xF0-\\xF4][\\x80-\\xBF]{3}";
// The same without U+2028 and U+2029 (E2 80 A8 and E2 80 A9), the line terminators "." leaves out. Written
// without a lookahead, which std::regex runs as a separate match at every position.
constexpr const char* kNonAsciiCodePointButLineTerminators =
    "[\\xC2-\\xDF][\\x80-\\xBF]|\\xE2(?:[\\x81-\\xBF][\\x80-\\xBF]|\\x80[\\x80-\\xA7\\xAA-\\xBF])|"
    "[\\xE0\\xE1\\xE3-\\xEF][\\x80-\\xBF]{2}|[\\xF0-\\xF4][\\x80-\\xBF]{3}";

// A class matches one code point: one ASCII byte from the set, or, when the class reaches beyond ASCII,
// any whole UTF-8 sequence (U+2028 and U+2029 left out of "."'s class).
void append_class(std::string& out, const CharSet& set, bool is_dot = false) {
    const bool has_ascii = set.ascii.any();
    const bool has_non_ascii = set.non_ascii != NonAscii::None;
    if (!has_ascii && !has_non_ascii) {
        // The class leaves out every byte value, so it never matches.
        out += "[^\\x00-\\x7F\\x80-\\xFF]";  // matches nothing
        return;
    }
    // The wrapper is non-capturing, so the alternation stays inside it without adding group
    // numbers, and a quantifier after it applies to the whole class.
    if (has_non_ascii) out += "(?:";
    if (has_ascii) {
        out += "[";
        // Runs of set bits become ranges: {a, b, c, x} is written "[\x61-\x63\x78]".
        for (unsigned c = 0; c < 128;) {
            if (!set.ascii.test(c)) {
                ++c;
                continue;
            }
            unsigned last = c;
            while (last + 1 < 128 && set.ascii.test(last + 1)) ++last;
            append_hex_byte(out, static_cast<unsigned char>(c));
            if (last > c) {
                out += "-";
                append_hex_byte(out, static_cast<unsigned char>(last));
            }
            c = last + 1;
        }
        out += "]";
    }
    if (has_non_ascii) {
        if (has_ascii) out += "|";
        out +=
            std::string("(?:") + (is_dot ? kNonAsciiCodePointButLineTerminators : kNonAsciiCodePoint) + "))";
    }
}

// The characters that may follow a backslash as themselves outside a class.
bool is_syntax_character(char32_t c) {
    switch (c) {
        case '^':
        case '$':
        case '\\':
        case '.':
        case '*':
        case '+':
        case '?':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '|':
            return true;
        default:
            return false;
    }
}

// Characters that a "v"-flag class refuses unescaped.
bool is_class_set_syntax_character(char32_t c) {
    switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '-':
        case '\\':
        case '|':
            return true;
        default:
            return false;
    }
}

// Characters that a "v"-flag class refuses when doubled, such as "&&" or "!!".
bool is_class_set_reserved_double_punctuator_char(char32_t c) {
    switch (c) {
        case '&':
        case '!':
        case '#':
        case '$':
        case '%':
        case '*':
        case '+':
        case ',':
        case '.':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '@':
        case '^':
        case '`':
        case '~':
            return true;
        default:
            return false;
    }
}

// Punctuators that may be escaped inside a class, such as "\-" or "\&".
bool is_class_set_reserved_punctuator(char32_t c) {
    switch (c) {
        case '&':
        case '-':
        case '!':
        case '#':
        case '%':
        case ',':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '@':
        case '`':
        case '~':
            return true;
        default:
            return false;
    }
}

// -1 marks a non-hex character; callers test for it before using the value.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// A failure with its text; the parse unwinds by returning false.
struct Failure {
    std::string text;
};

// Each parse method returns false once invalid() or unsupported() has stored the message, and
// callers pass that false straight up.
class Translator {
  public:
    Translator(std::string_view source, bool ignore_case)
        : src_(unicode::decode_utf8(source)), ignore_case_(ignore_case) {}

    support::Result<TranslatedRegexp> run() {
        if (!disjunction()) return fail(std::move(failure_.text));
        // disjunction() stops at a ")" it did not open, so input left over means an unmatched ")".
        if (pos_ < src_.size()) {
            invalid("unmatched ')'");
            return fail(std::move(failure_.text));
        }
        return std::move(result_);
    }

  private:
    bool at_end() const { return pos_ >= src_.size(); }
    // Past the end, 0 is returned, so tests for a specific character fail there.
    char32_t peek(size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : 0; }
    bool looking_at(std::u32string_view text) const { return src_.compare(pos_, text.size(), text) == 0; }
    bool eat(char32_t c) {
        if (at_end() || src_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    bool invalid(const std::string& what) {
        failure_.text = "invalid regular expression: " + what;
        return false;
    }
    bool unsupported(const std::string& what) {
        failure_.text = std::string(kUnsupportedRegexpFeature) + ": " + what;
        return false;
    }

    std::string& out() { return result_.pattern; }

    // Alternatives are copied joined by "|"; an empty alternative, as in "a|", is allowed.
    bool disjunction() {
        if (!alternative()) return false;
        while (eat('|')) {
            out() += "|";
            if (!alternative()) return false;
        }
        return true;
    }

    // Stops before "|" or ")" and leaves them to the caller.
    bool alternative() {
        while (!at_end() && peek() != '|' && peek() != ')') {
            if (!term()) return false;
        }
        return true;
    }

    bool term() {
        const char32_t c = peek();
        if (c == '^' || c == '$') {
            ++pos_;
            out() += static_cast<char>(c);
            return true;
        }
        // A word boundary outside a class; inside a class "\b" is handled by character_escape as
        // backspace.
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            out() += "\\";
            out() += static_cast<char>(peek(1));
            pos_ += 2;
            return true;
        }
        if (looking_at(U"(?=") || looking_at(U"(?!")) {
            out() += peek(2) == '=' ? "(?=" : "(?!";
            pos_ += 3;
            // No quantifier is read after a lookahead, so a following "*" reaches atom() and fails
            // with "nothing to repeat".
            return group_body();  // a lookahead takes no quantifier under the "v" flag
        }
        // Checked here, before atom(), because group() would otherwise read "(?<=" as the start of
        // a named group.
        if (looking_at(U"(?<=") || looking_at(U"(?<!")) return unsupported("lookbehind assertion");
        if (!atom()) return false;
        return quantifier();
    }

    bool group_body() {
        if (!disjunction()) return false;
        if (!eat(')')) return invalid("unterminated group");
        out() += ")";
        return true;
    }

    bool capturing_group() {
        // The number is taken before the body is read, so groups are numbered by their opening
        // parenthesis: in "(a(b))(c)" the numbers are 1, 2 and 3 and the outermost ones are 1 and
        // 3.
        const size_t number = ++result_.group_count;
        if (capture_depth_ == 0) result_.top_level_groups.push_back(number);
        out() += "(";
        ++capture_depth_;
        const bool ok = group_body();
        --capture_depth_;
        return ok;
    }

    bool atom() {
        const char32_t c = peek();
        switch (c) {
            case '(':
                return group();
            case '[': {
                ++pos_;
                CharSet set;
                if (!character_class(set)) return false;
                append_class(out(), set);
                return true;
            }
            case '.':
                ++pos_;
                append_class(out(), dot_set(), /*is_dot=*/true);
                return true;
            case '\\':
                ++pos_;
                return atom_escape();
            case '*':
            case '+':
            case '?':
                return invalid("nothing to repeat");
            case '{':
                return invalid("nothing to repeat");
            case '}':
            case ']':
                return invalid("lone quantifier bracket");
            // Any other character is a literal, e.g. "/" becomes "\x2F".
            default:
                ++pos_;
                append_literal(out(), c);
                return true;
        }
    }

    bool group() {
        if (looking_at(U"(?:")) {
            pos_ += 3;
            out() += "(?:";
            return group_body();
        }
        if (looking_at(U"(?<")) {
            pos_ += 3;
            std::string name;
            if (!group_name(name)) return false;
            if (group_names_.count(name)) return invalid("duplicate group name");
            // Stored with the number capturing_group is about to assign; the group is written as a
            // plain "(", and the map serves to refuse a repeated name.
            group_names_.emplace(name, result_.group_count + 1);
            return capturing_group();
        }
        if (looking_at(U"(?")) {
            size_t p = pos_ + 2;
            while (p < src_.size() && (src_[p] == 'i' || src_[p] == 'm' || src_[p] == 's' || src_[p] == '-'))
                ++p;
            // "(?i:a)" stops at ":" after one modifier letter and is refused as unsupported;
            // "(?x)" or a bare "(?" is invalid.
            if (p > pos_ + 2 && p < src_.size() && src_[p] == ':') return unsupported("modifiers group");
            return invalid("invalid group");
        }
        ++pos_;
        return capturing_group();
    }

    // After "<": the name and the closing ">".
    bool group_name(std::string& name) {
        bool first = true;
        while (!at_end() && peek() != '>') {
            const char32_t c = peek();
            if (c == '\\') return unsupported("escape in a group name");
            if (!(first ? is_identifier_start(c) : is_identifier_part(c)))
                return invalid("invalid group name");
            unicode::append_utf8(name, c);
            first = false;
            ++pos_;
        }
        if (name.empty() || !eat('>')) return invalid("invalid group name");
        return true;
    }

    bool quantifier() {
        const char32_t c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++pos_;
            out() += static_cast<char>(c);
        } else if (c == '{') {
            ++pos_;
            // "{,5}" fails because decimal() needs at least one digit; "{3,}" keeps its comma and
            // has no maximum.
            uint64_t min = 0, max = 0;
            if (!decimal(min)) return invalid("incomplete quantifier");
            const bool has_comma = eat(',');
            const bool has_max = has_comma && decimal(max);
            if (!eat('}')) return invalid("incomplete quantifier");
            if (has_max && max < min) return invalid("numbers out of order in quantifier");
            constexpr uint64_t kLimit = 1000;  // std::regex unrolls counted repetitions into its automaton
            if (min > kLimit || (has_max && max > kLimit)) return unsupported("repetition count above 1000");
            out() += "{" + std::to_string(min);
            if (has_comma) out() += ",";
            if (has_max) out() += std::to_string(max);
            out() += "}";
        } else {
            return true;
        }
        // A "?" after the quantifier makes it lazy and is copied unchanged.
        if (eat('?')) out() += "?";
        return true;
    }

    bool decimal(uint64_t& value) {
        const size_t start = pos_;
        value = 0;
        while (is_ascii_digit(peek())) {
            // Once the value reaches 2^40 further digits are consumed but not added; that still
            // exceeds the limit of 1000, so a huge count is refused instead of overflowing.
            if (value < (uint64_t{1} << 40)) value = value * 10 + (peek() - '0');
            ++pos_;
        }
        return pos_ > start;
    }

    bool atom_escape() {
        if (at_end()) return invalid("\\ at end of pattern");
        const char32_t c = peek();
        if ((c >= '1' && c <= '9') || c == 'k') {
            // Without back-references std::regex can run its polynomial-time matcher; with them it
            // backtracks, in time and stack that grow without bound.
            return unsupported("back-reference");
        }
        CharSet set;
        bool is_class = false;
        // \d, \s, \w and their negations become classes; anything else is read as one escaped
        // character.
        if (!class_escape(set, is_class)) return false;
        if (is_class) {
            append_class(out(), set);
        } else {
            return character_escape_literal();
        }
        return true;
    }

    // \d \D \s \S \w \W; \p and \P are refused. Leaves `is_class` false, consuming nothing, for any other
    // escape.
    bool class_escape(CharSet& set, bool& is_class) {
        const char32_t c = peek();
        is_class = true;
        switch (c) {
            case 'd':
                set = digit_set();
                break;
            case 'D':
                set = digit_set();
                set.complement();
                break;
            case 's':
                set = space_set();
                break;
            case 'S':
                set = space_set();
                set.complement();
                break;
            case 'w':
                set = word_set();
                break;
            case 'W':
                set = word_set();
                set.complement();
                break;
            case 'p':
            case 'P':
                return unsupported("Unicode property escape");
            default:
                is_class = false;
                return true;
        }
        ++pos_;
        // Applied because the class is written out as explicit byte ranges.
        if (ignore_case_) set.close_under_case();
        return true;
    }

    bool character_escape_literal() {
        char32_t value = 0;
        if (!character_escape(value, /*in_class=*/false)) return false;
        append_literal(out(), value);
        return true;
    }

    // After "\": one escaped character; `pos_` is on the character after the backslash.
    bool character_escape(char32_t& value, bool in_class) {
        const char32_t c = peek();
        // pos_ moves past the escape letter before the switch, so the cases read what follows it.
        ++pos_;
        switch (c) {
            case 'f':
                value = '\f';
                return true;
            case 'n':
                value = '\n';
                return true;
            case 'r':
                value = '\r';
                return true;
            case 't':
                value = '\t';
                return true;
            case 'v':
                value = '\v';
                return true;
            case 'c': {
                const char32_t letter = peek();
                if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
                    ++pos_;
                    // Example: 'J' (74) and 'j' (106) both give 10, a line feed.
                    value = letter % 32;
                    return true;
                }
                return invalid("invalid control escape");
            }
            case '0':
                // "\0" followed by a digit, as in "\01", is refused.
                if (is_ascii_digit(peek())) return invalid("invalid decimal escape");
                value = 0;
                return true;
            case 'x': {
                const int high = hex_value(peek()), low = hex_value(peek(1));
                if (high < 0 || low < 0) return invalid("invalid hexadecimal escape");
                pos_ += 2;
                // "\x41" gives 0x41, the letter 'A'.
                value = static_cast<char32_t>(high * 16 + low);
                return true;
            }
            case 'u':
                return unicode_escape(value);
            case 'b':
                if (in_class) {
                    value = '\b';
                    return true;
                }
                break;
            default:
                break;
        }
        // Other escapes are allowed only on syntax characters and "/": "\." is a dot, "\a" is
        // invalid.
        if (is_syntax_character(c) || c == '/') {
            value = c;
            return true;
        }
        if (in_class && is_class_set_reserved_punctuator(c)) {
            value = c;
            return true;
        }
        return invalid("invalid escape");
    }

    // After "\u": HHHH, a surrogate pair of two such escapes, or {H...}.
    bool unicode_escape(char32_t& value) {
        if (eat('{')) {
            uint32_t v = 0;
            size_t digits = 0;
            while (hex_value(peek()) >= 0) {
                v = v * 16 + static_cast<uint32_t>(hex_value(peek()));
                if (v > 0x10FFFF) return invalid("invalid Unicode escape");
                ++pos_;
                ++digits;
            }
            if (digits == 0 || !eat('}')) return invalid("invalid Unicode escape");
            value = v;
            return true;
        }
        auto four = [&](size_t at, uint32_t& v) {
            v = 0;
            for (size_t i = 0; i < 4; ++i) {
                const int h = at + i < src_.size() ? hex_value(src_[at + i]) : -1;
                if (h < 0) return false;
                v = v * 16 + static_cast<uint32_t>(h);
            }
            return true;
        };
        uint32_t lead = 0;
        if (!four(pos_, lead)) return invalid("invalid Unicode escape");
        pos_ += 4;
        uint32_t trail = 0;
        if (lead >= 0xD800 && lead <= 0xDBFF && peek() == '\\' && peek(1) == 'u' && four(pos_ + 2, trail) &&
            trail >= 0xDC00 && trail <= 0xDFFF) {
            pos_ += 6;
            value = 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
            return true;
        }
        // A lone surrogate can never occur in the text matched (it is UTF-8); it stays a character that
        // matches nothing there.
        value = lead;
        return true;
    }

    // After "[": the class, its closing "]" included, with "^" applied.
    bool character_class(CharSet& set) {
        // "^" negates only directly after "[", and is applied after the whole contents are read.
        const bool negated = eat('^');
        if (!class_contents(set)) return false;
        if (!eat(']')) return invalid("unterminated character class");
        if (negated) set.complement();
        return true;
    }

    // A class is either a union of characters, ranges and operands, or one operand followed by a
    // chain of a single operator, as in "[\w--\d]" or "[[a-z]&&[aeiou]]".
    bool class_contents(CharSet& set) {
        set = CharSet{};
        if (peek() == ']') return true;
        CharSet first;
        bool first_is_range = false;
        if (!class_set_range_or_operand(first, first_is_range)) return false;
        if (looking_at(U"&&") || looking_at(U"--")) {
            // Example: "[a-z&&b]" is refused.
            if (first_is_range) return invalid("a range cannot be an operand of && or --");
            const bool intersection = peek() == '&';
            const std::u32string_view op = intersection ? U"&&" : U"--";
            set = first;
            while (looking_at(op)) {
                pos_ += 2;
                // "&&&" is refused.
                if (intersection && peek() == '&') return invalid("invalid set operation");
                CharSet operand;
                if (!class_set_operand(operand)) return false;
                if (intersection) {
                    set.intersect(operand);
                } else {
                    set.subtract(operand);
                }
            }
            // The chain must end the class; "[a&&b--c]" stops at "--" and fails here, since the
            // operators cannot be mixed.
            if (peek() != ']') return invalid("invalid set operation");
            return true;
        }
        set = first;
        while (!at_end() && peek() != ']') {
            // An operator after a union item, as in "[ab&&c]", is refused.
            if (looking_at(U"&&") || looking_at(U"--")) return invalid("invalid set operation");
            CharSet item;
            bool is_range = false;
            if (!class_set_range_or_operand(item, is_range)) return false;
            set.unite(item);
        }
        return true;
    }

    bool class_set_range_or_operand(CharSet& set, bool& is_range) {
        is_range = false;
        if (is_nested_operand()) return class_set_operand(set);
        char32_t first = 0;
        if (!class_set_character(first)) return false;
        // A "-" followed by a second "-" starts the subtraction operator, not a range.
        if (peek() == '-' && peek(1) != '-') {
            ++pos_;
            char32_t last = 0;
            if (!class_set_character(last)) return false;
            // Compared as code points: "[z-a]" is refused.
            if (last < first) return invalid("range out of order in character class");
            set = CharSet{};
            set.add(first, last);
            if (ignore_case_) set.close_under_case();
            is_range = true;
            return true;
        }
        set = CharSet::of(first);
        if (ignore_case_) set.close_under_case();
        return true;
    }

    // "[" and the class escapes are operands of their own; \p and \P are then refused in
    // class_escape.
    bool is_nested_operand() const {
        if (peek() == '[') return true;
        if (peek() != '\\') return false;
        switch (peek(1)) {
            case 'd':
            case 'D':
            case 's':
            case 'S':
            case 'w':
            case 'W':
            case 'p':
            case 'P':
            case 'q':
                return true;
            default:
                return false;
        }
    }

    bool class_set_operand(CharSet& set) {
        if (eat('[')) return character_class(set);
        if (peek() == '\\' && peek(1) == 'q') {
            pos_ += 2;
            return class_string_disjunction(set);
        }
        // Steps past the backslash only; class_escape consumes the letter.
        if (peek() == '\\' && is_nested_operand()) {
            ++pos_;
            bool is_class = false;
            return class_escape(set, is_class);
        }
        char32_t c = 0;
        if (!class_set_character(c)) return false;
        set = CharSet::of(c);
        if (ignore_case_) set.close_under_case();
        return true;
    }

    // After "\q": "{" strings separated by "|" "}". Only strings of one character are kept.
    bool class_string_disjunction(CharSet& set) {
        if (!eat('{')) return invalid("invalid \\q escape");
        set = CharSet{};
        while (true) {
            size_t length = 0;
            char32_t c = 0;
            while (!at_end() && peek() != '|' && peek() != '}') {
                if (eat('\\')) {
                    if (!character_escape(c, /*in_class=*/true)) return false;
                } else {
                    c = peek();
                    if (is_class_set_syntax_character(c)) return invalid("invalid character in \\q{}");
                    ++pos_;
                }
                ++length;
            }
            if (length > 1) return unsupported("strings in a character class");
            if (length == 1) set.unite(CharSet::of(c));
            if (eat('}')) break;
            if (!eat('|')) return invalid("unterminated \\q{}");
        }
        if (ignore_case_) set.close_under_case();
        return true;
    }

    bool class_set_character(char32_t& value) {
        if (at_end()) return invalid("unterminated character class");
        const char32_t c = peek();
        if (c == '\\') {
            ++pos_;
            if (at_end()) return invalid("\\ at end of pattern");
            return character_escape(value, /*in_class=*/true);
        }
        if (is_class_set_syntax_character(c)) return invalid("character that must be escaped in a class");
        // A doubled reserved punctuator such as "!!" is refused; a single "!" is a plain
        // character.
        if (is_class_set_reserved_double_punctuator_char(c) && peek(1) == c) {
            return invalid("reserved double punctuator in a class");
        }
        ++pos_;
        value = c;
        return true;
    }

    // The source as code points; the output in result_ is bytes.
    std::u32string src_;
    bool ignore_case_;
    size_t pos_ = 0;
    size_t capture_depth_ = 0;
    TranslatedRegexp result_;
    std::map<std::string, size_t> group_names_;
    Failure failure_;
};

}  // namespace

// A fresh Translator per call, so no parse state is carried from one call to the next.
support::Result<TranslatedRegexp> translate_regexp(std::string_view source, bool ignore_case) {
    return Translator(source, ignore_case).run();
}

}  // namespace support::urlpattern
