// Wildcard patterns over labels and URLs ("main", "https://*", "plugin:*|title").
//
//   *       any run of characters, "/" included, possibly empty
//   ?       exactly one character (one UTF-8 code point)
//   [...]   one character from a class: single characters and ranges ("[a-z0-9_]");
//           "[!...]" or "[^...]" negates; a "]" right after the opening (and the negation) is literal,
//           as is a "-" first or last
//   \x      the character x itself, also inside a class
//
// Matching is case-sensitive and covers the whole text. It is iterative and never allocates; a run of
// stars backtracks only to the last one, so time is bounded by pattern length times text length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/result.h"

namespace support::glob {

class Glob {
  public:
    // Fails with a text naming the pattern and the fault (unclosed class, reversed range, trailing "\").
    static support::Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;

    // The pattern as it was written.
    const std::string& text() const { return text_; }

    // True when the pattern has no wildcard and so matches exactly one text.
    bool is_literal() const;

    friend bool operator==(const Glob& a, const Glob& b) { return a.text_ == b.text_; }

  private:
    enum class Kind : std::uint8_t { literal, any_char, char_class, star };

    struct Token {
        Kind kind;
        bool negated = false;     // char_class only
        std::uint32_t begin = 0;  // literal: offset in literals_; char_class: first range in ranges_
        std::uint32_t size = 0;   // literal: byte count; char_class: range count
    };

    struct Range {
        char32_t first;
        char32_t last;
    };

    Glob() = default;
    bool class_contains(const Token& token, char32_t c) const;

    std::string text_;
    std::string literals_;
    std::vector<Range> ranges_;
    std::vector<Token> tokens_;
};

}  // namespace support::glob
