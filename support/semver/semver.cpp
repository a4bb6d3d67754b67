/*
 * Parses semantic version text into a Version, prints it back, and orders versions. Version::parse
 * moves one cursor through the text. read_number takes the three numbers, which must be separated
 * by dots. check_identifiers then validates the pre-release list after '-' and the build list
 * after '+', and these texts are stored exactly as written. Error texts are built with quoted()
 * and described() so that the input and any odd byte stay readable. compare_precedence and
 * operator<=> both rely on compare_identifiers, which splits dot-separated lists and passes each
 * pair to compare_identifier.
 */
#include "support/semver/semver.h"

#include <limits>

namespace support::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    // Only ASCII letters, digits and '-' count, so any byte of a non-ASCII character fails the
    // check.
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    // An empty view gives true; check_identifiers rejects empty identifiers before calling this.
    return true;
}

// Built with += rather than a literal plus a string, which GCC 12 misreads as an overlapping copy.
std::string quoted(std::string_view text) {
    std::string out;
    out += '"';
    out += text;
    out += '"';
    return out;
}

// A character for an error text: printable ASCII in quotes, any other byte in hexadecimal (a lone byte
// of a UTF-8 sequence would make the text itself invalid).
std::string described(char c) {
    // The cast comes first so that bytes above 0x7F, which are negative when char is signed,
    // compare and index as 0x80-0xFF.
    const auto byte = static_cast<unsigned char>(c);
    std::string out;
    if (byte >= 0x20 && byte < 0x7F) {
        out += '\'';
        out += c;
        out += '\'';
        return out;
    }
    constexpr char hex[] = "0123456789ABCDEF";
    out += "0x";
    // High nibble, then low nibble: for byte 0xC3, 0xC3 >> 4 is 12, giving 'C', and 0xC3 & 0xF is
    // 3, giving '3', so the text is "0xC3".
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
    return out;
}

// Reads the numeric part named `what` at text[pos]; pos moves past it.
support::Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, std::string_view what) {
    // start marks the first digit; if pos has not moved, there were no digits at all.
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    // With no digits, the message says whether the text ended or which character stood in the way.
    if (pos == start) {
        if (start == text.size()) {
            return support::fail("unexpected end of " + quoted(text) + ", expected the " + std::string(what));
        }
        return support::fail("unexpected character " + described(text[start]) + " in " + quoted(text) +
                             ", expected the " + std::string(what));
    }
    const std::string_view digits = text.substr(start, pos - start);
    // A lone "0" is allowed; "01" is rejected before any value is built.
    if (digits.size() > 1 && digits[0] == '0') {
        return support::fail("leading zero in the " + std::string(what) + " of " + quoted(text));
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // value * 10 + d must not exceed max, so value may be at most (max - d) / 10 with integer
        // division. Example: value 1844674407370955161 with d 5 is accepted and gives max exactly;
        // with d 6 it is rejected.
        if (value > (max - d) / 10) {
            return support::fail("the " + std::string(what) + " of " + quoted(text) + " is too large");
        }
        value = value * 10 + d;
    }
    return value;
}

// Checks a dot-separated identifier list; `numeric_leading_zero` rejects numeric identifiers with a
// leading zero (pre-release identifiers; build identifiers may have them).
support::Status check_identifiers(std::string_view all, std::string_view list, std::string_view what,
                                  bool numeric_leading_zero) {
    // `all` is the whole version text and is used only in messages; `list` is the part after '-'
    // or '+'.
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = list.find('.', start);
        // When no dot is left, substr with npos takes the rest of the list.
        const std::string_view id = list.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // This one test catches an empty list, a leading or trailing dot and "..", because "rc..1"
        // yields an empty second identifier.
        if (id.empty())
            return support::fail("empty identifier in the " + std::string(what) + " of " + quoted(all));
        for (char c : id) {
            if (!is_identifier_char(c)) {
                return support::fail("unexpected character " + described(c) + " in the " + std::string(what) +
                                     " of " + quoted(all));
            }
        }
        // The test applies only to purely numeric identifiers: "0" and "0a" pass, "01" fails.
        if (numeric_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return support::fail("leading zero in a numeric identifier of the " + std::string(what) + " of " +
                                 quoted(all));
        }
        // The last identifier has passed, and an empty Status means success.
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Numbers without leading zeros: the longer is the larger; equal lengths compare digit by digit.
        // Build identifiers may carry leading zeros; they are compared without them.
        while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
        while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
        // After stripping, "007" against "10" compares "7" with "10"; the shorter is the smaller,
        // so the result is less.
        if (a.size() != b.size()) return a.size() <=> b.size();
        // Digit strings of equal length order correctly as text: "19" < "23".
        return a.compare(b) <=> 0;
    }
    // In a mixed pair the numeric identifier is lower, so "2" < "alpha".
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    // Two alphanumeric identifiers compare byte by byte, so "Beta" < "alpha" because 'B' < 'a'.
    return a.compare(b) <=> 0;
}

// Compares two identifier lists one by one; the shorter is lower when all shared identifiers are equal.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t a_dot = a.find('.');
        const std::size_t b_dot = b.find('.');
        // substr(0, npos) takes the whole remainder when no dot is left.
        if (auto order = compare_identifier(a.substr(0, a_dot), b.substr(0, b_dot)); order != 0) return order;
        const bool a_more = a_dot != std::string_view::npos;
        const bool b_more = b_dot != std::string_view::npos;
        // Once either list has no identifiers left, the one with more left is greater: "rc"
        // against "rc.1" is false <=> true, which is less.
        if (!a_more || !b_more) return a_more <=> b_more;
        a.remove_prefix(a_dot + 1);
        b.remove_prefix(b_dot + 1);
    }
}

}  // namespace

support::Result<Version> Version::parse(std::string_view text) {
    // Empty text gets its own message instead of read_number's "unexpected end".
    if (text.empty()) return support::fail("empty string, expected a semantic version");
    Version version;
    std::size_t pos = 0;
    auto major = read_number(text, pos, "major version number");
    if (!major) return support::unexpected(std::move(major).error());
    version.major_ = *major;
    // The two tables pair each later field with its name, so one loop reads both ".minor" and
    // ".patch".
    const std::string_view parts[] = {"minor version number", "patch version number"};
    std::uint64_t* fields[] = {&version.minor_, &version.patch_};
    for (int k = 0; k < 2; ++k) {
        // Each later number must be preceded by a dot: "1" fails here with an unexpected end, and
        // "1-2" fails with the unexpected character '-'.
        if (pos >= text.size() || text[pos] != '.') {
            if (pos >= text.size()) {
                return support::fail("unexpected end of " + quoted(text) + ", expected \".\" and the " +
                                     std::string(parts[k]));
            }
            return support::fail("unexpected character " + described(text[pos]) + " in " + quoted(text) +
                                 ", expected \".\" and the " + std::string(parts[k]));
        }
        ++pos;
        auto number = read_number(text, pos, parts[k]);
        if (!number) return support::unexpected(std::move(number).error());
        *fields[k] = *number;
    }
    std::string_view rest = text.substr(pos);
    // After the patch number, the rest must be empty or start with '-' or '+'.
    if (!rest.empty() && rest[0] != '-' && rest[0] != '+') {
        return support::fail("unexpected character " + described(rest[0]) +
                             " after the patch version number in " + quoted(text));
    }
    // The first '+' ends the pre-release part. '+' is not an identifier character, so a second '+'
    // fails the build check.
    const std::size_t plus = rest.find('+');
    if (!rest.empty() && rest[0] == '-') {
        // Offsets are relative to rest: for "-rc.1+b", plus is 5, and substr(1, 4) gives "rc.1".
        const std::string_view pre = rest.substr(1, plus == std::string_view::npos ? plus : plus - 1);
        // true: numeric pre-release identifiers may not have leading zeros.
        if (auto status = check_identifiers(text, pre, "pre-release part", true); !status) {
            return support::unexpected(std::move(status).error());
        }
        // Texts are stored only after their check passes.
        version.pre_release_ = std::string(pre);
    }
    // No '-' is needed before '+': "1.0.0+build" has build metadata and no pre-release part.
    if (plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        if (auto status = check_identifiers(text, build, "build metadata", false); !status) {
            return support::unexpected(std::move(status).error());
        }
        version.build_ = std::string(build);
    }
    return version;
}

// The text is rebuilt from the fields. For a parsed version this gives back the input, because
// parse accepted no leading zeros, white space or prefix.
std::string Version::to_string() const {
    std::string text = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
    if (!pre_release_.empty()) text += "-" + pre_release_;
    if (!build_.empty()) text += "+" + build_;
    return text;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    // The numbers decide first, compared as numbers: 1.2.0 < 1.10.0 because 2 < 10.
    if (auto order = a.major_ <=> b.major_; order != 0) return order;
    if (auto order = a.minor_ <=> b.minor_; order != 0) return order;
    if (auto order = a.patch_ <=> b.patch_; order != 0) return order;
    const bool a_pre = !a.pre_release_.empty();
    const bool b_pre = !b.pre_release_.empty();
    // With equal numbers, a pre-release sorts below the release: 1.0.0-rc < 1.0.0.
    if (a_pre != b_pre) return a_pre ? std::strong_ordering::less : std::strong_ordering::greater;
    // When neither has a pre-release part, build metadata is ignored, so 1.0.0+a and 1.0.0+b have
    // equal precedence.
    if (!a_pre) return std::strong_ordering::equal;
    return compare_identifiers(a.pre_release_, b.pre_release_);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto order = compare_precedence(a, b); order != 0) return order;
    // Pre-release texts of equal precedence are equal texts. Build metadata: none sorts first.
    const bool a_build = !a.build_.empty();
    const bool b_build = !b.build_.empty();
    // If either side lacks build metadata, the one without it is lower, and two without it are
    // equal.
    if (!a_build || !b_build) return a_build <=> b_build;
    if (auto order = compare_identifiers(a.build_, b.build_); order != 0) return order;
    // "1" and "01" are equal numbers but different texts; keep the order total.
    return a.build_.compare(b.build_) <=> 0;
}

bool operator==(const Version& a, const Version& b) {
    // This is text equality field by field. It agrees with <=> returning equal, because <=> breaks
    // ties between numerically equal build texts such as "1" and "01" by their bytes.
    return a.major_ == b.major_ && a.minor_ == b.minor_ && a.patch_ == b.patch_ &&
           a.pre_release_ == b.pre_release_ && a.build_ == b.build_;
}

}  // namespace support::semver
