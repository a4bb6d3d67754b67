/*
 * Checks event names. A name is valid when it is non-empty, well-formed UTF-8, and each code point
 * is `-`, `/`, `:`, `_` or a Unicode letter or number. check_event_name turns a failure into an
 * error text that quotes the name.
 */
#include "shell/events.h"

#include <glib.h>

#include "support/unicode/utf8.h"

namespace shell {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    while (!name.empty()) {
        const support::unicode::Utf8Sequence sequence = support::unicode::decode_utf8_sequence(name);
        // For example, "app:ready" passes and "a b" fails on the space; malformed UTF-8 fails the
        // whole name.
        if (!sequence.valid) return false;
        name.remove_prefix(sequence.length);
        const char32_t c = sequence.code_point;
        if (c == '-' || c == '/' || c == ':' || c == '_') continue;
        // Letters (L*) and numbers (Nd, Nl, No), ASCII or not.
        if (!g_unichar_isalnum(c)) return false;
    }
    return true;
}

support::Status check_event_name(std::string_view name) {
    if (is_valid_event_name(name)) return {};
    return support::fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: `" +
                         std::string(name) + "`");
}

}  // namespace shell
