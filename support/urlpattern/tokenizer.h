// Splits pattern text into tokens: groups, names, regular expressions, modifiers and plain characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/result.h"

namespace support::urlpattern {

enum class TokenType {
    Open,           // "{"
    Close,          // "}"
    Regexp,         // "(...)"; the value is the text between the parentheses
    Name,           // ":name"; the value is the name
    Char,           // a character with no pattern meaning
    EscapedChar,    // "\c"; the value is c
    OtherModifier,  // "?" or "+"
    Asterisk,       // "*": a full wildcard or the zero-or-more modifier
    End,
    InvalidChar,  // only under the lenient policy: text that would be an error under the strict one
};

struct Token {
    TokenType type = TokenType::InvalidChar;
    size_t index = 0;   // position of the token's first code point in the input, in code points
    std::string value;  // UTF-8
};

// Strict fails on malformed text; lenient turns it into InvalidChar tokens, for splitting a whole URL
// pattern into its parts before each part is parsed strictly.
enum class TokenizePolicy { Strict, Lenient };

// The list always ends with one End token.
support::Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

}  // namespace support::urlpattern
