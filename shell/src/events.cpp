#include "shell/events.h"

#include <glib.h>

namespace shell {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    const char* end = nullptr;
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), &end)) return false;
    for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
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
