#include "support/urlpattern/code_points.h"

#include <algorithm>

#include "support/urlpattern/identifier_tables.h"

namespace support::urlpattern {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one UTF-8 sequence at `pos`; returns the code point and advances `pos` past it, or past the maximal
// invalid subsequence (returning U+FFFD), as the Encoding Standard's decoder does.
char32_t read_one(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int needed = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
        needed = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    ++pos;
    for (int i = 0; i < needed; ++i) {
        if (pos >= s.size() || byte(pos) < lower || byte(pos) > upper) return kReplacement;
        cp = (cp << 6) | (byte(pos) & 0x3F);
        lower = 0x80;
        upper = 0xBF;
        ++pos;
    }
    return cp;
}

template <size_t N>
bool in_table(const std::array<detail::CodePointRange, N>& table, char32_t c) {
    auto it =
        std::upper_bound(table.begin(), table.end(), c,
                         [](char32_t value, const detail::CodePointRange& r) { return value < r.first; });
    if (it == table.begin()) return false;
    --it;
    return c <= it->last;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) out.push_back(read_one(bytes, pos));
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

bool is_identifier_start(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
    return in_table(detail::kIdStart, c);
}

bool is_identifier_part(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
               c == '_';
    }
    if (c == 0x200C || c == 0x200D) return true;
    return in_table(detail::kIdContinue, c);
}

char32_t first_code_point(std::string_view bytes) {
    size_t pos = 0;
    return read_one(bytes, pos);
}

char32_t last_code_point(std::string_view bytes) {
    size_t start = bytes.size() - 1;
    // Step back over at most three continuation bytes to the start of the last sequence.
    while (start > 0 && bytes.size() - start < 4 &&
           (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) {
        --start;
    }
    size_t pos = start;
    const char32_t c = read_one(bytes, pos);
    return pos == bytes.size() ? c : kReplacement;
}

}  // namespace support::urlpattern
