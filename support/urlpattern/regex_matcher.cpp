#include "support/urlpattern/regex_matcher.h"

#include <exception>

#include "support/urlpattern/regexp_translator.h"

namespace support::urlpattern {
namespace {

#if defined(__GLIBCXX__)
// libstdc++'s breadth-first matcher: time linear in the input for a given pattern and a stack depth that
// does not grow with the input. Its default depth-first matcher recurses once per input character (a few
// thousand characters exhaust a thread's stack) and backtracks exponentially on patterns like "(.*)+x".
// It gives the same groups as the depth-first one, the first match in the order of the alternatives.
constexpr auto kMatcherFlags = std::regex_constants::__polynomial;
// No limit needed.
constexpr size_t kMaxInput = static_cast<size_t>(-1);
#else
constexpr auto kMatcherFlags = std::regex_constants::syntax_option_type{};
// Other standard libraries match depth-first with recursion per character; longer text does not match.
constexpr size_t kMaxInput = 1024;
#endif

}  // namespace

support::Result<RegexMatcher> RegexMatcher::compile(std::string_view regexp, bool ignore_case) {
    auto translated = translate_regexp(regexp, ignore_case);
    if (!translated) return fail(std::move(translated).error());
    auto flags = std::regex::ECMAScript | kMatcherFlags;
    if (ignore_case) flags |= std::regex::icase;
    RegexMatcher m;
    try {
        m.regex_ = std::make_shared<const std::regex>(translated->pattern, flags);
    } catch (const std::regex_error& e) {
        return fail(std::string("invalid regular expression: ") + e.what());
    }
    m.top_level_groups_ = std::move(translated->top_level_groups);
    return m;
}

bool RegexMatcher::match(std::string_view input, std::vector<std::optional<std::string_view>>* groups) const {
    if (input.size() > kMaxInput) return false;
    std::match_results<std::string_view::const_iterator> results;
    try {
        if (!std::regex_match(input.begin(), input.end(), results, *regex_)) return false;
    } catch (const std::regex_error&) {
        // Raised when the matcher runs out of its own limits; the text is not known to match.
        return false;
    }
    if (groups) {
        groups->clear();
        for (size_t number : top_level_groups_) {
            const auto& sub = results[number];
            if (sub.matched) {
                groups->emplace_back(input.substr(static_cast<size_t>(sub.first - input.begin()),
                                                  static_cast<size_t>(sub.length())));
            } else {
                groups->emplace_back(std::nullopt);
            }
        }
    }
    return true;
}

}  // namespace support::urlpattern
