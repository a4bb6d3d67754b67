/*
 * Serves the client's pages from fixed brotli-compressed data. get asks the finder for a candidate
 * index, checks the key itself, then decodes that page's stream whole into a new buffer on every
 * call. iterate hands out keys with their still-compressed bytes, and csp_hashes yields nothing
 * for any key. The default constructor binds the store to the build's page table and finder.
 */
#include "app/src/context/page_asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace client_kavo_lib {

namespace {

constexpr std::size_t kPieceSize = 4096;

struct DecoderDeleter {
    // Destroys the decoder when its owning unique_ptr is released, on every return path of
    // decode_brotli_stream.
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stored) {
    // Null allocator callbacks select the library's default allocator. A failed creation yields
    // nothing.
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> page;
    // The compressed size is only a starting capacity; the decoded page may grow past it.
    page.reserve(stored.size());
    std::uint8_t piece[kPieceSize];
    std::size_t fed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = nullptr;
    for (;;) {
        // New input is handed over only after the previous piece has been fully consumed. Example:
        // a 10,000-byte stream goes in as pieces of 4,096, 4,096 and 1,808 bytes.
        if (available_in == 0 && fed < stored.size()) {
            available_in = std::min(kPieceSize, stored.size() - fed);
            next_in = stored.data() + fed;
            fed += available_in;
        }
        std::size_t available_out = sizeof piece;
        std::uint8_t* next_out = piece;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        // Output written during this call is kept before the result is examined, so the bytes from
        // the final, successful call are not lost.
        page.insert(page.end(), piece, next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return page;
            // The output piece filled up: loop again to drain more output from the input still
            // pending.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The decoder has taken every byte it was given; when none are left the stream is cut short.
                if (fed == stored.size()) return std::nullopt;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> PageAssetTable::get(std::string_view key) const {
    // An empty table, or one without a finder, answers nothing for every key.
    if (pages_.empty() || finder_ == nullptr) return std::nullopt;
    std::optional<std::size_t> index = finder_(key);
    if (!index || *index >= pages_.size()) return std::nullopt;
    const page_data::StoredPage& page = pages_[*index];
    // The finder picks the candidate; the key itself decides.
    if (page.key != key) return std::nullopt;
    return decode_brotli_stream(page.stored);
}

std::vector<std::pair<std::string, std::span<const std::uint8_t>>> PageAssetTable::iterate() const {
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries;
    entries.reserve(pages_.size());
    for (const auto& page : pages_) entries.emplace_back(std::string(page.key), page.stored);
    return entries;
}

std::vector<std::string> PageAssetTable::csp_hashes(std::string_view) const { return {}; }

PageAssetTable::PageAssetTable() noexcept
    : PageAssetTable(page_data::kStoredPages, &page_data::find_stored_page) {}

}  // namespace client_kavo_lib
