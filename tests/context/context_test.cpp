// The rest of the application context: configuration, package details, what of them the shell is given,
// icon, page API scripts and the values the client code takes from the build.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "app/src/context/service_host.h"
#include "shell/page_api.h"
#include "tests/context/client_context.h"

namespace client_kavo_lib {
namespace {

// Compares each value parsed from the client's configuration with the value the client is built
// with.
TEST(ApplicationContext, Configuration) {
    const ClientConfig& config = testing::config();
    EXPECT_EQ(config.product_name, "Kavo");
    EXPECT_EQ(config.version, "0.2.0");
    EXPECT_EQ(config.identifier, "com.kavo.client");
    ASSERT_TRUE(config.dev_url.has_value());
    // Compared through href(), the parsed URL written out again, not through the configuration's
    // raw text.
    EXPECT_EQ(config.dev_url->href(), "http://127.0.0.1:1420/");
    EXPECT_EQ(config.frontend_dist, "../src");
    EXPECT_EQ(config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(config.macos_minimum_system_version, "10.13");
    EXPECT_EQ(config.ios_minimum_system_version, "15.0");
    EXPECT_EQ(config.rpm_release, "1");
    EXPECT_EQ(config.dmg.window_width, 660u);
    EXPECT_EQ(config.dmg.window_height, 400u);
    EXPECT_EQ(config.dmg.app_position.x, 180);
    EXPECT_EQ(config.dmg.app_position.y, 170);
    EXPECT_EQ(config.dmg.applications_folder_position.x, 480);
    EXPECT_EQ(config.dmg.applications_folder_position.y, 170);
    EXPECT_TRUE(config.windows.empty());
    EXPECT_FALSE(config.csp.has_value());
    EXPECT_FALSE(config.extra_headers);
    EXPECT_TRUE(config.with_global_page_api);
    EXPECT_TRUE(config.macos_private_api);  // the update window is transparent
}

TEST(ApplicationContext, PackageDetailsAndVersionsAgree) {
    const PackageDetails& package = testing::package();
    EXPECT_EQ(package.name, "Kavo");
    EXPECT_EQ(package.version, support::semver::Version(0, 2, 0));
    EXPECT_EQ(package.version.pre_release(), "");
    EXPECT_EQ(package.version.build(), "");
    EXPECT_EQ(package.authors, "kavo");
    EXPECT_EQ(package.description, "Kavo桌面客户端（WebView 壳）");
    EXPECT_EQ(package.package_name, "client-kavo");
    // The version constant, the configuration's version text and the package's semantic version
    // must all agree. to_string gives "0.2.0" only because pre-release and build are empty, as the
    // checks just above require.
    EXPECT_EQ(kClientVersion, testing::config().version);
    EXPECT_EQ(package.version.to_string(), kClientVersion);
}

TEST(ApplicationContext, ShellIsGivenTheNameVersionAndIdentifier) {
    const shell::ApplicationInfo& application = testing::client_context().application;
    EXPECT_EQ(application.name, "Kavo");
    EXPECT_EQ(application.version, support::semver::Version(0, 2, 0));
    EXPECT_EQ(application.version.to_string(), kClientVersion);
    EXPECT_EQ(application.identifier, "com.kavo.client");
}

TEST(ApplicationContext, ServiceAddressesComeFromOneHost) {
    EXPECT_EQ(kDefaultBaseUrl, "https://" + std::string(kServiceHost) + "/?from=client");
    const std::string host(kServiceHost);
    // The domain is the host after its first dot: a host "a.b.c" gives "b.c".
    EXPECT_EQ(host.substr(host.find('.') + 1), kServiceDomain);
    auto url = support::url::Url::parse(kDefaultBaseUrl);
    ASSERT_TRUE(url.has_value());
    // Parsing and writing out again must give back the same text, so the constant is already in
    // the form href() produces.
    EXPECT_EQ(url->href(), kDefaultBaseUrl);
}

TEST(ApplicationContext, DefaultWindowIconIsTheBundlePng) {
    const shell::WindowIcon& icon = testing::client_context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 bytes (RGBA) = 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);

    // libpng's simplified API wants the struct zeroed and its version set before begin_read.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::string file = std::string(KAVO_SOURCE_DIR) + "/app/icons/32x32.png";
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
    // Asking for RGBA makes libpng convert whatever the file stores, so the bytes compare directly
    // with icon.rgba.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use width × 4; no background colour and no colormap are needed
    // for RGBA output.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(icon.rgba, pixels);
    // A brand mark, not an empty image: transparent corners, an opaque middle.
    EXPECT_EQ(icon.rgba[3], 0);
    // Pixel (16, 16) starts at (16 × 32 + 16) × 4 = 2112, so its alpha is byte 2115.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(ApplicationContext, CarriesTheShellPageApiScriptsInOrder) {
    const auto& scripts = testing::client_context().page_api_scripts;
    ASSERT_EQ(scripts.size(), 2u);
    // Core script first, launcher second; the test fixes this order.
    EXPECT_EQ(scripts[0], shell::core_page_api_script());
    EXPECT_EQ(scripts[1], shell::launcher_page_api_script());
}

TEST(ApplicationContext, PageStoreIsTheEmbeddedOne) {
    // Null unless the context's store is a PageAssetTable rather than another store type.
    const auto* pages = dynamic_cast<const PageAssetTable*>(testing::client_context().pages.get());
    ASSERT_NE(pages, nullptr);
    auto entries = pages->iterate();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "/index.html");
    EXPECT_TRUE(pages->get("/update.html").has_value());
}

}  // namespace
}  // namespace client_kavo_lib
