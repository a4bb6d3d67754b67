/*
 * Turns a part list back into pattern text that parses again to the same parts.
 * generate_pattern_string visits each part together with its neighbours. Fixed text is escaped,
 * and wrapped in braces when it carries a modifier. Every other part is written as prefix,
 * ":name", body, suffix and modifier, inside braces whenever its own prefix or suffix or a
 * neighbour would otherwise change how it reads back. An unnamed segment wildcard takes its body
 * from segment_wildcard_regexp, so the options' delimiter decides it.
 */
#include "support/urlpattern/pattern_string.h"

#include <cstring>

#include "support/unicode/utf8.h"
#include "support/urlpattern/code_points.h"
#include "support/urlpattern/pattern_parser.h"

namespace support::urlpattern {

std::string escape_pattern_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        // strchr also finds the string's terminating NUL, so without the '\0' test every NUL byte
        // would get a backslash.
        if (c != '\0' && std::strchr("+*?:{}()\\", c)) result += '\\';
        result += c;
    }
    return result;
}

std::string generate_pattern_string(const PartList& parts, const Options& options) {
    std::string result;
    for (size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                result += escape_pattern_string(part.value);
            } else {
                // The braces make the modifier apply to the whole text rather than to its last
                // character.
                result += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
            }
            continue;
        }
        // A name that begins with a digit is not written as ":name"; such a part shows only its
        // body.
        const bool custom_name =
            !part.name.empty() && !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
        const bool prefix_is_prefix_code_point =
            options.prefix != '\0' && part.prefix.size() == 1 && part.prefix[0] == options.prefix;
        // Only a prefix that is exactly the options' prefix character can stand outside braces,
        // because parsing takes that character as a prefix on its own; any suffix needs braces.
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_prefix_code_point);

        // ":name" directly followed by text that could continue the name, or by an unnamed group, must be
        // closed off with braces to read back the same.
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
            // For example ":id" followed by fixed text "x" would read back as one name, ":idx".
            if (next->type == PartType::FixedText) {
                needs_grouping = !next->value.empty() &&
                                 is_identifier_part(unicode::decode_utf8_sequence(next->value).code_point);
            } else {
                // The next part is a group without a custom name, whose "(" would read back as the
                // body of this ":name".
                needs_grouping =
                    !next->name.empty() && is_ascii_digit(static_cast<unsigned char>(next->name[0]));
            }
        }
        // A group right after text that ends in the prefix character would otherwise take that character
        // as its prefix when read back.
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
            !previous->value.empty() && options.prefix != '\0' &&
            unicode::decode_last_utf8_sequence(previous->value).code_point ==
                static_cast<unsigned char>(options.prefix)) {
            needs_grouping = true;
        }

        if (needs_grouping) result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name) result += ":" + part.name;
        if (part.type == PartType::Regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::FullWildcard) {
            if (!custom_name &&
                (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None ||
                 needs_grouping || !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(.*)";
            }
        }
        // A suffix beginning with an identifier character gets a backslash so that it is not read
        // as part of the name.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            is_identifier_part(unicode::decode_utf8_sequence(part.suffix).code_point)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += "}";
        result += modifier_text(part.modifier);
    }
    return result;
}

}  // namespace support::urlpattern
