// The client's pages as the build stores them (written by tools/gen_pages): one brotli stream per page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace client_kavo_lib::page_data {

struct StoredPage {
    std::string_view key;  // "/index.html"
    std::span<const std::uint8_t> stored;
};

// The finder of a store: the index of the entry whose key is exactly `key`, or nothing.
using PageFinder = std::optional<std::size_t> (*)(std::string_view key) noexcept;

// The client's pages, "/index.html" first, and their finder.
extern const std::span<const StoredPage> kStoredPages;
std::optional<std::size_t> find_stored_page(std::string_view key) noexcept;

}  // namespace client_kavo_lib::page_data
