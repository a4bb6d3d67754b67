/*
 * Turns pattern text into tokens one code point at a time. Each token records the code-point
 * position where it starts and its text re-encoded as UTF-8. The run loop dispatches on the
 * current code point, while names and parenthesized regular expressions are scanned whole by their
 * own helpers. Every token goes through add, which also moves index_ to the next token's start.
 * Under the strict policy the first malformed run ends tokenizing with a message. Under the
 * lenient one it becomes an InvalidChar token and scanning goes on.
 */
#include "support/urlpattern/tokenizer.h"

#include "support/unicode/utf8.h"
#include "support/urlpattern/code_points.h"

namespace support::urlpattern {
namespace {

class Tokenizer {
  public:
    Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    support::Result<std::vector<Token>> run() {
        // Each pass starts a token at index_, and every branch must add a token or fail, because
        // only add moves index_ forward.
        while (index_ < input_.size()) {
            seek_and_next(index_);
            if (code_point_ == '*') {
                add_default(TokenType::Asterisk);
            } else if (code_point_ == '+' || code_point_ == '?') {
                add_default(TokenType::OtherModifier);
            } else if (code_point_ == '\\') {
                // A backslash as the last code point has nothing to escape; on the lenient path it
                // becomes an InvalidChar token holding just the backslash.
                if (index_ == input_.size() - 1) {
                    if (!error(next_index_, index_, "escape at the end of the pattern"))
                        return fail(error_text_);
                    continue;
                }
                // The token starts at the backslash but its value is only the escaped code point:
                // for "\:" at 0 the value is ":" and index_ becomes 2.
                const size_t escaped_index = next_index_;
                next();
                add_with_length(TokenType::EscapedChar, next_index_, escaped_index);
            } else if (code_point_ == '{') {
                add_default(TokenType::Open);
            } else if (code_point_ == '}') {
                add_default(TokenType::Close);
            } else if (code_point_ == ':') {
                if (!name()) return fail(error_text_);
            } else if (code_point_ == '(') {
                if (!regexp()) return fail(error_text_);
            } else {
                add_default(TokenType::Char);
            }
        }
        add_with_length(TokenType::End, index_, index_);
        return std::move(tokens_);
    }

  private:
    void next() {
        code_point_ = input_[next_index_];
        ++next_index_;
    }
    void seek_and_next(size_t index) {
        next_index_ = index;
        next();
    }

    void add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
        tokens_.push_back(
            Token{type, index_, unicode::encode_utf8(input_.substr(value_position, value_length))});
        index_ = next_position;
    }
    void add_with_length(TokenType type, size_t next_position, size_t value_position) {
        add(type, next_position, value_position, next_position - value_position);
    }
    void add_default(TokenType type) { add_with_length(type, next_index_, index_); }

    // Under the strict policy records the failure and returns false; otherwise adds an InvalidChar token.
    bool error(size_t next_position, size_t value_position, const char* what = "invalid pattern text") {
        // On the lenient path the InvalidChar value spans value_position up to next_position, and
        // scanning resumes at next_position; every caller passes the first code point of the
        // construct, so only that one code point is given up.
        if (policy_ == TokenizePolicy::Strict) {
            error_text_ = std::string(what) + " at position " + std::to_string(index_);
            return false;
        }
        add_with_length(TokenType::InvalidChar, next_position, value_position);
        return true;
    }

    // Reads the longest run of identifier code points after ':'; the code point that ends the run
    // is left for the main loop. For ":id/" at 0 the Name token has value "id" and index 0, and
    // scanning resumes at 3.
    bool name() {
        size_t position = next_index_;
        const size_t start = position;
        while (position < input_.size()) {
            seek_and_next(position);
            const bool first = position == start;
            if (!(first ? is_identifier_start(code_point_) : is_identifier_part(code_point_))) break;
            position = next_index_;
        }
        if (position <= start) return error(start, index_, "missing group name");
        add_with_length(TokenType::Name, position, start);
        return true;
    }

    // Scans to the ')' that balances the opening '(', counting nested parentheses and skipping
    // escapes in pairs so that "\)" never closes the group. Only ASCII is accepted, and a nested
    // '(' must be followed by '?', so the outer group is the only capturing one.
    bool regexp() {
        size_t depth = 1;
        size_t position = next_index_;
        const size_t start = position;
        while (position < input_.size()) {
            seek_and_next(position);
            if (code_point_ > 0x7F)
                return error(start, index_, "non-ASCII character in regular expression group");
            if (position == start && code_point_ == '?') {
                return error(start, index_, "regular expression group starts with '?'");
            }
            if (code_point_ == '\\') {
                if (position == input_.size() - 1) {
                    return error(start, index_, "unterminated escape in regular expression group");
                }
                next();
                if (code_point_ > 0x7F) {
                    return error(start, index_, "non-ASCII character in regular expression group");
                }
                position = next_index_;
                continue;
            }
            if (code_point_ == ')') {
                --depth;
                if (depth == 0) {
                    position = next_index_;
                    break;
                }
            } else if (code_point_ == '(') {
                ++depth;
                if (position == input_.size() - 1) {
                    return error(start, index_, "unterminated regular expression group");
                }
                // Peeks at the code point after a nested '(' and then rewinds, so that '?' is read
                // again on the next pass.
                const size_t temporary = next_index_;
                next();
                if (code_point_ != '?') {
                    return error(start, index_, "capturing group inside a regular expression group");
                }
                next_index_ = temporary;
            }
            position = next_index_;
        }
        if (depth != 0) return error(start, index_, "unterminated regular expression group");
        // position is already past the closing ')', and the minus one leaves it out: "(\d+)" at 0
        // gives start 1, position 5 and the value "\d+"; "()" gives length 0.
        const size_t length = position - start - 1;
        if (length == 0) return error(start, index_, "empty regular expression group");
        add(TokenType::Regexp, position, start, length);
        return true;
    }

    std::u32string_view input_;
    TokenizePolicy policy_;
    std::vector<Token> tokens_;
    // Start of the token being scanned, and the position reported in strict error messages.
    size_t index_ = 0;
    // One past the code point last read into code_point_.
    size_t next_index_ = 0;
    char32_t code_point_ = 0;
    std::string error_text_;
};

}  // namespace

support::Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace support::urlpattern
