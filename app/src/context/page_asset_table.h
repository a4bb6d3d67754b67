// The store of the client's own pages: each page kept as one brotli stream, decoded afresh on every lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/context/page_data.h"
#include "shell/context.h"

namespace client_kavo_lib {

class PageAssetTable final : public shell::AssetProvider {
  public:
    // The client's pages as the build stored them ("/index.html", "/update.html").
    PageAssetTable() noexcept;

    // A store over other fixed data: the entries in their order and the finder of their keys.
    PageAssetTable(std::span<const page_data::StoredPage> pages, page_data::PageFinder finder) noexcept
        : pages_(pages), finder_(finder) {}

    void setup() override {}

    // The decoded page whose key is exactly `key` (case-sensitive, leading "/"), or nothing for an unknown
    // key or a stream that does not decode completely.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;

    // Every entry with its stored (still compressed) bytes, in table order.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> iterate() const;

    // No content-security policy is configured, so no page carries hashes for one.
    std::vector<std::string> csp_hashes(std::string_view key) const;

  private:
    std::span<const page_data::StoredPage> pages_;
    page_data::PageFinder finder_;
};

// One brotli stream decoded whole: fed in pieces of at most 4,096 bytes, output taken 4,096 bytes at a
// time. Nothing when the stream is corrupt or ends before it is complete.
std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stored);

}  // namespace client_kavo_lib
