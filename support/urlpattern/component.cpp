/*
 * Builds a Component by parsing the pattern text into parts and then picking a matcher. The
 * wildcard matcher is used when WildcardMatcher::build accepts the parts; otherwise a regular
 * expression is compiled from the generated expression. The same parts also give the normalised
 * pattern string. The generated names line up by position with the captured groups that test and
 * exec read back.
 */
#include "support/urlpattern/component.h"

#include "support/urlpattern/pattern_string.h"
#include "support/urlpattern/regexp_generator.h"

namespace support::urlpattern {

support::Result<Component> Component::compile(std::string_view pattern, const EncodingCallback& encode,
                                              const Options& options) {
    auto parts = parse_pattern_string(pattern, options, encode);
    if (!parts) return fail(std::move(parts).error());
    // The expression and names are generated even when the wildcard matcher is used, because
    // group_names_ comes from them.
    RegexpAndNames generated = generate_regexp_and_names(*parts, options, /*for_std_regex=*/true);

    Component component;
    if (auto wildcard = WildcardMatcher::build(*parts, options)) {
        component.matcher_ = std::move(*wildcard);
    } else {
        // Custom regular expressions are checked here, when the pattern is made, so an invalid one is
        // reported at once.
        auto regex = RegexMatcher::compile(generated.regexp, options.ignore_case);
        if (!regex) return fail(std::move(regex).error());
        component.matcher_ = std::move(*regex);
    }
    component.pattern_string_ = generate_pattern_string(*parts, options);
    component.group_names_ = std::move(generated.names);
    for (const Part& part : *parts) {
        if (part.type == PartType::Regexp) component.has_regexp_groups_ = true;
    }
    return component;
}

bool Component::test(std::string_view input) const {
    if (const auto* wildcard = std::get_if<WildcardMatcher>(&matcher_)) return wildcard->match(input);
    return std::get<RegexMatcher>(matcher_).match(input);
}

std::optional<GroupValues> Component::exec(std::string_view input) const {
    GroupValues result;
    result.reserve(group_names_.size());
    if (const auto* wildcard = std::get_if<WildcardMatcher>(&matcher_)) {
        std::vector<std::string_view> groups;
        if (!wildcard->match(input, &groups)) return std::nullopt;
        // Groups are paired with names by position. Anything past the shorter of the two lists is
        // dropped.
        for (size_t i = 0; i < group_names_.size() && i < groups.size(); ++i) {
            result.emplace_back(group_names_[i], std::string(groups[i]));
        }
        return result;
    }
    std::vector<std::optional<std::string_view>> groups;
    if (!std::get<RegexMatcher>(matcher_).match(input, &groups)) return std::nullopt;
    for (size_t i = 0; i < group_names_.size() && i < groups.size(); ++i) {
        // A regex group that took no part in the match, such as an optional group absent from the
        // input, keeps its name with no value.
        if (groups[i]) {
            result.emplace_back(group_names_[i], std::string(*groups[i]));
        } else {
            result.emplace_back(group_names_[i], std::nullopt);
        }
    }
    return result;
}

bool protocol_matches_special_scheme(const Component& protocol) {
    // Each special scheme is fed as input to the compiled protocol. So a protocol pattern such as
    // "*" or "http{s}?" counts as special.
    for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (protocol.test(scheme)) return true;
    }
    return false;
}

}  // namespace support::urlpattern
