#include "app/src/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "tests/app/temp_dir.h"

namespace client_kavo_lib {
namespace {

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(UniqueDownloadPath, NameChoiceTable) {
    struct Case {
        const char* name;
        std::vector<const char*> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
        // The first free number wins, whatever lies behind it.
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {"setup", {"setup"}, "setup (1)"},
        {".bashrc", {".bashrc"}, ".bashrc (1)"},
        {"report.", {"report."}, "report (1)."},
        {"..", {".."}, "download (1)"},
        {"KAVO-update.dmg", {"KAVO-update.dmg"}, "KAVO-update (1).dmg"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* name : c.taken) touch(dir.path() / name);
        EXPECT_EQ(unique_download_path(dir.path(), c.name), dir.path() / c.expected) << c.name;
    }
}

TEST(UniqueDownloadPath, DirectoriesAndLinksCountAsTaken) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "photos.zip");
    EXPECT_EQ(unique_download_path(dir.path(), "photos.zip"), dir.path() / "photos (1).zip");

    touch(dir.path() / "target.bin");
    std::filesystem::create_symlink(dir.path() / "target.bin", dir.path() / "link.bin");
    EXPECT_EQ(unique_download_path(dir.path(), "link.bin"), dir.path() / "link (1).bin");

    // A dangling link reports no metadata when followed, so its name is free.
    std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling.bin");
    EXPECT_EQ(unique_download_path(dir.path(), "dangling.bin"), dir.path() / "dangling.bin");
}

TEST(UniqueDownloadPath, AllNumberedNamesTakenGivesThePlainName) {
    TempDir dir;
    touch(dir.path() / "a.txt");
    for (unsigned n = 1; n <= 10000; ++n) touch(dir.path() / numbered_file_name("a.txt", n));
    EXPECT_EQ(unique_download_path(dir.path(), "a.txt"), dir.path() / "a.txt");

    std::filesystem::remove(dir.path() / "a (10000).txt");
    EXPECT_EQ(unique_download_path(dir.path(), "a.txt"), dir.path() / "a (10000).txt");
}

class DownloadDirEnv : public ::testing::Test {
protected:
    void SetUp() override {
        save("HOME", home_);
        save("TMPDIR", tmpdir_);
    }
    void TearDown() override {
        restore("HOME", home_);
        restore("TMPDIR", tmpdir_);
    }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) setenv(name, slot->c_str(), 1); else unsetenv(name);
    }
    std::optional<std::string> home_, tmpdir_;
};

TEST_F(DownloadDirEnv, AppDataDirectoryGetsDownloadsCreatedWithParents) {
    TempDir dir;
    auto app_data = dir.path() / "share" / "com.kavo.client";
    auto folder = resolve_download_dir_from(app_data);
    EXPECT_EQ(folder, app_data / "Downloads");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(DownloadDirEnv, FallsBackToHomeThenTemporaryDirectory) {
    TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(resolve_download_dir_from(std::nullopt), dir.path() / "Downloads");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Downloads"));

    unsetenv("HOME");
    setenv("TMPDIR", dir.path().c_str(), 1);
    EXPECT_EQ(resolve_download_dir_from(std::nullopt), dir.path());

    unsetenv("TMPDIR");
    EXPECT_EQ(resolve_download_dir_from(std::nullopt), std::filesystem::path("/tmp"));
}

TEST_F(DownloadDirEnv, FolderThatCannotBeCreatedIsStillReturned) {
    TempDir dir;
    touch(dir.path() / "file");
    auto app_data = dir.path() / "file" / "com.kavo.client";
    EXPECT_EQ(resolve_download_dir_from(app_data), app_data / "Downloads");
    EXPECT_FALSE(std::filesystem::exists(app_data));
}

}  // namespace
}  // namespace client_kavo_lib
