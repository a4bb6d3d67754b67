/*
 * Decides which code points may start or continue a group name. ASCII is checked by fixed rules,
 * and every other code point by a binary search of the sorted range tables.
 */
#include "support/urlpattern/code_points.h"

#include <algorithm>

#include "support/urlpattern/identifier_tables.h"

namespace support::urlpattern {
namespace {

template <size_t N>
bool in_table(const std::array<detail::CodePointRange, N>& table, char32_t c) {
    // upper_bound finds the first range that starts after c, so only the range just before it can
    // hold c. Example: with ranges {10–20} and {30–40} and c = 35, the search lands past {30–40},
    // steps back to it, and 35 ≤ 40 holds.
    auto it =
        std::upper_bound(table.begin(), table.end(), c,
                         [](char32_t value, const detail::CodePointRange& r) { return value < r.first; });
    if (it == table.begin()) return false;
    --it;
    return c <= it->last;
}

}  // namespace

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

}  // namespace support::urlpattern
