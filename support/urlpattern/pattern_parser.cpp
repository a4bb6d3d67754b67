/*
 * Turns one component's pattern text into a PartList. Tokens are read left to right, and plain
 * characters gather in a pending text buffer. That buffer is canonicalised with the encoding
 * callback and written as one FixedText part whenever a group begins or the input ends. A name,
 * regexp or "*" becomes a group part and may take the preceding prefix character along; "{...}"
 * gives a group its own prefix and suffix. Wildcard expressions are recognised by their text, so
 * equal spellings give the same part type.
 */
#include "support/urlpattern/pattern_parser.h"

#include "support/unicode/utf8.h"
#include "support/urlpattern/regexp_generator.h"
#include "support/urlpattern/tokenizer.h"

namespace support::urlpattern {
namespace {

constexpr std::string_view kFullWildcardRegexp = ".*";

class PatternParser {
  public:
    // options_ and encode_ are held by reference, so the parser must not outlive the arguments it
    // was built from; parse_pattern_string uses it only within its own call.
    PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
        : tokens_(std::move(tokens)),
          options_(options),
          encode_(encode),
          segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

    support::Result<PartList> run() {
        // Each pass consumes one construct. Trailing text is flushed and the End token ends the
        // loop.
        while (index_ < tokens_.size()) {
            // A Char is taken first so it can become the prefix of a group right after it, as "/"
            // is in "/:id".
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix = char_token ? char_token->value : std::string();
                // Only the options' prefix character stays with the group; any other character
                // goes back into the text before it. Example: with kPathnameOptions, "/:id" gives
                // a group with prefix "/", while "-:id" gives fixed text "-" and a group with no
                // prefix.
                if (!prefix.empty() && !is_prefix_code_point(prefix)) {
                    pending_fixed_value_ += prefix;
                    prefix.clear();
                }
                // Pending text is flushed before the group is added, so parts stay in input order.
                if (auto status = maybe_add_part_from_pending_fixed_value(); !status)
                    return fail(status.error());
                const Token* modifier_token = try_consume_modifier();
                if (auto status = add_part(prefix, name_token, regexp_or_wildcard, "", modifier_token);
                    !status) {
                    return fail(status.error());
                }
                continue;
            }
            // A Char with no group after it, or an escaped character, is literal text.
            const Token* fixed_token = char_token;
            if (!fixed_token) fixed_token = try_consume(TokenType::EscapedChar);
            if (fixed_token) {
                pending_fixed_value_ += fixed_token->value;
                continue;
            }
            // Inside braces the prefix and suffix text are taken whole, and the name, regexp or
            // "*" between them may be absent.
            if (try_consume(TokenType::Open)) {
                std::string prefix = consume_text();
                name_token = try_consume(TokenType::Name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::string suffix = consume_text();
                if (!try_consume(TokenType::Close)) return fail(unexpected_token_text("'}'"));
                const Token* modifier_token = try_consume_modifier();
                if (auto status = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier_token);
                    !status) {
                    return fail(status.error());
                }
                continue;
            }
            // Whatever is left must be the End token. Flushing first keeps the trailing text as a
            // part.
            if (auto status = maybe_add_part_from_pending_fixed_value(); !status) return fail(status.error());
            if (!try_consume(TokenType::End)) return fail(unexpected_token_text("the end of the pattern"));
        }
        return std::move(parts_);
    }

  private:
    bool is_prefix_code_point(const std::string& text) const {
        return options_.prefix != '\0' && text.size() == 1 && text[0] == options_.prefix;
    }

    const Token* try_consume(TokenType type) {
        const Token& next = tokens_[index_];
        if (next.type != type) return nullptr;
        ++index_;
        return &next;
    }

    const Token* try_consume_modifier() {
        if (const Token* token = try_consume(TokenType::OtherModifier)) return token;
        return try_consume(TokenType::Asterisk);
    }

    // A "*" is a wildcard only where no name came before it. After a name it is left to be read as
    // the modifier, as in ":id*".
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::Regexp);
        if (!name_token && !token) token = try_consume(TokenType::Asterisk);
        return token;
    }

    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* token = try_consume(TokenType::Char);
            if (!token) token = try_consume(TokenType::EscapedChar);
            if (!token) break;
            result += token->value;
        }
        return result;
    }

    std::string unexpected_token_text(const char* expected) const {
        const Token& token = tokens_[index_];
        if (token.type == TokenType::End)
            return std::string("expected ") + expected + " at the end of the pattern";
        return std::string("expected ") + expected + " at position " + std::to_string(token.index) +
               ", found \"" + token.value + "\"";
    }

    // The buffered text is canonicalised as a whole. On failure the buffer is kept and the parse
    // fails.
    support::Status maybe_add_part_from_pending_fixed_value() {
        if (pending_fixed_value_.empty()) return {};
        auto encoded = encode_(pending_fixed_value_);
        if (!encoded) return fail(std::move(encoded).error());
        pending_fixed_value_.clear();
        Part part;
        part.type = PartType::FixedText;
        part.value = std::move(*encoded);
        parts_.push_back(std::move(part));
        return {};
    }

    support::Status add_part(const std::string& prefix, const Token* name_token,
                             const Token* regexp_or_wildcard, const std::string& suffix,
                             const Token* modifier_token) {
        Modifier modifier = Modifier::None;
        if (modifier_token) {
            if (modifier_token->value == "?") {
                modifier = Modifier::Optional;
            } else if (modifier_token->value == "*") {
                modifier = Modifier::ZeroOrMore;
            } else if (modifier_token->value == "+") {
                modifier = Modifier::OneOrMore;
            }
        }
        if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
            // "{text}" without a modifier is plain text and joins the text around it.
            pending_fixed_value_ += prefix;
            return {};
        }
        if (auto status = maybe_add_part_from_pending_fixed_value(); !status) return status;
        if (!name_token && !regexp_or_wildcard) {
            // "{text}?": the modifier keeps it apart from the text around it.
            if (prefix.empty()) return {};
            auto encoded = encode_(prefix);
            if (!encoded) return fail(std::move(encoded).error());
            Part part;
            part.type = PartType::FixedText;
            part.value = std::move(*encoded);
            part.modifier = modifier;
            parts_.push_back(std::move(part));
            return {};
        }

        // With no regexp and no "*", the group is a segment wildcard.
        std::string regexp_value;
        if (!regexp_or_wildcard) {
            regexp_value = segment_wildcard_regexp_;
        } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
            regexp_value = kFullWildcardRegexp;
        } else {
            regexp_value = regexp_or_wildcard->value;
        }
        // A regular expression equal to one of the wildcards is that wildcard, so ":x", "(.*)" and "*" that
        // mean the same compile and print the same.
        PartType type = PartType::Regexp;
        if (regexp_value == segment_wildcard_regexp_) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == kFullWildcardRegexp) {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }

        // Unnamed groups are numbered 0, 1, 2 and so on in order. Example: in "(a)/:x/(b)" the
        // groups are named 0, x and 1.
        std::string name;
        if (name_token) {
            name = name_token->value;
        } else {
            name = std::to_string(next_numeric_name_++);
        }
        // A name used by any earlier part fails the whole parse.
        for (const Part& part : parts_) {
            if (part.name == name) return fail("duplicate group name \"" + name + "\"");
        }

        // The prefix and suffix are canonicalised separately from the surrounding text and from
        // each other.
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix) return fail(std::move(encoded_prefix).error());
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix) return fail(std::move(encoded_suffix).error());
        Part part;
        part.type = type;
        part.value = std::move(regexp_value);
        part.modifier = modifier;
        part.name = std::move(name);
        part.prefix = std::move(*encoded_prefix);
        part.suffix = std::move(*encoded_suffix);
        parts_.push_back(std::move(part));
        return {};
    }

    std::vector<Token> tokens_;
    const Options& options_;
    const EncodingCallback& encode_;
    std::string segment_wildcard_regexp_;
    PartList parts_;
    std::string pending_fixed_value_;
    size_t index_ = 0;
    size_t next_numeric_name_ = 0;
};

}  // namespace

// One or more characters other than the delimiter, as few as possible. With a '\0' delimiter the
// class has no members to exclude, giving "[^]+?".
std::string segment_wildcard_regexp(const Options& options) {
    std::string result = "[^";
    if (options.delimiter != '\0') result += escape_regexp_string(std::string_view(&options.delimiter, 1));
    result += "]+?";
    return result;
}

support::Result<PartList> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
    // Tokenizing is strict here. Fixed text is canonicalised by `encode` during the parse, so an
    // encoding failure is returned in the same way as a syntax error.
    auto tokens = tokenize(unicode::decode_utf8(input), TokenizePolicy::Strict);
    if (!tokens) return fail(std::move(tokens).error());
    return PatternParser(std::move(*tokens), options, encode).run();
}

}  // namespace support::urlpattern
