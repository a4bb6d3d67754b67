#include "support/glob/glob.h"

#include <string>

#include "support/unicode/utf8.h"

namespace support::glob {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;  // a byte that starts no valid UTF-8 sequence

// Decodes the code point at text[i]. Returns its length in bytes; an invalid sequence counts as one
// byte with the value kInvalid, so that every byte of the text belongs to exactly one character.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
    const unicode::Utf8Sequence sequence = unicode::decode_utf8_sequence(text.substr(i));
    if (sequence.valid) {
        out = sequence.code_point;
        return sequence.length;
    }
    out = kInvalid;
    return 1;
}

std::string error_text(std::string_view pattern, std::string_view fault, std::size_t at) {
    return "invalid glob pattern \"" + std::string(pattern) + "\": " + std::string(fault) + " at byte " +
           std::to_string(at);
}

}  // namespace

support::Result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    glob.text_ = std::string(pattern);

    auto append_literal = [&glob](std::string_view bytes) {
        if (!glob.tokens_.empty() && glob.tokens_.back().kind == Kind::literal) {
            glob.tokens_.back().size += static_cast<std::uint32_t>(bytes.size());
        } else {
            glob.tokens_.push_back(Token{Kind::literal, false,
                                         static_cast<std::uint32_t>(glob.literals_.size()),
                                         static_cast<std::uint32_t>(bytes.size())});
        }
        glob.literals_.append(bytes);
    };

    const std::size_t n = pattern.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = pattern[i];
        if (c == '*') {
            // Consecutive stars match what one star matches.
            if (glob.tokens_.empty() || glob.tokens_.back().kind != Kind::star) {
                glob.tokens_.push_back(Token{Kind::star});
            }
            ++i;
        } else if (c == '?') {
            glob.tokens_.push_back(Token{Kind::any_char});
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= n) return support::fail(error_text(pattern, "dangling escape \"\\\"", i));
            char32_t ignored;
            const std::size_t len = decode(pattern, i + 1, ignored);
            append_literal(pattern.substr(i + 1, len));
            i += 1 + len;
        } else if (c == '[') {
            const std::size_t open = i;
            std::size_t j = i + 1;
            Token token{Kind::char_class, false, static_cast<std::uint32_t>(glob.ranges_.size()), 0};
            if (j < n && (pattern[j] == '!' || pattern[j] == '^')) {
                token.negated = true;
                ++j;
            }
            // Reads one member character (escapes allowed) at j.
            auto read_member = [&](char32_t& out) -> support::Status {
                if (pattern[j] == '\\') {
                    ++j;
                    if (j >= n) return support::fail(error_text(pattern, "unclosed character class", open));
                }
                const std::size_t at = j;
                j += decode(pattern, j, out);
                if (out == kInvalid) return support::fail(error_text(pattern, "invalid UTF-8 in class", at));
                return {};
            };
            bool first = true;
            for (;;) {
                if (j >= n) return support::fail(error_text(pattern, "unclosed character class", open));
                if (pattern[j] == ']' && !first) {
                    ++j;
                    break;
                }
                first = false;
                const std::size_t member_at = j;
                char32_t low;
                if (auto status = read_member(low); !status) return support::unexpected(status.error());
                char32_t high = low;
                if (j + 1 < n && pattern[j] == '-' && pattern[j + 1] != ']') {
                    ++j;
                    if (auto status = read_member(high); !status) return support::unexpected(status.error());
                    if (high < low) {
                        return support::fail(
                            error_text(pattern, "reversed range in character class", member_at));
                    }
                }
                glob.ranges_.push_back(Range{low, high});
                ++token.size;
            }
            glob.tokens_.push_back(token);
            i = j;
        } else {
            append_literal(pattern.substr(i, 1));
            ++i;
        }
    }
    return glob;
}

bool Glob::is_literal() const {
    return tokens_.empty() || (tokens_.size() == 1 && tokens_[0].kind == Kind::literal);
}

bool Glob::class_contains(const Token& token, char32_t c) const {
    bool found = false;
    if (c != kInvalid) {
        for (std::uint32_t k = token.begin; k < token.begin + token.size; ++k) {
            if (ranges_[k].first <= c && c <= ranges_[k].last) {
                found = true;
                break;
            }
        }
    }
    return found != token.negated;
}

bool Glob::matches(std::string_view text) const {
    if (is_literal()) return text == std::string_view(literals_);

    const std::size_t count = tokens_.size();
    const std::size_t n = text.size();
    std::size_t pi = 0;  // next token
    std::size_t ti = 0;  // next byte of the text
    // The last star seen and where in the text its match currently ends. Only the last star needs
    // backtracking: whatever an earlier star took, the later one can take instead, so a failure after
    // the last star is retried with that star taking one more character, never by revisiting others.
    std::size_t star_pi = count;
    std::size_t star_ti = 0;

    for (;;) {
        if (pi < count) {
            const Token& token = tokens_[pi];
            if (token.kind == Kind::star) {
                star_pi = pi;
                star_ti = ti;
                ++pi;
                continue;
            }
            if (ti < n) {
                bool ok = false;
                std::size_t advance = 0;
                if (token.kind == Kind::literal) {
                    const std::string_view literal(literals_.data() + token.begin, token.size);
                    ok = text.substr(ti, literal.size()) == literal;
                    advance = literal.size();
                } else {
                    char32_t c;
                    advance = decode(text, ti, c);
                    ok = token.kind == Kind::any_char || class_contains(token, c);
                }
                if (ok) {
                    ti += advance;
                    ++pi;
                    continue;
                }
            }
        } else if (ti == n) {
            return true;
        }
        // Mismatch, or tokens left over at the end of the text, or text left over at the end of the tokens.
        if (star_pi == count || star_ti >= n) return false;
        char32_t ignored;
        star_ti += decode(text, star_ti, ignored);
        ti = star_ti;
        pi = star_pi + 1;
    }
}

}  // namespace support::glob
