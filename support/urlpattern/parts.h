// The parsed form of one component's pattern: a list of parts, and the options that shaped the parse.
#pragma once

#include <string>
#include <vector>

namespace support::urlpattern {

enum class PartType {
    FixedText,        // literal text
    Regexp,           // a group with its own regular expression
    SegmentWildcard,  // a group that matches up to the next delimiter (":name")
    FullWildcard,     // a group that matches anything ("*")
};

enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    std::string value;  // the text of FixedText, the regular expression of Regexp, empty otherwise
    Modifier modifier = Modifier::None;
    std::string name;    // the group's name; a number for unnamed groups
    std::string prefix;  // fixed text inside the group, before it
    std::string suffix;  // fixed text inside the group, after it

    friend bool operator==(const Part&, const Part&) = default;
};

using PartList = std::vector<Part>;

// How a component's pattern is parsed and compiled. The delimiter ends a segment wildcard ("." in hosts,
// "/" in paths); the prefix is the character that an optional or repeated group takes along ("/" in paths).
// '\0' stands for none.
struct Options {
    char delimiter = '\0';
    char prefix = '\0';
    bool ignore_case = false;
};

inline constexpr Options kDefaultOptions{};
inline constexpr Options kHostnameOptions{'.', '\0', false};
inline constexpr Options kPathnameOptions{'/', '/', false};

// "?", "*", "+" or "".
const char* modifier_text(Modifier modifier);

}  // namespace support::urlpattern
