// Matches a component whose pattern is only fixed text and wildcard groups without modifiers ("*", ":name",
// "/:id", "*.example.com"), the shape of nearly every pattern, without a regular-expression engine.
//
// It gives the answer and the groups that the component's regular expression would give: "*" takes as much
// as it can, ":name" as little. Alternatives are tried in that order with an explicit stack; when a search
// runs long, failed states are remembered, so the time stays polynomial whatever the pattern.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/urlpattern/parts.h"

namespace support::urlpattern {

class WildcardMatcher {
  public:
    // Nothing when a part has a modifier or a custom regular expression.
    static std::optional<WildcardMatcher> build(const PartList& parts, const Options& options);

    // Whether `input` matches as a whole. With `groups`, stores the text of each group in order.
    bool match(std::string_view input, std::vector<std::string_view>* groups = nullptr) const;

    size_t group_count() const { return group_count_; }

  private:
    enum class Kind : unsigned char {
        Text,     // fixed text
        Any,      // "*": any run of characters but line terminators, longest first
        Segment,  // ":name": a non-empty run without the delimiter, shortest first
    };
    struct Element {
        Kind kind = Kind::Text;
        std::string text;
        // For a wildcard: the length of the fixed text that follows up to the end when no other wildcard
        // follows, which pins the wildcard to a single length; -1 otherwise.
        std::ptrdiff_t fixed_tail = -1;
    };

    bool text_matches(std::string_view input, size_t pos, const std::string& text) const;
    size_t run_limit(std::string_view input, size_t pos, Kind kind) const;

    std::vector<Element> elements_;
    size_t group_count_ = 0;
    char delimiter_ = '\0';
    bool ignore_case_ = false;
};

}  // namespace support::urlpattern
