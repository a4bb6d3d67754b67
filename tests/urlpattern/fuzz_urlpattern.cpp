// libFuzzer target: arbitrary bytes as URL pattern text, compiled every way a pattern can be made, then
// matched against a few URLs. Nothing may crash or hang, and the ways of matching must agree: test() with
// exec(), a parsed URL with its text, and the wildcard matcher with the regular expression it stands in for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode/utf8.h"
#include "support/url/url.h"
#include "support/urlpattern/pattern_parser.h"
#include "support/urlpattern/permission_pattern.h"
#include "support/urlpattern/regex_matcher.h"
#include "support/urlpattern/regexp_generator.h"
#include "support/urlpattern/url_pattern.h"
#include "support/urlpattern/wildcard_matcher.h"

namespace {

using support::url::Url;
using support::urlpattern::UrlPattern;

// Matching time grows with the pattern's length times the URL's (a few wildcards per character at worst),
// so both stay short: long patterns reach nothing short ones do not.
constexpr size_t kMaxPattern = 256;
constexpr size_t kMaxInput = 96;

[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view input) {
    std::fprintf(stderr, "%s\npattern: \"%.*s\"\ninput: \"%.*s\"\n", what, static_cast<int>(pattern.size()),
                 pattern.data(), static_cast<int>(input.size()), input.data());
    std::abort();
}

const std::vector<Url>& urls() {
    static const std::vector<Url> list = [] {
        std::vector<Url> out;
        for (const char* text :
             {"https://www.kavo.example/", "https://user:pass@a.b.example.com:8443/p/q?x=1#f",
              "http://127.0.0.1:1420/index.html", "data:text/plain,hello",
              "http://[::1]/%E2%82%AC/caf%C3%A9?q#h", "file:///C:/dir/file.txt"}) {
            out.push_back(*Url::parse(text));
        }
        return out;
    }();
    return list;
}

void check_pattern(const UrlPattern& pattern, std::string_view text) {
    (void)pattern.has_regexp_groups();
    for (const Url& url : urls()) {
        const bool matches = pattern.test(url);
        if (matches != pattern.exec(url).has_value()) fail("test() and exec() disagree", text, url.href());
        if (matches != pattern.test(url.href()))
            fail("a URL and its text match differently", text, url.href());
    }
}

// The wildcard matcher must give what the component's regular expression gives, groups included.
void check_wildcard_against_regexp(std::string_view pattern, std::string_view input, int which) {
    using namespace support::urlpattern;
    static const Options kOptions[] = {kDefaultOptions, kHostnameOptions, kPathnameOptions,
                                       Options{'/', '/', true}};
    const Options& options = kOptions[which % 4];
    const EncodingCallback as_written = [](std::string_view s) -> support::Result<std::string> {
        return std::string(s);
    };
    auto parts = parse_pattern_string(pattern, options, as_written);
    if (!parts) return;
    auto wildcard = WildcardMatcher::build(*parts, options);
    if (!wildcard) return;
    auto regex =
        RegexMatcher::compile(generate_regexp_and_names(*parts, options, true).regexp, options.ignore_case);
    // Fixed text as written may be anything, but it is escaped, so the regular expression always compiles.
    if (!regex)
        fail(("regular expression of a wildcard pattern fails: " + regex.error()).c_str(), pattern, input);
    // Canonical URL parts are valid UTF-8; the regular expression reads code points, the wildcard bytes.
    if (!support::unicode::is_valid_utf8(input) || !support::unicode::is_valid_utf8(pattern)) return;
    std::vector<std::string_view> fast;
    std::vector<std::optional<std::string_view>> slow;
    const bool a = wildcard->match(input, &fast);
    const bool b = regex->match(input, &slow);
    if (a != b)
        fail(a ? "wildcard matches, regular expression does not"
               : "regular expression matches, wildcard does not",
             pattern, input);
    if (!a) return;
    for (size_t i = 0; i < fast.size(); ++i) {
        if (i >= slow.size() || !slow[i] || *slow[i] != fast[i]) fail("groups differ", pattern, input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Pattern text, then (after the first NUL) an input for the wildcard check.
    const size_t split = rest.find('\0');
    const std::string_view text = rest.substr(0, split);
    const std::string_view input =
        split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    if (text.size() > kMaxPattern || input.size() > kMaxInput) return 0;

    support::urlpattern::UrlPatternOptions options;
    options.ignore_case = (mode & 0x10) != 0;
    switch (mode & 0x7) {
        case 0:
            if (auto pattern = UrlPattern::create(text, options)) check_pattern(*pattern, text);
            break;
        case 1:
            if (auto pattern = UrlPattern::create(text, "https://example.com/a/b?q#h", options)) {
                check_pattern(*pattern, text);
            }
            break;
        case 2:
            if (auto pattern = support::urlpattern::compile_permission_pattern(text))
                check_pattern(*pattern, text);
            break;
        case 3: {
            // Every component from the text, each one alone.
            for (int component = 0; component < 8; ++component) {
                support::urlpattern::UrlPatternInit init;
                std::optional<std::string>* slots[] = {&init.protocol, &init.username, &init.password,
                                                       &init.hostname, &init.port,     &init.pathname,
                                                       &init.search,   &init.hash};
                *slots[component] = std::string(text);
                if (auto pattern = UrlPattern::create(init, options)) check_pattern(*pattern, text);
            }
            break;
        }
        case 4: {
            // The text as a URL given by parts, against a pattern with groups in every component.
            static const UrlPattern pattern =
                *UrlPattern::create("http{s}?://:user?:*@{*.}?:host.:tld{:port}?/:path*{.:ext}?\\?*#*");
            support::urlpattern::UrlPatternInit init;
            init.hostname = std::string(text);
            init.pathname = std::string(text);
            init.search = std::string(input);
            init.base_url = std::string(input);
            const bool matches = pattern.test(init);
            if (matches != pattern.exec(init).has_value())
                fail("test() and exec() disagree on parts", text, input);
            break;
        }
        default:
            check_wildcard_against_regexp(text, input, mode >> 3);
            break;
    }
    return 0;
}
