// The page store: exact keys, pages decoded afresh to the bytes of the files they were built from.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/src/context/page_asset_table.h"
#include "app/src/context/service_host.h"

namespace client_kavo_lib {
namespace {

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The placeholder page as built: the template with the service's address filled in.
const std::string kIndexFile = std::string(KAVO_BINARY_DIR) + "/generated/pages/index.html";
const std::string kUpdateFile = std::string(KAVO_SOURCE_DIR) + "/src/update.html";

TEST(PageStore, GetDecodesEachPageToItsFile) {
    const PageAssetTable pages;
    auto index = pages.get("/index.html");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(*index, file_bytes(kIndexFile));
    auto update = pages.get("/update.html");
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(*update, file_bytes(kUpdateFile));
    // Every lookup decodes afresh into a buffer of its own.
    auto again = pages.get("/update.html");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *update);
    EXPECT_NE(again->data(), update->data());
}

TEST(PageStore, PlaceholderLinksToTheServiceHomePage) {
    auto index = PageAssetTable().get("/index.html");
    ASSERT_TRUE(index.has_value());
    const std::string text(index->begin(), index->end());
    const std::string link =
        "<a href=\"" + std::string(kDefaultBaseUrl) + "\">https://" + std::string(kServiceHost) + "</a>";
    EXPECT_NE(text.find(link), std::string::npos) << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left unfilled";
    EXPECT_EQ(text.find("<script"), std::string::npos);
}

TEST(PageStore, KeysMatchExactly) {
    const PageAssetTable pages;
    for (const char* key : {"update.html", "index.html", "/Update.html", "/UPDATE.HTML", "/index.htm",
                            "/index.html ", "//index.html", "/update.html/", "", "/"}) {
        EXPECT_FALSE(pages.get(key).has_value()) << '"' << key << '"';
    }
    EXPECT_FALSE(pages.get(std::string_view("/index.html\0", 12)).has_value());
}

TEST(PageStore, IterateYieldsTheStoredStreamsInTableOrder) {
    const PageAssetTable pages;
    auto entries = pages.iterate();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "/index.html");
    EXPECT_EQ(entries[1].first, "/update.html");
    for (const auto& [key, stored] : entries) {
        SCOPED_TRACE(key);
        // Handed out as stored: compressed, and decoding them gives the page.
        auto decoded = decode_brotli_stream(stored);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_LT(stored.size(), decoded->size());
        EXPECT_EQ(*decoded, *pages.get(key));
    }
}

TEST(PageStore, NoContentSecurityHashes) {
    const PageAssetTable pages;
    EXPECT_TRUE(pages.csp_hashes("/index.html").empty());
    EXPECT_TRUE(pages.csp_hashes("/update.html").empty());
    EXPECT_TRUE(pages.csp_hashes("/missing.html").empty());
}

// A store over other data shows how damaged or missing streams are answered.
class DamagedStore : public ::testing::Test {
  protected:
    static std::optional<std::size_t> find(std::string_view key) noexcept {
        if (key == "/whole.html") return 0;
        if (key == "/cut.html") return 1;
        if (key == "/garbage.html") return 2;
        if (key == "/empty.html") return 3;
        if (key == "/stray.html") return 7;  // a finder that points past the table
        return std::nullopt;
    }

    void SetUp() override {
        auto entries = PageAssetTable().iterate();
        whole_.assign(entries[1].second.begin(), entries[1].second.end());
        cut_.assign(whole_.begin(), whole_.end() - 10);
        garbage_ = whole_;
        for (std::size_t i = 0; i < garbage_.size(); i += 7) garbage_[i] ^= 0x5a;
        pages_ = {
            {"/whole.html", whole_}, {"/cut.html", cut_}, {"/garbage.html", garbage_}, {"/empty.html", {}}};
    }

    std::vector<std::uint8_t> whole_, cut_, garbage_;
    std::vector<page_data::StoredPage> pages_;
};

TEST_F(DamagedStore, AnswersNothingForStreamsThatDoNotDecodeCompletely) {
    const PageAssetTable store(pages_, &DamagedStore::find);
    ASSERT_TRUE(store.get("/whole.html").has_value());
    EXPECT_EQ(*store.get("/whole.html"), file_bytes(kUpdateFile));
    EXPECT_FALSE(store.get("/cut.html").has_value());
    EXPECT_FALSE(store.get("/garbage.html").has_value());
    EXPECT_FALSE(store.get("/empty.html").has_value());
    EXPECT_FALSE(store.get("/stray.html").has_value());
}

TEST_F(DamagedStore, KeyTheFinderPointsAtMustStillMatch) {
    // A finder that answers a candidate for any key: the stored key decides.
    const PageAssetTable store(pages_,
                               [](std::string_view) noexcept -> std::optional<std::size_t> { return 0; });
    EXPECT_TRUE(store.get("/whole.html").has_value());
    EXPECT_FALSE(store.get("/other.html").has_value());
}

// Streams and pages larger than one 4,096-byte piece, in both directions.
TEST(BrotliStream, DecodesAcrossManyPieces) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> page(100'000);
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Half text that repeats, half noise, so that the stream stays larger than one piece.
        page[i] =
            (i / 512) % 2 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>('a' + i % 26);
    }
    std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(page.size()));
    std::size_t size = stored.size();
    ASSERT_TRUE(
        BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, page.size(), page.data(), &size, stored.data()));
    stored.resize(size);
    ASSERT_GT(stored.size(), 4096u * 3);

    auto decoded = decode_brotli_stream(stored);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, page);

    stored.pop_back();
    EXPECT_FALSE(decode_brotli_stream(stored).has_value());
}

TEST(PageStore, EmptyStoreAnswersNothing) {
    const PageAssetTable store({}, nullptr);
    EXPECT_FALSE(store.get("/index.html").has_value());
    EXPECT_TRUE(store.iterate().empty());
}

}  // namespace
}  // namespace client_kavo_lib
