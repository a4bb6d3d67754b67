// Semantic versions (semver 2.0.0): "MAJOR.MINOR.PATCH", then an optional "-" pre-release part and an
// optional "+" build part, each a dot-separated list of identifiers made of [0-9A-Za-z-].
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/core/result.h"

namespace support::semver {

class Version {
  public:
    Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) noexcept
        : major_(major), minor_(minor), patch_(patch) {}

    // Strict: no leading "v", no white space, no leading zeros in numbers (build identifiers excepted),
    // no empty identifiers. Errors are texts naming the fault.
    static support::Result<Version> parse(std::string_view text);

    std::uint64_t major() const { return major_; }
    std::uint64_t minor() const { return minor_; }
    std::uint64_t patch() const { return patch_; }
    // The pre-release identifiers as written, without the "-" ("" when there are none), e.g. "rc.1".
    const std::string& pre_release() const { return pre_release_; }
    // The build metadata as written, without the "+" ("" when there is none).
    const std::string& build() const { return build_; }

    std::string to_string() const;

    // Precedence: numbers first, then a version with a pre-release part is lower than one without;
    // pre-release identifiers compare one by one (numeric ones numerically and below alphanumeric ones,
    // alphanumeric ones by ASCII order, a shorter list lower when all shared ones are equal).
    // Build metadata takes no part.
    friend std::strong_ordering compare_precedence(const Version& a, const Version& b);

    // Ordering by precedence; versions of equal precedence are then ordered by their build metadata (by
    // the same identifier rules), so that == and <=> agree. 1.0.0+a < 1.0.1 whatever the build.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b);

  private:
    Version() = default;

    std::uint64_t major_ = 0;
    std::uint64_t minor_ = 0;
    std::uint64_t patch_ = 0;
    std::string pre_release_;
    std::string build_;
};

}  // namespace support::semver
