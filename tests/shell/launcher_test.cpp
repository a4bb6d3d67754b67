// The system launcher with a fake xdg-open first in PATH, its URL scope and its page commands.
#include "shell/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory with an executable xdg-open that records its arguments and standard streams, and exits
// with the status in FAKE_OPENER_STATUS; it is put first in PATH for the test.
class FakeOpener : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("shell-launcher-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        log_ = dir_ / "calls.log";
        const auto script = dir_ / "xdg-open";
        std::ofstream(script)
            << "#!/bin/sh\n"
               "printf '%s|' \"$@\" >> '"
            << log_.string()
            << "'\n"
               "printf '%s %s %s\\n' \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\" "
               "\"$(readlink /proc/$$/fd/2)\" >> '"
            << log_.string()
            << "'\n"
               "exit \"${FAKE_OPENER_STATUS:-0}\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
        unsetenv("FAKE_OPENER_STATUS");
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("FAKE_OPENER_STATUS");
        std::filesystem::remove_all(dir_);
    }

    std::string calls() const { return read_file(log_); }

    std::filesystem::path dir_;
    std::filesystem::path log_;
    std::string saved_path_;
};

TEST_F(FakeOpener, OpensWithTheSystemOpenerAndWaits) {
    SystemLauncher launcher;
    ASSERT_TRUE(launcher.open_with_system("https://www.site.test/a b"));
    // Waited for: the record is complete when the call returns; the streams are on /dev/null.
    EXPECT_EQ(calls(), "https://www.site.test/a b|/dev/null /dev/null /dev/null\n");
}

TEST_F(FakeOpener, FailureStatusIsReportedWithTheCommandLine) {
    setenv("FAKE_OPENER_STATUS", "3", 1);
    SystemLauncher launcher;
    auto opened = launcher.open_with_system("https://x.test/\"q\"");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), R"(Launcher "xdg-open" "https://x.test/\"q\"" failed with exit status: 3)");
}

TEST_F(FakeOpener, MissingOpenerIsTheSpawnError) {
    setenv("PATH", dir_.c_str(), 1);
    std::filesystem::remove(dir_ / "xdg-open");
    SystemLauncher launcher;
    auto opened = launcher.open_with_system("https://x.test/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

TEST_F(FakeOpener, PageCommandOpensOnlyUrlsInScope) {
    auto app = testing::make_app(
        testing::make_context({"plugin:opener|open_url", "plugin:opener|open_path"}),
        [](Builder& builder) { builder.register_plugin(std::make_shared<SystemLauncher>()); });
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    for (const char* allowed :
         {"mailto:someone@site.test", "tel:+123", "http://a.test/", "https://b.test/x"}) {
        auto played = app.backend->play_command("main", "plugin:opener|open_url",
                                                nlohmann::json{{"url", allowed}}.dump());
        ASSERT_TRUE(played->answered_once());
        EXPECT_TRUE(played->ok()) << allowed << ": " << played->error();
    }
    EXPECT_EQ(calls(),
              "mailto:someone@site.test|/dev/null /dev/null /dev/null\n"
              "tel:+123|/dev/null /dev/null /dev/null\n"
              "http://a.test/|/dev/null /dev/null /dev/null\n"
              "https://b.test/x|/dev/null /dev/null /dev/null\n");

    std::filesystem::remove(log_);
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "HTTP://upper.test/", " https://x.test/"}) {
        auto played = app.backend->play_command("main", "plugin:opener|open_url",
                                                nlohmann::json{{"url", refused}}.dump());
        ASSERT_TRUE(played->answered_once());
        EXPECT_EQ(played->error(), std::string("Not allowed to open url ") + refused);
    }
    auto chosen_program = app.backend->play_command("main", "plugin:opener|open_url",
                                                    R"({"url":"https://b.test/","with":"/bin/sh"})");
    EXPECT_EQ(chosen_program->error(), "Not allowed to open with /bin/sh");
    auto path = app.backend->play_command("main", "plugin:opener|open_path", R"({"path":"/etc/passwd"})");
    EXPECT_EQ(path->error(), "Not allowed to open path /etc/passwd");
    EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(FakeOpener, PageCommandPassesTheOpenersFailureOn) {
    setenv("FAKE_OPENER_STATUS", "4", 1);
    auto app = testing::make_app(testing::make_context({"plugin:opener|open_url"}), [](Builder& builder) {
        builder.register_plugin(std::make_shared<SystemLauncher>());
    });
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    auto played = app.backend->play_command("main", "plugin:opener|open_url", R"({"url":"https://b.test/"})");
    EXPECT_EQ(played->error(), R"(Launcher "xdg-open" "https://b.test/" failed with exit status: 4)");
}

TEST(LauncherReveal, FailsWithoutASessionBus) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/shell-test-bus", 1);
    SystemLauncher launcher;
    const std::filesystem::path items[] = {"/tmp/file.txt"};
    auto revealed = launcher.reveal_in_file_manager(items);
    EXPECT_FALSE(revealed);
    EXPECT_FALSE(launcher.reveal_in_file_manager({}));
    if (restore) {
        setenv("DBUS_SESSION_BUS_ADDRESS", restore->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST(LauncherStatusText, NamesTheSignal) {
    const std::string argv[] = {"xdg-open", "x"};
    EXPECT_EQ(launcher_failed_text(argv, 9), R"(Launcher "xdg-open" "x" failed with signal: 9 (SIGKILL))");
    EXPECT_EQ(launcher_failed_text(argv, 1 << 8), R"(Launcher "xdg-open" "x" failed with exit status: 1)");
}

}  // namespace
}  // namespace shell
