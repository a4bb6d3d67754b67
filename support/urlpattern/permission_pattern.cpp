/*
 * Parses the text into its components, refuses it when it names no protocol, fills the left-out
 * parts with "*" as the declaration describes, and only then builds the UrlPattern. Each failure
 * message quotes the text and adds the parser's or the builder's own error.
 */
#include "support/urlpattern/permission_pattern.h"

#include "support/urlpattern/constructor_string_parser.h"

namespace support::urlpattern {

support::Result<UrlPattern> compile_permission_pattern(std::string_view text) {
    auto init = parse_constructor_string(text);
    if (!init) return fail("invalid permission URL pattern \"" + std::string(text) + "\": " + init.error());
    if (!init->protocol) {
        return fail("invalid permission URL pattern \"" + std::string(text) + "\": it names no protocol");
    }
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    auto pattern = UrlPattern::create(*init);
    if (!pattern)
        return fail("invalid permission URL pattern \"" + std::string(text) + "\": " + pattern.error());
    return pattern;
}

}  // namespace support::urlpattern
