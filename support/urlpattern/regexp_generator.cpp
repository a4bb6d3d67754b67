#include "support/urlpattern/regexp_generator.h"

#include <cstring>

#include "support/urlpattern/pattern_parser.h"

namespace support::urlpattern {

std::string escape_regexp_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        if (c != '\0' && std::strchr(".+*?^${}()[]|/\\", c)) result += '\\';
        result += c;
    }
    return result;
}

RegexpAndNames generate_regexp_and_names(const PartList& parts, const Options& options, bool for_std_regex) {
    RegexpAndNames out;
    std::string& result = out.regexp;
    result = "^";
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                result += escape_regexp_string(part.value);
            } else {
                result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
            }
            continue;
        }
        out.names.push_back(part.name);
        std::string regexp_value = part.value;
        Modifier modifier = part.modifier;
        if (part.type == PartType::SegmentWildcard) {
            regexp_value = segment_wildcard_regexp(options);
        } else if (part.type == PartType::FullWildcard) {
            regexp_value = ".*";
        }
        const bool bare = part.prefix.empty() && part.suffix.empty();
        if (for_std_regex && bare && part.type != PartType::Regexp) {
            const bool repeated = modifier == Modifier::ZeroOrMore || modifier == Modifier::OneOrMore;
            if (part.type == PartType::FullWildcard && modifier == Modifier::Optional) {
                regexp_value = ".+";
            } else if (part.type == PartType::FullWildcard && repeated) {
                // A repeated "*" takes what one "*" takes, and its group is the whole run either way.
                modifier = Modifier::None;
            } else if (part.type == PartType::SegmentWildcard && repeated) {
                // Repeated shortest runs up to the delimiter come to one longest run: the same text, in the
                // same order of preference, in one step instead of a nest of loops.
                regexp_value.replace(regexp_value.size() - 2, 2,
                                     modifier == Modifier::ZeroOrMore ? "*" : "+");
                modifier = Modifier::None;
            }
        }
        const bool repeats = modifier == Modifier::ZeroOrMore || modifier == Modifier::OneOrMore;
        if (bare) {
            if (!repeats) {
                result += "(" + regexp_value + ")" + modifier_text(modifier);
            } else {
                result += "((?:" + regexp_value + ")" + modifier_text(modifier) + ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (!repeats) {
            result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + modifier_text(modifier);
            continue;
        }
        // The first repetition goes without the prefix and the last without the suffix; between two
        // repetitions stand the suffix and the prefix.
        result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value +
                  "))*)" + suffix + ")";
        if (modifier == Modifier::ZeroOrMore) result += "?";
    }
    result += "$";
    return out;
}

}  // namespace support::urlpattern
