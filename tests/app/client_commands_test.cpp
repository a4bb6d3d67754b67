// The client's start-up, page commands, new-window handling and downloads on the headless back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/src/app_state.h"
#include "app/src/client_identity.h"
#include "app/src/download_folder.h"
#include "app/src/page_scripts.h"
#include "app/src/setup.h"
#include "tests/app/client_harness.h"
#include "tests/common/private_session_bus.h"
#include "tests/common/stderr_capture.h"

namespace client_kavo_lib {
namespace {

using shell::HeadlessBackend;
using namespace std::chrono_literals;

TEST(ResolveBaseUrl, EnvironmentValueTable) {
    const std::string fallback = default_base_url();
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, fallback},
        {std::string(""), fallback},
        {std::string("\xff\xfehttp://127.0.0.1/"), fallback},                  // not UTF-8
        {std::string("  http://127.0.0.1:9000  "), "http://127.0.0.1:9000/"},  // the parser drops the blanks
        {std::string("http://127.0.0.1:9000"), "http://127.0.0.1:9000/"},
        {std::string("localhost:8080"), "localhost:8080"},  // scheme "localhost"
        {std::string("no-colon-here"), fallback},
        {std::string("1host:8080"), fallback},
        {std::string("https://Sub.Example.TEST/a b?q"), "https://sub.example.test/a%20b?q"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(resolve_base_url(value).href(), expected) << value.value_or("<unset>");
    }
    EXPECT_EQ(fallback, "https://www.kavo.example/?from=client");
}

TEST(StartLine, PasswordOfTheBaseUrlIsHidden) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:secret@127.0.0.1:9000/", "http://user:***@127.0.0.1:9000/"},
        {"http://:secret@127.0.0.1/a?b#c", "http://:***@127.0.0.1/a?b#c"},
        {"https://user@example.test/", "https://user@example.test/"},  // no password: nothing to hide
        {"https://example.test/?password=x", "https://example.test/?password=x"},
        {"http://u:p%40ss%3Aword@example.test/", "http://u:***@example.test/"},
    };
    for (const auto& [given, shown] : cases) {
        auto url = support::url::Url::parse(given);
        ASSERT_TRUE(url) << given;
        EXPECT_EQ(href_with_password_hidden(*url), shown) << given;
    }
}

TEST(ClientIdentity, UserAgentEndsInTheVersionToken) {
    EXPECT_EQ(client_user_agent().size(), 134u);
    EXPECT_TRUE(client_user_agent().ends_with(" KAVOClient/0.2.0"));
    EXPECT_EQ(kClientVersion, "0.2.0");
}

TEST(Setup, LogsTheBaseUrlAndBuildsTheMainWindow) {
    StderrCapture errors;
    ClientHarness client;
    int status = client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        const auto* main = b.window("main");
        ASSERT_NE(main, nullptr);
        const shell::WebviewWindowBuilder& spec = main->spec.settings;
        EXPECT_EQ(spec.url.external_url->href(), client.service.url("/index.html?from=client"));
        EXPECT_EQ(spec.user_agent, client_user_agent());
        EXPECT_EQ(spec.title, "");
        EXPECT_TRUE(spec.title_hidden);
        EXPECT_EQ(spec.inner_size, (shell::LogicalSize{1280, 800}));
        EXPECT_EQ(spec.min_inner_size, (shell::LogicalSize{900, 600}));
        EXPECT_FALSE(spec.max_inner_size.has_value());
        EXPECT_TRUE(spec.resizable && spec.minimizable && spec.maximizable && spec.closable &&
                    spec.decorations);
        EXPECT_FALSE(spec.centered || spec.transparent || spec.always_on_top || spec.background_color);
        ASSERT_GE(spec.page_scripts.size(), 2u);
        // The client's two scripts come last, print patch first, after the shell's own scripts.
        EXPECT_EQ(spec.page_scripts[spec.page_scripts.size() - 2], print_patch_script);
        EXPECT_EQ(spec.page_scripts.back(), link_patch_script);
        EXPECT_EQ(b.window_labels(), std::vector<std::string>{"main"});
    });
    EXPECT_EQ(status, HeadlessBackend::kIdleExit);
    auto lines = errors.kavo_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[kavo] CLIENT_BASE_URL => " + client.service.url("/index.html?from=client"));
    auto request = client.service.requests().at(0);
    EXPECT_EQ(request.target, "/api/client/version?version=0.2.0&platform=macos");
    EXPECT_EQ(request.header("User-Agent"), client_user_agent());
}

struct CommandCase {
    const char* name;
    const char* command;
    const char* args;
    bool ok;
    const char* expected;  // the JSON answer, or the rejection text
};

TEST(Commands, AnswersAndFailureTextsWithoutAnOffer) {
    const CommandCase cases[] = {
        {"print from main", "print_page", "{}", true, "null"},
        {"url missing", "open_external_url", "{}", false,
         "invalid args `url` for command `open_external_url`: command open_external_url missing required key "
         "url"},
        {"url not a string", "open_external_url", R"({"url":5})", false,
         "invalid args `url` for command `open_external_url`: invalid type: integer `5`, expected a string"},
        {"url blank", "open_external_url", R"({"url":" \u3000\t"})", false, "relative URL without a base"},
        {"url without scheme", "open_external_url", R"({"url":"example.test/a"})", false,
         "relative URL without a base"},
        {"url bad port", "open_external_url", R"({"url":"https://example.test:99999/"})", false,
         "invalid port number"},
        {"url bad IPv6", "open_external_url", R"({"url":"http://[::1/"})", false, "invalid IPv6 address"},
        {"mailto refused", "open_external_url", R"({"url":"mailto:a@example.test"})", false,
         "unsupported url scheme"},
        {"javascript refused", "open_external_url", R"j({"url":"javascript:alert(1)"})j", false,
         "unsupported url scheme"},
        {"file refused", "open_external_url", R"({"url":"file:///etc/passwd"})", false,
         "unsupported url scheme"},
        {"no offer yet", "get_update_info", "{}", false, "no pending update"},
        {"no offer to download", "start_update_download", "{}", false, "暂无本平台安装包下载地址"},
        {"resize without args", "resize_update_window", "null", false,
         "invalid args `withProgress` for command `resize_update_window`: command resize_update_window "
         "missing "
         "required key withProgress"},
        {"resize snake case key", "resize_update_window", R"({"with_progress":true})", false,
         "invalid args `withProgress` for command `resize_update_window`: command resize_update_window "
         "missing "
         "required key withProgress"},
        {"resize text true", "resize_update_window", R"({"withProgress":"true"})", false,
         "invalid args `withProgress` for command `resize_update_window`: invalid type: string \"true\", "
         "expected a boolean"},
        {"resize null", "resize_update_window", R"({"withProgress":null})", false,
         "invalid args `withProgress` for command `resize_update_window`: invalid type: null, expected a "
         "boolean"},
        {"resize without window", "resize_update_window", R"({"withProgress":true})", false,
         "update window not found"},
        {"letter case refused by the table", "Print_Page", "{}", false,
         "Command Print_Page not allowed by ACL"},
        {"plugin command outside the table", "plugin:window|set_size", "{}", false,
         "Command plugin:window|set_size not allowed by ACL"},
    };
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        for (const CommandCase& c : cases) {
            SCOPED_TRACE(c.name);
            auto call = b.play_command("main", c.command, c.args);
            b.run_pending();
            ASSERT_TRUE(call->answered_once()) << call->replies.size();
            EXPECT_EQ(call->ok(), c.ok);
            if (c.ok) {
                EXPECT_EQ(call->value().dump(), c.expected);
            } else {
                EXPECT_EQ(call->error(), c.expected);
            }
        }
        EXPECT_EQ(b.window("main")->print_count, 1);
    });
    EXPECT_TRUE(client.opener.calls().empty());
}

TEST(Commands, OpenExternalUrlOpensTheNormalisedUrl) {
    StderrCapture errors;
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        auto call = b.play_command("main", "open_external_url",
                                   R"({"url":"\u00a0 HTTPS://Example.TEST/a b?q=1 \n"})");
        // Answered inside the call, without waiting for the opener.
        ASSERT_TRUE(call->answered_once());
        EXPECT_TRUE(call->ok()) << call->error();
        ASSERT_TRUE(pump_until(
            b, [&] { return client.opener.finished_count() == 1; }, 10s));
        EXPECT_EQ(client.opener.calls(), std::vector<std::string>{"https://example.test/a%20b?q=1"});
        b.run_until([] { return false; }, 100ms);
    });
    for (const auto& line : errors.kavo_lines()) EXPECT_EQ(line.find("opener"), std::string::npos) << line;
}

std::vector<std::string> opener_lines(const StderrCapture& errors) {
    return errors.lines_starting_with("[kavo] opener.open_url failed: ");
}

TEST(Commands, FailingOpenerWritesOneLineAndChangesNoAnswer) {
    StderrCapture errors;
    ClientHarness client(/*opener_status=*/3);
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        auto call = b.play_command("main", "open_external_url", R"({"url":"https://example.test/"})");
        EXPECT_TRUE(call->answered_once() && call->ok());
        // The line comes once the opener has ended, from the main thread's loop; once.
        ASSERT_TRUE(pump_until(
            b, [&] { return !opener_lines(errors).empty(); }, 10s));
        b.run_until([] { return false; }, 200ms);
    });
    const auto lines = opener_lines(errors);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              R"([kavo] opener.open_url failed: Launcher "xdg-open" "https://example.test/" failed with )"
              "exit status: 3");
}

TEST(NewWindows, HttpAndHttpsGoToTheBrowserAndEveryWindowIsRefused) {
    StderrCapture errors;
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        for (const char* url : {"https://example.test/x", "HTTP://Example.test/Y", "about:blank",
                                "mailto:a@b.c", "data:text/html,hi", "javascript:void(0)", "file:///tmp/x"}) {
            EXPECT_EQ(b.play_new_window("main", url).answer, shell::NewWindowAnswer::Deny) << url;
        }
        ASSERT_TRUE(pump_until(
            b, [&] { return client.opener.finished_count() == 2; }, 10s));
        b.run_until([] { return false; }, 100ms);
        EXPECT_EQ(b.window_labels(), std::vector<std::string>{"main"});
    });
    // The two openers run side by side: in whichever order they got going.
    auto opened = client.opener.calls();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.test/Y", "https://example.test/x"}));
    EXPECT_EQ(errors.kavo_lines().size(), 1u);  // only the start-up line
}

std::string notice(std::string_view message) { return download_notice_script(message); }

TEST(DownloadNotice, EightLinesWithTabs) {
    EXPECT_EQ(notice("下载完成"),
              "(function(){\n"
              "\t\t\tvar m = \"下载完成\";\n"
              "\t\t\tif (typeof showMessage === 'function') {\n"
              "\t\t\t\tshowMessage(m);\n"
              "\t\t\t} else if (typeof window.showMessage === 'function') {\n"
              "\t\t\t\twindow.showMessage(m);\n"
              "\t\t\t}\n"
              "\t\t})();");
}

TEST(Downloads, SavedUnderFreeNamesShownAndAnnounced) {
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        const auto folder = client.download_dir();
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "report.pdf") << "old";

        // Taken name: the next free one; the handler replaces the proposed destination and reserves it
        // as an empty file of its own.
        auto chosen =
            b.play_download_requested("main", "https://files.example.test/r?id=1", "/tmp/x/report.pdf");
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->path, folder / "report (1).pdf");
        EXPECT_TRUE(chosen->reserved);
        EXPECT_TRUE(std::filesystem::is_regular_file(chosen->path));
        EXPECT_EQ(std::filesystem::file_size(chosen->path), 0u);
        std::ofstream(chosen->path) << "new";  // the web engine writes the file
        b.play_download_finished("main", "https://files.example.test/r?id=1", true);
        b.run_pending();

        // No usable last component: download.bin. (A played download that fails keeps its reserved file,
        // since nothing here plays the engine's clean-up, so each next one gets the next free name.)
        const char* unusable[] = {"", "/", "/tmp/..", "/tmp/x/."};
        for (std::size_t i = 0; i < std::size(unusable); ++i) {
            auto named = b.play_download_requested("main", "https://files.example.test/blob", unusable[i]);
            ASSERT_TRUE(named.has_value());
            EXPECT_EQ(named->path.filename(), numbered_file_name("download.bin", i)) << unusable[i];
            b.play_download_finished("main", "https://files.example.test/blob", false);
        }
        b.run_pending();

        // A download that fails before it was ever given a destination.
        b.play_download_finished("main", "https://files.example.test/never", false);
        b.run_pending();

        auto downloads = handle.state<AppState>().downloads.lock();
        EXPECT_TRUE(downloads->empty());

        const auto* main = b.window("main");
        std::vector<std::string> notices;
        for (const auto& script : main->evaluated_scripts) {
            if (script.rfind("(function(){\n", 0) == 0) notices.push_back(script);
        }
        EXPECT_EQ(notices,
                  (std::vector<std::string>{notice("下载完成"), notice("下载失败，请重试"),
                                            notice("下载失败，请重试"), notice("下载失败，请重试"),
                                            notice("下载失败，请重试"), notice("下载失败，请重试")}));
        // Revealing needs a file manager on the session bus; without one the folder is opened instead.
        ASSERT_TRUE(pump_until(
            b, [&] { return client.opener.finished_count() == 1; }, 10s));
    });
    EXPECT_EQ(client.opener.calls(), std::vector<std::string>{client.download_dir().string()});
}

TEST(Downloads, ReplacedPairAndMovedFile) {
    ClientHarness client;
    client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        const auto folder = client.download_dir();
        const char* url = "https://files.example.test/same";
        auto first = b.play_download_requested("main", url, "a.txt");
        std::ofstream(first->path) << "1";
        auto second = b.play_download_requested("main", url, "a.txt");
        EXPECT_EQ(second->path, folder / "a (1).txt");
        std::ofstream(second->path) << "2";
        // The first finish takes the second download's path; the second finds no pair: the folder opens.
        b.play_download_finished("main", url, true);
        b.play_download_finished("main", url, true);

        // A finished file moved away: its folder opens.
        auto moved = b.play_download_requested("main", "https://files.example.test/moved", "m.txt");
        std::filesystem::remove(moved->path);
        b.play_download_finished("main", "https://files.example.test/moved", true);
        ASSERT_TRUE(pump_until(
            b, [&] { return client.opener.finished_count() == 3; }, 10s));
    });
    EXPECT_EQ(client.opener.calls(),
              (std::vector<std::string>{client.download_dir().string(), client.download_dir().string(),
                                        client.download_dir().string()}));
}

TEST(Downloads, FolderIsShownByTheFirstStepThatWorks) {
    using Answer = test_support::FakeFileManager::Answer;
    struct Case {
        const char* name;
        std::optional<Answer> file_manager;  // none: nobody on the bus shows files
        int opener_status;
        bool file_kept;  // false: the file is moved away before the download finishes
        std::size_t file_manager_asked;
        std::size_t opener_runs;  // the folder with the opener, then the last resort
    };
    const Case cases[] = {
        {"the file manager shows the file", Answer::Shows, 0, true, 1, 0},
        {"the file manager refuses: the folder goes to the opener", Answer::Refuses, 0, true, 1, 1},
        {"no file manager: the folder goes to the opener", std::nullopt, 0, true, 0, 1},
        {"the opener fails too: the last resort starts it again", Answer::Refuses, 3, true, 1, 2},
        {"the file is gone: the folder goes straight to the opener", Answer::Shows, 0, false, 0, 1},
    };
    const auto& bus = test_support::PrivateSessionBus::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHarness client(c.opener_status);
        EnvOverride bus_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
        std::optional<test_support::FakeFileManager> file_manager;
        if (c.file_manager) file_manager.emplace(bus.address(), *c.file_manager);
        auto asked = [&] { return file_manager ? file_manager->calls().size() : 0u; };
        std::filesystem::path saved;
        client.run([&](HeadlessBackend& b, const shell::ClientHandle&) {
            ASSERT_TRUE(client.wait_for_version_request(b));
            const char* url = "https://files.example.test/report.pdf";
            saved = b.play_download_requested("main", url, "report.pdf").value().path;
            if (c.file_kept) {
                std::ofstream(saved) << "pdf";
            } else {
                std::filesystem::remove(saved);  // the handler reserved it; the user moved it away
            }
            b.play_download_finished("main", url, true);
            ASSERT_TRUE(pump_until(
                b,
                [&] {
                    return asked() == c.file_manager_asked && client.opener.finished_count() == c.opener_runs;
                },
                20s));
            // And nothing more comes.
            b.run_until([] { return false; }, 300ms);
        });
        EXPECT_EQ(asked(), c.file_manager_asked);
        if (asked() > 0) {
            EXPECT_EQ(file_manager->calls()[0],
                      std::vector<std::string>{"file://" + std::filesystem::canonical(saved).string()});
        }
        EXPECT_EQ(client.opener.calls(),
                  std::vector<std::string>(c.opener_runs, client.download_dir().string()));
    }
}

}  // namespace
}  // namespace client_kavo_lib
