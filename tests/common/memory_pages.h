// A page store in memory for tests of the shell: each page by its key ("/index.html"), served as it is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.h"

namespace test_support {

class MemoryPages final : public shell::AssetProvider {
  public:
    using Pages = std::map<std::string, std::string>;

    explicit MemoryPages(Pages pages) : pages_(std::move(pages)) {}

    void setup() override { ++setup_calls; }
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto page = pages_.find(std::string(key));
        if (page == pages_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(page->second.begin(), page->second.end());
    }

    // How often the shell has set the store up.
    int setup_calls = 0;

  private:
    Pages pages_;
};

}  // namespace test_support
