// The Unicode identifier properties that decide which code points may form a group name.
#pragma once

#include <array>

namespace support::urlpattern::detail {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

extern const std::array<CodePointRange, 659> kIdStart;
extern const std::array<CodePointRange, 768> kIdContinue;

}  // namespace support::urlpattern::detail
