// The client's main window while the outside programs it starts hang: a file manager on the session bus
// that never answers, and a system opener that does not return. The page's calls are answered meanwhile,
// and what comes after (the next way of showing the folder, the failure line, the launcher's answer)
// happens when the answer, or the file manager's time limit, has come.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/test_pages.h"
#include "tests/common/private_session_bus.h"
#include "tests/common/stderr_capture.h"

namespace app_gtk_test {
namespace {

using nlohmann::json;
using test_support::Reply;

constexpr const char* kHtml = "text/html; charset=utf-8";

// The answer of a command that goes through the client's own handler and needs nothing outside.
const json kNoOffer = {{"ok", false}, {"error", "no pending update"}};

std::vector<std::string> opener_failure_lines(const StderrCapture& errors) {
    std::vector<std::string> found = errors.lines_starting_with("[kavo] opener.open_url failed: ");
    std::sort(found.begin(), found.end());
    return found;
}

TEST(OutsidePrograms, DownloadWithASilentFileManagerAndAHangingOpener) {
    const auto& bus = test_support::PrivateSessionBus::shared();
    test_support::FakeFileManager file_manager(bus.address(), test_support::FakeFileManager::Answer::Never);
    GtkClient client("/links.html", /*opener_status=*/0, /*hold_opener=*/true);
    EnvOverride bus_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    client.service().serve("/files/report.pdf", Reply::text(200, "%PDF-1.4 report", "application/pdf"));

    client.run([&](Session&) {
        WebKitWebView* view = loaded_main_view(client.service().url("/links.html"));
        ASSERT_NE(view, nullptr);
        eval_json(view, "document.getElementById('download').click(); true");
        ASSERT_TRUE(wait_true(view, "window.__messages.length > 0", 30s));
        // The page is told once the file manager has been asked, not once it has answered.
        EXPECT_EQ(eval_json(view, "window.__messages"), json::array({"下载完成"}));
        ASSERT_TRUE(pump_until([&] { return file_manager.calls().size() == 1; }));
        const auto saved = std::filesystem::canonical(client.download_dir() / "report.pdf");
        EXPECT_EQ(file_manager.calls()[0], std::vector<std::string>{"file://" + saved.string()});

        // While the file manager says nothing, the page's calls are answered, and the folder waits for
        // its answer.
        EXPECT_EQ(invoke_from_page(view, "get_update_info"), kNoOffer);
        EXPECT_TRUE(client.opener().calls().empty());

        // Once its time is up the folder goes to the opener, which hangs in turn; the page is still
        // answered while it does.
        ASSERT_TRUE(pump_until([&] { return client.opener().started(); }, 30s));
        EXPECT_EQ(client.opener().calls(), std::vector<std::string>{client.download_dir().string()});
        EXPECT_EQ(invoke_from_page(view, "get_update_info"), kNoOffer);
        EXPECT_EQ(client.opener().finished_count(), 0u);

        // The opener succeeds when it is let go: nothing else is tried.
        client.opener().release();
        ASSERT_TRUE(pump_until([&] { return client.opener().finished_count() == 1; }));
        pump_for(300ms);
        EXPECT_EQ(client.opener().calls().size(), 1u);
        EXPECT_EQ(file_manager.calls().size(), 1u);
    });
}

TEST(OutsidePrograms, ExternalLinksWithAHangingOpener) {
    StderrCapture errors;
    GtkClient client("/links.html", /*opener_status=*/5, /*hold_opener=*/true);
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));

    client.run([&](Session&) {
        WebKitWebView* view = loaded_main_view(client.service().url("/links.html"));
        ASSERT_NE(view, nullptr);
        // The link script's command answers null at once; the new-window request gets no window at once.
        EXPECT_EQ(invoke_from_page(view, "open_external_url", "{ url: 'https://docs.example.com/a' }"),
                  json({{"ok", true}, {"value", nullptr}}));
        EXPECT_EQ(eval_json(view, "window.open('https://example.com/popup') === null"), json(true));
        // The launcher's own command answers when its opener has ended.
        eval_json(view,
                  "window.__opening = 'pending';"
                  "window.__SHELL__.core.invoke('plugin:opener|open_url', { url: 'mailto:help@example.com' })"
                  ".then(function (v) { window.__opening = { value: v }; },"
                  "      function (e) { window.__opening = { error: String(e) }; }); true");
        ASSERT_TRUE(pump_until([&] { return client.opener().started_count() == 3; }));

        // All three openers hang; the page is answered meanwhile and nothing has been reported yet.
        EXPECT_EQ(invoke_from_page(view, "get_update_info"), kNoOffer);
        EXPECT_EQ(eval_json(view, "window.__opening"), json("pending"));
        EXPECT_EQ(client.opener().finished_count(), 0u);
        EXPECT_TRUE(opener_failure_lines(errors).empty());

        // They fail when let go: the two client roads write one line each, the launcher's command rejects.
        client.opener().release();
        ASSERT_TRUE(wait_true(view, "typeof window.__opening === 'object'"));
        EXPECT_EQ(
            eval_json(view, "window.__opening"),
            json({{"error", R"(Launcher "xdg-open" "mailto:help@example.com" failed with exit status: 5)"}}));
        ASSERT_TRUE(pump_until([&] { return opener_failure_lines(errors).size() >= 2; }));
        pump_for(300ms);
    });
    EXPECT_EQ(
        opener_failure_lines(errors),
        (std::vector<std::string>{
            R"([kavo] opener.open_url failed: Launcher "xdg-open" "https://docs.example.com/a" failed with )"
            "exit status: 5",
            R"([kavo] opener.open_url failed: Launcher "xdg-open" "https://example.com/popup" failed with )"
            "exit status: 5"}));
}

TEST(OutsidePrograms, ClientThatEndsLeavesItsHangingOpenerBehind) {
    StderrCapture errors;
    GtkClient client("/links.html", /*opener_status=*/5, /*hold_opener=*/true);
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    const int status = client.run([&](Session&) {
        WebKitWebView* view = loaded_main_view(client.service().url("/links.html"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(invoke_from_page(view, "open_external_url", "{ url: 'https://docs.example.com/a' }"),
                  json({{"ok", true}, {"value", nullptr}}));
        ASSERT_TRUE(pump_until([&] { return client.opener().started(); }));
    });
    // The client ended without waiting for the opener; when the opener ends, nothing of the client runs.
    EXPECT_EQ(status, kDriverFinished);
    EXPECT_EQ(client.opener().finished_count(), 0u);
    client.opener().release();
    for (int i = 0; i < 2000 && client.opener().finished_count() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(client.opener().finished_count(), 1u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(opener_failure_lines(errors).empty());
    // (The client's clean-up checks that no launch still holds the application.)
}

}  // namespace
}  // namespace app_gtk_test
