/*
 * Tests the download folder helpers against real temporary directories. unique_download_path only
 * probes the folder for a free name, while create_download_file creates the file itself and passes
 * over any name it cannot create, so it never touches a file that is already there.
 * resolve_download_dir_from picks the folder from an application-data path, then HOME, then
 * TMPDIR, and creates it where it can. Each table case runs in a fresh TempDir so no case sees
 * another's files, and the DownloadDirEnv fixture puts HOME and TMPDIR back after the tests that
 * change them.
 */
#include "app/src/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace client_kavo_lib {
namespace {

using test_support::file_text;

// Writes one byte "x", so later checks can tell that a file that was already there was left
// unchanged.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(UniqueDownloadPath, NameChoiceTable) {
    struct Case {
        const char* name;
        std::vector<const char*> taken;
        const char* expected;
    };
    // Only the last extension is split off, so "(n)" goes before the final dot: "archive.tar.gz"
    // becomes "archive.tar (1).gz". A name with only a leading dot, like ".bashrc", gets the
    // number at its end. A trailing dot keeps an empty extension, so "report." becomes "report
    // (1).".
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
    // A fresh folder for each case, so names taken in one case do not leak into the next.
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* name : c.taken) touch(dir.path() / name);
        // Streaming the name labels any failing case in the test output.
        EXPECT_EQ(unique_download_path(dir.path(), c.name), dir.path() / c.expected) << c.name;
    }
}

TEST(UniqueDownloadPath, DirectoriesAndLinksCountAsTaken) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "photos.zip");
    // An existing directory makes its name taken just as a file does.
    EXPECT_EQ(unique_download_path(dir.path(), "photos.zip"), dir.path() / "photos (1).zip");

    touch(dir.path() / "target.bin");
    std::filesystem::create_symlink(dir.path() / "target.bin", dir.path() / "link.bin");
    // The link resolves to target.bin, which exists, so the link's name counts as taken.
    EXPECT_EQ(unique_download_path(dir.path(), "link.bin"), dir.path() / "link (1).bin");

    // A dangling link reports no metadata when followed, so its name is free.
    std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling.bin");
    EXPECT_EQ(unique_download_path(dir.path(), "dangling.bin"), dir.path() / "dangling.bin");
}

TEST(UniqueDownloadPath, AllNumberedNamesTakenGivesThePlainName) {
    TempDir dir;
    touch(dir.path() / "a.txt");
    // Takes "a (1).txt" through "a (10000).txt", so every numbered name the search tries is in
    // use.
    for (unsigned n = 1; n <= 10000; ++n) touch(dir.path() / numbered_file_name("a.txt", n));
    // With no free name, the plain name comes back even though it exists, so a caller cannot rely
    // on this result alone to avoid overwriting.
    EXPECT_EQ(unique_download_path(dir.path(), "a.txt"), dir.path() / "a.txt");

    // Freeing only the last number shows that the search reaches n = 10000, so the range is 1 to
    // 10000 inclusive.
    std::filesystem::remove(dir.path() / "a (10000).txt");
    EXPECT_EQ(unique_download_path(dir.path(), "a.txt"), dir.path() / "a (10000).txt");
}

TEST(CreateDownloadFile, TakesTheFirstNameThatCanBeCreatedAndLeavesEveryOtherFileAlone) {
    struct Case {
        const char* name;
        std::vector<const char*> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (1).pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
        {"archive.tar.gz", {"archive.tar.gz", "archive.tar (1).gz"}, "archive.tar (2).gz"},
        // ".." names the folder's parent, which exists: the numbered names have the stem "download".
        {"..", {}, "download (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* name : c.taken) touch(dir.path() / name);
        auto created = create_download_file(dir.path(), c.name);
        // The result carries an error text on failure, and it is printed if the assertion fails.
        ASSERT_TRUE(created) << created.error();
        EXPECT_EQ(created->path(), dir.path() / c.expected);
        EXPECT_TRUE(std::filesystem::is_regular_file(created->path()));
        // The new file is created empty, and the taken files are checked next.
        EXPECT_EQ(std::filesystem::file_size(created->path()), 0u);
        // Every taken file still holds "x", which shows none was truncated or reopened.
        for (const char* name : c.taken) EXPECT_EQ(file_text(dir.path() / name), "x") << name;
    }
}

TEST(CreateDownloadFile, NeverWritesThroughALinkOrIntoADirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "photos.zip");
    auto beside_directory = create_download_file(dir.path(), "photos.zip");
    ASSERT_TRUE(beside_directory);
    EXPECT_EQ(beside_directory->path(), dir.path() / "photos (1).zip");

    // A dangling link: its name is passed over, and nothing is created where it points.
    std::filesystem::create_symlink(dir.path() / "elsewhere.bin", dir.path() / "dangling.bin");
    auto beside_link = create_download_file(dir.path(), "dangling.bin");
    ASSERT_TRUE(beside_link);
    EXPECT_EQ(beside_link->path(), dir.path() / "dangling (1).bin");
    // Unlike unique_download_path, which treats a dangling link's name as free, creation skips
    // that name and does not follow the link to its target.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.bin"));
}

TEST(CreateDownloadFile, WritesWhatItIsGivenAndClosesWithTheObject) {
    TempDir dir;
    std::filesystem::path path;
    {
        auto created = create_download_file(dir.path(), "a.bin");
        ASSERT_TRUE(created);
        const std::string text = "some bytes";
        // as_bytes over the string's span writes exactly its ten characters, with no terminator.
        ASSERT_TRUE(created->write_all(std::as_bytes(std::span(text))));
        path = created->path();
    }
    // Runs after the block has ended, so the object's destruction has already closed the file and
    // the content is on disk.
    EXPECT_EQ(file_text(path), "some bytes");
}

TEST(CreateDownloadFile, FailsWithTheSystemsTextWhenNoNameCanBeCreated) {
    TempDir dir;
    auto no_folder = create_download_file(dir.path() / "missing", "a.txt");
    ASSERT_FALSE(no_folder);
    // A missing folder fails on the first attempt, and its error text is returned unchanged.
    EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");

    touch(dir.path() / "a.txt");
    for (unsigned n = 1; n <= 10000; ++n) touch(dir.path() / numbered_file_name("a.txt", n));
    auto all_taken = create_download_file(dir.path(), "a.txt");
    ASSERT_FALSE(all_taken);
    // When all 10001 names exist, the error from the last attempt is returned and the plain file
    // keeps its "x".
    EXPECT_EQ(all_taken.error(), "File exists (os error 17)");
    EXPECT_EQ(file_text(dir.path() / "a.txt"), "x");
}

// Many downloads of one name at the same moment, from several threads: each gets a file of its own.
TEST(CreateDownloadFile, SimultaneousCallsForOneNameGetDistinctFiles) {
    // 8 threads times 25 calls gives 200 creations of one name that race each other.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    TempDir dir;
    std::vector<std::vector<std::filesystem::path>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto created = create_download_file(dir.path(), "same.bin");
                // A failed creation is not recorded, so the count checks below would then come up
                // short.
                if (created) made[t].push_back(created->path());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::filesystem::path> distinct;
    for (const auto& paths : made) distinct.insert(paths.begin(), paths.end());
    // 200 distinct paths show that no two calls got the same file.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // Exactly 200 entries in the folder shows that nothing extra was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), kThreads * kPerThread);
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
        // Saves the value only if the variable is set, so an unset variable leaves the slot empty
        // and restore unsets it again.
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> home_, tmpdir_;
};

TEST_F(DownloadDirEnv, AppDataDirectoryGetsDownloadsCreatedWithParents) {
    TempDir dir;
    auto app_data = dir.path() / "share" / "com.kavo.client";
    auto folder = resolve_download_dir_from(app_data);
    // Neither share nor com.kavo.client exists beforehand, so the parent directories are created
    // along with Downloads.
    EXPECT_EQ(folder, app_data / "Downloads");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(DownloadDirEnv, FallsBackToHomeThenTemporaryDirectory) {
    TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    // With no application-data path, HOME/Downloads is used and created.
    EXPECT_EQ(resolve_download_dir_from(std::nullopt), dir.path() / "Downloads");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Downloads"));

    unsetenv("HOME");
    setenv("TMPDIR", dir.path().c_str(), 1);
    // Without HOME, TMPDIR itself is returned, with no Downloads subfolder.
    EXPECT_EQ(resolve_download_dir_from(std::nullopt), dir.path());

    unsetenv("TMPDIR");
    // With neither variable set, the result is "/tmp".
    EXPECT_EQ(resolve_download_dir_from(std::nullopt), std::filesystem::path("/tmp"));
}

TEST_F(DownloadDirEnv, FolderThatCannotBeCreatedIsStillReturned) {
    TempDir dir;
    touch(dir.path() / "file");
    auto app_data = dir.path() / "file" / "com.kavo.client";
    // A regular file stands where a parent directory should be, so creation fails, but the path is
    // still returned and the failure only shows when a file is created there.
    EXPECT_EQ(resolve_download_dir_from(app_data), app_data / "Downloads");
    EXPECT_FALSE(std::filesystem::exists(app_data));
}

}  // namespace
}  // namespace client_kavo_lib
