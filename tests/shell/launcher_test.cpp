// The system launcher with a fake xdg-open first in PATH and a file manager on a bus of the test's own:
// the blocking and the asynchronous forms, its URL scope and its page commands.
#include "shell/launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "shell/src/launch_watch.h"
#include "tests/common/env_override.h"
#include "tests/common/file_text.h"
#include "tests/common/headless_loop.h"
#include "tests/common/private_session_bus.h"
#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using test_support::EnvOverride;
using test_support::FakeFileManager;
using test_support::file_lines;
using test_support::file_text;
using test_support::PrivateSessionBus;
using test_support::pump_until;

// Whether a process of that id still exists (a zombie, not yet reaped, does).
bool process_exists(const std::string& pid) { return std::filesystem::exists("/proc/" + pid); }

// A directory with an executable xdg-open, put first in PATH for the test. Each run appends its
// arguments and its standard streams to calls.log and its process id to pids.log; with
// FAKE_OPENER_HOLD naming a file, it then waits (up to 20 s) until that file exists; it exits with the
// status in FAKE_OPENER_STATUS.
class FakeOpener : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("shell-launcher-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        log_ = dir_ / "calls.log";
        pids_ = dir_ / "pids.log";
        release_ = dir_ / "release";
        const auto script = dir_ / "xdg-open";
        // Each record, its line end included, is one write(2), so that openers running at once do not mix
        // their lines (printf '%s\n' writes a long argument and its line end apart).
        std::ofstream(script)
            << "#!/bin/sh\n"
               "record=\"$(printf '%s|' \"$@\")$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) "
               "$(readlink /proc/$$/fd/2)\"\n"
               "printf '%s' \"$record\n\" >> '"
            << log_.string()
            << "'\n"
               "echo $$ >> '"
            << pids_.string()
            << "'\n"
               "if [ -n \"$FAKE_OPENER_HOLD\" ]; then i=0; "
               "while [ ! -e \"$FAKE_OPENER_HOLD\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; fi\n"
               "exit \"${FAKE_OPENER_STATUS:-0}\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
        unsetenv("FAKE_OPENER_STATUS");
        unsetenv("FAKE_OPENER_HOLD");
    }
    void TearDown() override {
        release();
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("FAKE_OPENER_STATUS");
        unsetenv("FAKE_OPENER_HOLD");
        // Whatever a test left running ends before its folder goes.
        for (const auto& pid : started_pids()) {
            for (int i = 0; i < 400 && process_exists(pid); ++i) std::this_thread::sleep_for(5ms);
        }
        std::filesystem::remove_all(dir_);
    }

    void hold() { setenv("FAKE_OPENER_HOLD", release_.c_str(), 1); }
    void release() { std::ofstream(release_) << "go"; }

    std::string calls() const { return file_text(log_); }
    std::vector<std::string> started_pids() const { return file_lines(pids_); }

    std::filesystem::path dir_;
    std::filesystem::path log_;
    std::filesystem::path pids_;
    std::filesystem::path release_;
    std::string saved_path_;
};

// An application with the launcher, and what the launcher's `finished` calls brought.
struct LauncherApp {
    LauncherApp()
        : app(testing::make_app(testing::make_context({"plugin:opener|open_url", "plugin:opener|open_path",
                                                       "plugin:opener|reveal_item_in_dir"}),
                                [this](Builder& builder) { builder.register_plugin(launcher); })) {
        testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    }

    HeadlessBackend& backend() { return *app.backend; }
    ClientHandle handle() const { return app.handle(); }

    // A `finished` that keeps its outcome and whether it ran on the main thread.
    SystemLauncher::Finished record() {
        return [this](support::Status status) {
            outcomes.push_back(std::move(status));
            on_main_thread.push_back(app.backend->is_main_thread());
        };
    }

    std::shared_ptr<SystemLauncher> launcher = std::make_shared<SystemLauncher>();
    testing::HeadlessApp app;
    std::vector<support::Status> outcomes;
    std::vector<bool> on_main_thread;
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

TEST_F(FakeOpener, StartedOpenerReportsLaterOnTheMainThread) {
    hold();
    LauncherApp app;
    app.launcher->open_with_system_async(app.handle(), "https://www.site.test/a b", app.record());
    // The call has returned while the opener hangs; the loop goes on serving other work meanwhile.
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return started_pids().size() == 1; }, 10s));
    bool served = false;
    std::thread([&] { (void)app.handle().run_on_main_thread([&] { served = true; }); }).join();
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return served; }, 5s));
    EXPECT_TRUE(app.outcomes.empty());

    release();
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return !app.outcomes.empty(); }, 20s));
    EXPECT_TRUE(app.outcomes[0]) << app.outcomes[0].error();
    EXPECT_EQ(app.on_main_thread, std::vector<bool>{true});
    EXPECT_EQ(calls(), "https://www.site.test/a b|/dev/null /dev/null /dev/null\n");
    // Once only.
    app.backend().run_until([] { return false; }, 200ms);
    EXPECT_EQ(app.outcomes.size(), 1u);
}

TEST_F(FakeOpener, StartedOpenerComesToWhatTheBlockingFormAnswers) {
    struct Case {
        const char* name;
        const char* status;  // FAKE_OPENER_STATUS; null: no opener at all
    };
    for (const Case c : {Case{"success", "0"}, Case{"failure status", "7"}, Case{"no opener", nullptr}}) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            setenv("FAKE_OPENER_STATUS", c.status, 1);
        } else {
            setenv("PATH", (dir_ / "empty").c_str(), 1);
        }
        SystemLauncher blocking;
        const support::Status expected = blocking.open_with_system("https://x.test/");

        LauncherApp app;
        app.launcher->open_with_system_async(app.handle(), "https://x.test/", app.record());
        // Never inside the call, even when the opener cannot be started at all.
        EXPECT_TRUE(app.outcomes.empty());
        ASSERT_TRUE(pump_until(
            app.backend(), [&] { return !app.outcomes.empty(); }, 20s));
        ASSERT_EQ(app.outcomes.size(), 1u);
        EXPECT_EQ(app.outcomes[0].has_value(), expected.has_value());
        if (!expected) {
            EXPECT_EQ(app.outcomes[0].error(), expected.error());
        }
        EXPECT_EQ(app.on_main_thread, std::vector<bool>{true});
        setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
    }
}

TEST_F(FakeOpener, PageCommandOpensOnlyUrlsInScope) {
    LauncherApp app;
    for (const char* allowed :
         {"mailto:someone@site.test", "tel:+123", "http://a.test/", "https://b.test/x"}) {
        auto played = app.backend().play_command("main", "plugin:opener|open_url",
                                                 nlohmann::json{{"url", allowed}}.dump());
        ASSERT_TRUE(pump_until(
            app.backend(), [&] { return !played->replies.empty(); }, 20s))
            << allowed;
        EXPECT_TRUE(played->answered_once());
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
        auto played = app.backend().play_command("main", "plugin:opener|open_url",
                                                 nlohmann::json{{"url", refused}}.dump());
        ASSERT_TRUE(played->answered_once());
        EXPECT_EQ(played->error(), std::string("Not allowed to open url ") + refused);
    }
    auto chosen_program = app.backend().play_command("main", "plugin:opener|open_url",
                                                     R"({"url":"https://b.test/","with":"/bin/sh"})");
    EXPECT_EQ(chosen_program->error(), "Not allowed to open with /bin/sh");
    auto path = app.backend().play_command("main", "plugin:opener|open_path", R"({"path":"/etc/passwd"})");
    EXPECT_EQ(path->error(), "Not allowed to open path /etc/passwd");
    app.backend().run_until([] { return false; }, 100ms);
    EXPECT_FALSE(std::filesystem::exists(log_));
}

// Scope entries come as JSON texts. The launcher takes {"url": glob} and {"path": glob}, passes over entries
// of any other shape (of a key given twice, the last counts), and a deny entry wins over an allow entry.
TEST_F(FakeOpener, ScopeReadsItsOwnEntriesAndDenyWins) {
    auto context = testing::make_context({"plugin:opener|open_url", "plugin:opener|open_path"});
    context.permissions.global_scopes["opener"] =
        Scope{{R"({"url":"https://*"})", R"({"path":"/srv/shared/*"})", R"("mailto:*")", R"({"url":5})",
               R"({"note":{"url":"ftp://*"},"url":"tel:*"})", R"([{"url":"gopher://*"}])",
               R"({"url":"http://*","url":7})", R"({"url":null, "url":"data:*"})"},
              {R"({"url":"https://blocked.test/*"})", R"({"path":"/srv/shared/secret*"})"}};
    auto launcher = std::make_shared<SystemLauncher>();
    auto app = testing::make_app(std::move(context),
                                 [&launcher](Builder& builder) { builder.register_plugin(launcher); });
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));

    struct Case {
        const char* command;
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {"open_url", "https://a.test/", true},
        {"open_url", "https://blocked.test/x", false},
        {"open_url", "mailto:x@a.test", false},   // a bare string is no entry of the launcher's
        {"open_url", "tel:+1", true},             // other keys beside "url" do not matter
        {"open_url", "ftp://a.test/", false},     // nor does a "url" nested in them
        {"open_url", "gopher://a.test/", false},  // an array is no entry either
        {"open_url", "http://a.test/", false},    // the last "url" is no string
        {"open_url", "data:,x", true},            // the last "url" is
        {"open_url", "/srv/shared/a", false},     // path entries allow no URL
        {"open_path", "/srv/shared/a", true},
        {"open_path", "/srv/shared/secret.txt", false},
        {"open_path", "https://a.test/", false},  // URL entries allow no path
    };
    std::string opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.target);
        const bool url = std::string_view(c.command) == "open_url";
        auto played = app.backend->play_command("main", std::string("plugin:opener|") + c.command,
                                                nlohmann::json{{url ? "url" : "path", c.target}}.dump());
        ASSERT_TRUE(pump_until(
            *app.backend, [&] { return !played->replies.empty(); }, 20s));
        EXPECT_TRUE(played->answered_once());
        if (c.allowed) {
            EXPECT_TRUE(played->ok()) << played->error();
            opened += std::string(c.target) + "|/dev/null /dev/null /dev/null\n";
        } else {
            EXPECT_EQ(played->error(),
                      std::string("Not allowed to open ") + (url ? "url " : "path ") + c.target);
        }
    }
    EXPECT_EQ(calls(), opened);
}

TEST_F(FakeOpener, ScopeEntryThatIsNoJsonIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto context = testing::make_context();
            context.permissions.global_scopes["opener"].allow.push_back(R"({"url":"https://*")");
            auto launcher = std::make_shared<SystemLauncher>();
            auto app = testing::make_app(
                std::move(context), [&launcher](Builder& builder) { builder.register_plugin(launcher); });
        },
        "invalid entry in the launcher's scope: EOF while parsing an object at line 1 column 18");
}

TEST_F(FakeOpener, PageCommandArgumentFaultsAreNamed) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"open_url", "{}",
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", R"(["https://b.test/"])",
         "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", R"({"url":5})",
         "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"open_url", R"({"url":"https://b.test/","with":false})",
         "invalid args `with` for command `open_url`: invalid type: boolean `false`, expected a string"},
        {"open_path", R"({"path":null})",
         "invalid args `path` for command `open_path`: invalid type: null, expected a string"},
        {"reveal_item_in_dir", "{}",
         "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required "
         "key paths"},
        {"reveal_item_in_dir", "[]",
         "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required "
         "key paths"},
        {"reveal_item_in_dir", R"({"paths":null})",
         "invalid args `paths` for command `reveal_item_in_dir`: invalid type: null, expected a sequence"},
        {"reveal_item_in_dir", R"({"paths":{"a":"/x"}})",
         "invalid args `paths` for command `reveal_item_in_dir`: invalid type: map, expected a sequence"},
        {"reveal_item_in_dir", R"({"paths":["/srv/x.txt",2.5]})",
         "invalid args `paths` for command `reveal_item_in_dir`: invalid type: floating point `2.5`, "
         "expected a string"},
    };
    LauncherApp app;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto played = app.backend().play_command("main", std::string("plugin:opener|") + c.command, c.args);
        ASSERT_TRUE(played->answered_once());
        EXPECT_EQ(played->error(), c.error);
    }
    app.backend().run_until([] { return false; }, 100ms);
    EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(FakeOpener, PageCommandIsAnsweredWhenTheOpenerHasEnded) {
    setenv("FAKE_OPENER_STATUS", "4", 1);
    hold();
    LauncherApp app;
    auto opening =
        app.backend().play_command("main", "plugin:opener|open_url", R"({"url":"https://b.test/"})");
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return started_pids().size() == 1; }, 10s));
    // Other calls are answered while the opener hangs; this one waits for it.
    auto refused = app.backend().play_command("main", "plugin:opener|open_url", R"({"url":"file:///x"})");
    EXPECT_TRUE(refused->answered_once());
    EXPECT_TRUE(opening->replies.empty());

    release();
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return !opening->replies.empty(); }, 20s));
    EXPECT_TRUE(opening->answered_once());
    EXPECT_EQ(opening->error(), R"(Launcher "xdg-open" "https://b.test/" failed with exit status: 4)");
}

TEST_F(FakeOpener, EndedApplicationLetsGoWhileTheOpenerRuns) {
    hold();
    auto app = std::make_unique<LauncherApp>();
    bool finished = false;
    std::weak_ptr<detail::Runtime> runtime = detail::runtime_of(app->handle());
    // The `finished` holds a handle to the application, as the client's do.
    app->launcher->open_with_system_async(
        app->handle(), "https://x.test/",
        [&finished, keep = app->handle()](support::Status) { finished = true; });
    auto opening =
        app->backend().play_command("main", "plugin:opener|open_url", R"({"url":"https://y.test/"})");
    ASSERT_TRUE(pump_until(
        app->backend(), [&] { return started_pids().size() == 2; }, 10s));

    app.reset();
    // Nothing of the application is held by the launches still under way.
    EXPECT_TRUE(runtime.expired());
    // The page's call was answered (its page being gone, the answer is lost with it).
    EXPECT_TRUE(opening->answered_once());

    // The openers end later and are reaped; nothing runs against the application that is gone.
    release();
    for (const auto& pid : started_pids()) {
        for (int i = 0; i < 2000 && process_exists(pid); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(process_exists(pid)) << pid;
    }
    EXPECT_FALSE(finished);
}

TEST_F(FakeOpener, EveryStartedOpenerIsReaped) {
    LauncherApp app;
    constexpr int kRounds = 6;
    for (int i = 0; i < kRounds; ++i) {
        app.launcher->open_with_system_async(app.handle(), "https://x.test/" + std::to_string(i),
                                             app.record());
        ASSERT_TRUE(app.launcher->start_opener("https://y.test/" + std::to_string(i)));
    }
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return app.outcomes.size() == kRounds; }, 30s));
    for (const auto& outcome : app.outcomes) EXPECT_TRUE(outcome) << outcome.error();
    // Waited for or not, each opener leaves no zombie behind once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (started_pids().size() < 2 * kRounds && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    const auto pids = started_pids();
    ASSERT_EQ(pids.size(), 2u * kRounds);
    for (const auto& pid : pids) {
        while (process_exists(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(process_exists(pid)) << pid;
    }
    // The opener started without waiting has the client's own standard streams.
    auto stream = [](int fd) {
        std::error_code ignored;
        return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
    };
    const std::string own = stream(0) + " " + stream(1) + " " + stream(2);
    EXPECT_NE(calls().find("https://y.test/0|" + own + "\n"), std::string::npos) << calls();
}

TEST_F(FakeOpener, LaunchesInFlightAreBounded) {
    // Places still taken by the openers of an earlier test in this process are given back first.
    auto& watch = detail::LaunchWatch::get();
    for (int i = 0; i < 2000 && watch.in_flight() > 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(watch.in_flight(), 0u);
    hold();
    LauncherApp app;
    constexpr int kInFlight = static_cast<int>(detail::kMaxLaunchesInFlight);
    for (int i = 0; i < kInFlight; ++i) {
        app.launcher->open_with_system_async(app.handle(), "https://x.test/" + std::to_string(i),
                                             app.record());
    }
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return started_pids().size() == kInFlight; }, 20s));
    // One more is refused, whichever form, and starts nothing.
    app.launcher->open_with_system_async(app.handle(), "https://x.test/more", app.record());
    auto unwaited = app.launcher->start_opener("https://x.test/unwaited");
    ASSERT_FALSE(unwaited);
    EXPECT_EQ(unwaited.error(), "too many launches in flight (16)");
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return app.outcomes.size() == 1; }, 5s));
    ASSERT_FALSE(app.outcomes[0]);
    EXPECT_EQ(app.outcomes[0].error(), "too many launches in flight (16)");

    // Places come back as the openers end.
    release();
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return app.outcomes.size() == kInFlight + 1; }, 30s));
    app.launcher->open_with_system_async(app.handle(), "https://x.test/after", app.record());
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return app.outcomes.size() == kInFlight + 2; }, 20s));
    EXPECT_TRUE(app.outcomes.back()) << app.outcomes.back().error();
    EXPECT_EQ(started_pids().size(), kInFlight + 1u);
}

// ---- the file manager ----

class FileManagerReveal : public ::testing::Test {
  protected:
    FileManagerReveal()
        : bus_(PrivateSessionBus::shared()), bus_env_("DBUS_SESSION_BUS_ADDRESS", bus_.address()) {}

    const PrivateSessionBus& bus_;
    EnvOverride bus_env_;
};

TEST_F(FileManagerReveal, AnswerOfTheFileManagerIsTheOutcome) {
    struct Case {
        const char* name;
        std::optional<FakeFileManager::Answer> file_manager;  // none: nobody owns the name
        std::optional<std::string> error;                     // none: success
    };
    const Case cases[] = {
        {"no file manager", std::nullopt,
         "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.FileManager1 "
         "was not provided by any .service files"},
        {"shows the files", FakeFileManager::Answer::Shows, std::nullopt},
        {"refuses", FakeFileManager::Answer::Refuses,
         std::string("GDBus.Error:org.freedesktop.DBus.Error.Failed: ") + FakeFileManager::kRefusal},
    };
    const std::filesystem::path cwd = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FakeFileManager> manager;
        if (c.file_manager) manager.emplace(bus_.address(), *c.file_manager);
        LauncherApp app;
        const std::filesystem::path paths[] = {"/srv/a b/ü.txt", "relative.pdf"};
        app.launcher->reveal_in_file_manager_async(app.handle(), paths, app.record());
        EXPECT_TRUE(app.outcomes.empty());
        ASSERT_TRUE(pump_until(
            app.backend(), [&] { return !app.outcomes.empty(); }, 20s));
        ASSERT_EQ(app.outcomes.size(), 1u);
        EXPECT_EQ(app.on_main_thread, std::vector<bool>{true});
        if (c.error) {
            ASSERT_FALSE(app.outcomes[0]);
            EXPECT_EQ(app.outcomes[0].error(), *c.error);
        } else {
            EXPECT_TRUE(app.outcomes[0]) << app.outcomes[0].error();
        }
        if (manager) {
            // Relative paths are made absolute; the URIs are escaped.
            ASSERT_EQ(manager->calls().size(), 1u);
            EXPECT_EQ(manager->calls()[0],
                      (std::vector<std::string>{"file:///srv/a%20b/%C3%BC.txt",
                                                "file://" + (cwd / "relative.pdf").string()}));
        }
    }
}

TEST_F(FileManagerReveal, NoBusIsAnErrorOfItsOwn) {
    LauncherApp app;
    const std::filesystem::path items[] = {"/tmp/file.txt"};
    {
        EnvOverride unreachable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/shell-test-bus");
        app.launcher->reveal_in_file_manager_async(app.handle(), items, app.record());
    }
    app.launcher->reveal_in_file_manager_async(app.handle(), {}, app.record());
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return app.outcomes.size() == 2; }, 20s));
    for (const auto& outcome : app.outcomes) EXPECT_FALSE(outcome);
}

TEST_F(FileManagerReveal, SilentFileManagerIsGivenUpAfterItsTime) {
    FakeFileManager manager(bus_.address(), FakeFileManager::Answer::Never);
    LauncherApp app;
    const auto asked = std::chrono::steady_clock::now();
    auto revealing =
        app.backend().play_command("main", "plugin:opener|reveal_item_in_dir", R"({"paths":["/srv/x.txt"]})");
    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return manager.calls().size() == 1; }, 10s));
    // The loop serves other calls while the file manager says nothing.
    auto other = app.backend().play_command("main", "plugin:opener|open_path", R"({"path":"/etc/passwd"})");
    EXPECT_TRUE(other->answered_once());
    EXPECT_TRUE(revealing->replies.empty());

    ASSERT_TRUE(pump_until(
        app.backend(), [&] { return !revealing->replies.empty(); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_TRUE(revealing->answered_once());
    EXPECT_EQ(revealing->error(), "the file manager did not answer within 5 s");
}

TEST(LauncherStatusText, NamesTheSignal) {
    const std::string argv[] = {"xdg-open", "x"};
    EXPECT_EQ(launcher_failed_text(argv, 9), R"(Launcher "xdg-open" "x" failed with signal: 9 (SIGKILL))");
    EXPECT_EQ(launcher_failed_text(argv, 1 << 8), R"(Launcher "xdg-open" "x" failed with exit status: 1)");
}

}  // namespace
}  // namespace shell
