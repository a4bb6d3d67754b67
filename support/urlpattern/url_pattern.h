// URL patterns as the WHATWG URL Pattern Standard defines them: a pattern per URL component
// ("https://*.example.com/:section/*"), compiled once and matched against URLs.
//
// A compiled UrlPattern is immutable; copies share the compiled form, and any number of threads may match
// with it at once. Components made of fixed text and wildcard groups without modifiers (the usual
// "https://*.example.com/*") are matched without a regular-expression engine; the
// others run on std::regex in its polynomial-time mode. Custom regular expressions take the ECMAScript "v"
// flag syntax; the few features std::regex cannot run are refused by name (see regexp_translator.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/core/result.h"
#include "support/url/url.h"
#include "support/urlpattern/url_pattern_init.h"

namespace support::urlpattern {

struct UrlPatternOptions {
    bool ignore_case = false;  // for pathname, search and hash
};

// What a pattern was built from or matched against: a URL string, or a URL given part by part.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternComponentResult {
    std::string input;  // the component of the URL that was matched
    // Each group's name ("0", "1", ... for unnamed ones) and value; no value for a group of an optional
    // part that did not take part.
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;

    friend bool operator==(const UrlPatternComponentResult&, const UrlPatternComponentResult&) = default;
};

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;  // the input and, when one was given, the base URL
    UrlPatternComponentResult protocol;
    UrlPatternComponentResult username;
    UrlPatternComponentResult password;
    UrlPatternComponentResult hostname;
    UrlPatternComponentResult port;
    UrlPatternComponentResult pathname;
    UrlPatternComponentResult search;
    UrlPatternComponentResult hash;
};

class UrlPattern {
  public:
    // From a whole pattern string. Without a base URL the pattern must name its protocol.
    static support::Result<UrlPattern> create(std::string_view pattern,
                                              const UrlPatternOptions& options = {});
    // From a pattern string that may be relative to `base_url`.
    static support::Result<UrlPattern> create(std::string_view pattern, std::string_view base_url,
                                              const UrlPatternOptions& options = {});
    // From parts; a part left out matches anything unless the init's base URL supplies it.
    static support::Result<UrlPattern> create(const UrlPatternInit& init,
                                              const UrlPatternOptions& options = {});

    // Matching a URL string (relative to `base_url` if given), a URL given by parts, or a parsed URL. A URL
    // that does not parse matches nothing.
    bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    bool test(const UrlPatternInit& input) const;
    bool test(const support::url::Url& url) const;

    std::optional<UrlPatternResult> exec(std::string_view input,
                                         std::optional<std::string_view> base_url = std::nullopt) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
    std::optional<UrlPatternResult> exec(const support::url::Url& url) const;

    // The normalised pattern text of each component.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;

    // Whether some component has a group with a custom regular expression (":id(\\d+)").
    bool has_regexp_groups() const;

    struct Compiled;

  private:
    explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace support::urlpattern
