/*
 * Splits one pattern string into the parts of a UrlPatternInit with a state machine over the
 * tokens. The run loop walks the tokens, and each state looks for the separator that ends its
 * part. change_state then cuts the text from component_start_ to the current token into that
 * part's slot. rewind goes back to the start of the current part when a later token shows what it
 * was: a ":" turns the start into a protocol, and an "@" turns the authority into a username.
 * Tokens inside "{...}" are skipped, so their separators stay in the group.
 */
#include "support/urlpattern/constructor_string_parser.h"

#include "support/unicode/utf8.h"
#include "support/urlpattern/canonicalize.h"
#include "support/urlpattern/component.h"
#include "support/urlpattern/tokenizer.h"

namespace support::urlpattern {
namespace {

enum class State {
    Init,
    Protocol,
    Authority,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
    Done
};

class ConstructorStringParser {
  public:
    ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
        : input_(std::move(input)), tokens_(std::move(tokens)) {}

    support::Result<UrlPatternInit> run() {
        while (token_index_ < tokens_.size()) {
            // Reset to 1 on each pass. change_state and rewind set it to 0, so the index they
            // chose is not moved again at the end of the pass.
            token_increment_ = 1;
            if (tokens_[token_index_].type == TokenType::End) {
                // Reaching the end while still in Init means no ":" was found outside a group.
                if (state_ == State::Init) {
                    // No protocol: a relative pattern, which starts with its path, search or hash.
                    rewind();
                    // Example: for "/foo?x", the rewind goes back to token 0. "/" is neither "#"
                    // nor "?", so the whole string is read again as a path, and the "?" then
                    // starts the search.
                    if (is_hash_prefix()) {
                        change_state(State::Hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else {
                        change_state(State::Pathname, 0);
                    }
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    // No "@": the authority is all host (and port).
                    rewind_and_set_state(State::Hostname);
                    token_index_ += token_increment_;
                    continue;
                }
                // Writes the part being read and stops. Parts after it stay unset.
                change_state(State::Done, 0);
                break;
            }
            // Component separators inside "{ ... }" are text of the group.
            if (tokens_[token_index_].type == TokenType::Open) {
                ++group_depth_;
                token_index_ += token_increment_;
                continue;
            }
            // The Close of the outermost group falls through to the state checks. None of them
            // match a "}", because they only accept Char, EscapedChar or InvalidChar tokens or a
            // "?".
            if (group_depth_ > 0) {
                if (tokens_[token_index_].type == TokenType::Close) {
                    --group_depth_;
                } else {
                    token_index_ += token_increment_;
                    continue;
                }
            }
            switch (state_) {
                case State::Init:
                    // The first ":" outside a group means everything so far was the protocol.
                    // Rewinding reads that text again in the Protocol state, which finds the same
                    // ":" and writes the part.
                    if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
                    break;
                case State::Protocol:
                    if (is_protocol_suffix()) {
                        // The protocol text is compiled as a pattern so that wildcards and
                        // alternatives can be tested against the special schemes. A malformed
                        // protocol fails the whole parse.
                        if (auto status = compute_protocol_matches_special_scheme(); !status) {
                            return fail(status.error());
                        }
                        State next = State::Pathname;
                        size_t skip = 1;
                        // A skip of 3 passes the ":" and "//". A special scheme without the
                        // slashes still gets an authority after skipping the ":" alone, as in
                        // "http:example.com". Any other protocol without slashes is followed by a
                        // path.
                        if (next_is_authority_slashes()) {
                            next = State::Authority;
                            skip = 3;
                        } else if (protocol_matches_special_scheme_) {
                            next = State::Authority;
                        }
                        change_state(next, skip);
                    }
                    break;
                case State::Authority:
                    // An "@" shows that the authority began with the user, so it is read again
                    // from its start as the username. A path, search or hash start with no "@"
                    // before it means the authority was all host.
                    if (is_identity_terminator()) {
                        rewind_and_set_state(State::Username);
                    } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
                        rewind_and_set_state(State::Hostname);
                    }
                    break;
                case State::Username:
                    if (is_password_prefix()) {
                        change_state(State::Password, 1);
                    } else if (is_identity_terminator()) {
                        change_state(State::Hostname, 1);
                    }
                    break;
                case State::Password:
                    if (is_identity_terminator()) change_state(State::Hostname, 1);
                    break;
                case State::Hostname:
                    // Colons inside brackets belong to an IPv6 address, so only a ":" at depth
                    // zero starts the port. Example: in "[::1]:8080" the depth is 1 for both inner
                    // colons, and the port starts after "]:".
                    if (is_non_special_pattern_char(token_index_, "[")) {
                        ++ipv6_bracket_depth_;
                    } else if (is_non_special_pattern_char(token_index_, "]")) {
                        --ipv6_bracket_depth_;
                    } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
                        change_state(State::Port, 1);
                    } else if (is_pathname_start()) {
                        // A skip of 0 keeps the "/" as the first character of the pathname.
                        change_state(State::Pathname, 0);
                    } else if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else if (is_hash_prefix()) {
                        change_state(State::Hash, 1);
                    }
                    break;
                case State::Port:
                    if (is_pathname_start()) {
                        change_state(State::Pathname, 0);
                    } else if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else if (is_hash_prefix()) {
                        change_state(State::Hash, 1);
                    }
                    break;
                case State::Pathname:
                    if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else if (is_hash_prefix()) {
                        change_state(State::Hash, 1);
                    }
                    break;
                case State::Search:
                    if (is_hash_prefix()) change_state(State::Hash, 1);
                    break;
                case State::Hash:
                case State::Done:
                    break;
            }
            token_index_ += token_increment_;
        }
        // A host written without a port means the default port, not any port ("https://example.com/*" is
        // one origin; "https://example.com:*/*" is every port).
        if (result_.hostname && !result_.port) result_.port = std::string();
        return std::move(result_);
    }

  private:
    // The result field that a state writes. Init, Authority and Done have none, so leaving those
    // states writes nothing.
    std::optional<std::string>* slot(State state) {
        switch (state) {
            case State::Protocol:
                return &result_.protocol;
            case State::Username:
                return &result_.username;
            case State::Password:
                return &result_.password;
            case State::Hostname:
                return &result_.hostname;
            case State::Port:
                return &result_.port;
            case State::Pathname:
                return &result_.pathname;
            case State::Search:
                return &result_.search;
            case State::Hash:
                return &result_.hash;
            default:
                return nullptr;
        }
    }

    static bool in(State s, std::initializer_list<State> set) {
        for (State x : set) {
            if (s == x) return true;
        }
        return false;
    }

    // Writes the text read in the current state into its slot, fills in skipped parts, then starts
    // the next part after skipping `skip` separator tokens.
    void change_state(State new_state, size_t skip) {
        if (auto* part = slot(state_)) *part = make_component_string();
        if (state_ != State::Init && new_state != State::Done) {
            // Parts skipped between the last one written and the next are empty, not "anything".
            if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password}) &&
                in(new_state, {State::Port, State::Pathname, State::Search, State::Hash}) &&
                !result_.hostname) {
                result_.hostname = std::string();
            }
            if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                            State::Hostname, State::Port}) &&
                in(new_state, {State::Search, State::Hash}) && !result_.pathname) {
                result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
            }
            if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                            State::Hostname, State::Port, State::Pathname}) &&
                new_state == State::Hash && !result_.search) {
                result_.search = std::string();
            }
        }
        state_ = new_state;
        token_index_ += skip;
        // The new part starts right after the skipped separators. A token_increment_ of 0 keeps
        // the loop from stepping past its first token.
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }

    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }

    // Lookahead past the end returns the last token, so checks of index + 1 and index + 2 need no
    // bounds tests.
    const Token& safe_token(size_t index) const {
        if (index < tokens_.size()) return tokens_[index];
        return tokens_.back();  // the End token
    }

    // Only Char, EscapedChar and InvalidChar tokens count. So a "?" modifier, a "*" or a group
    // never splits parts, even when its text is a separator.
    bool is_non_special_pattern_char(size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value) return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, "/") &&
               is_non_special_pattern_char(token_index_ + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

    bool is_search_prefix() const {
        if (is_non_special_pattern_char(token_index_, "?")) return true;
        // Example: in "/:id?" the "?" follows a Name token and stays with the group.
        if (tokens_[token_index_].value != "?") return false;
        // A "?" modifier right after a group is the group's, not the start of the search.
        if (token_index_ == 0) return true;
        const TokenType previous = safe_token(token_index_ - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
               previous != TokenType::Asterisk;
    }

    // The text from the part's first token up to, but not including, the current token, turned
    // back into UTF-8. Token indexes are code-point offsets into input_.
    std::string make_component_string() const {
        const size_t start = safe_token(component_start_).index;
        const size_t end = tokens_[token_index_].index;
        return unicode::encode_utf8(std::u32string_view(input_).substr(start, end - start));
    }

    support::Status compute_protocol_matches_special_scheme() {
        auto protocol = Component::compile(make_component_string(), canonicalize_protocol, kDefaultOptions);
        if (!protocol) return fail(std::move(protocol).error());
        // The flag only ever goes from false to true. It later decides between Authority and
        // Pathname, and between "/" and "" for a skipped path.
        if (protocol_matches_special_scheme(*protocol)) protocol_matches_special_scheme_ = true;
        return {};
    }

    std::u32string input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    // Index of the first token of the part being read. rewind returns here.
    size_t component_start_ = 0;
    size_t token_index_ = 0;
    size_t token_increment_ = 1;
    // Nesting depth of "{"; while it is above 0, separators are ignored.
    size_t group_depth_ = 0;
    std::ptrdiff_t ipv6_bracket_depth_ = 0;  // goes below zero on a stray "]"
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::Init;
};

}  // namespace

support::Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
    // Decoding first makes token indexes code-point offsets into the same string that
    // make_component_string cuts. The whole string is tokenized leniently, whereas
    // parse_pattern_string tokenizes strictly.
    std::u32string code_points = unicode::decode_utf8(input);
    auto tokens = tokenize(code_points, TokenizePolicy::Lenient);
    if (!tokens) return fail(std::move(tokens).error());
    return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

}  // namespace support::urlpattern
