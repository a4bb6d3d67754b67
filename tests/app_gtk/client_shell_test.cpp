// The client's main window in a real WebKit view: its user agent, the print and link patches, the
// launcher's own click script, new-window requests, downloads, and a page the permission table refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/src/client_identity.h"
#include "app/src/page_scripts.h"
#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/test_pages.h"
#include "tests/app_gtk/x11_input.h"
#include "tests/common/stderr_capture.h"

namespace app_gtk_test {
namespace {

using nlohmann::json;
using test_support::Reply;
using test_support::visible_webview_windows;

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kBlankTarget = "https://docs.example.com/guide?x=1#part";
constexpr const char* kMailTarget = "mailto:help@example.com?subject=hi";

// Serves the links page and the page its target=_self link leads to; the links page's URL.
std::string serve_link_pages(GtkClient& client) {
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    client.service().serve("/second.html", Reply::text(200, kSecondPage, kHtml));
    return client.service().url("/links.html");
}

bool click_element(WebKitWebView* view, const char* selector) {
    auto point = element_centre_on_screen(view, selector);
    if (!point) {
        ADD_FAILURE() << "no element " << selector;
        return false;
    }
    return click_at(*point);
}

std::string current_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

TEST(ClientShell, MainPageSendsTheClientUserAgentInScriptAndRequest) {
    GtkClient client("/links.html");
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    const int status = client.run([&](Session&) {
        WebKitWebView* view = loaded_main_view(client.service().url("/links.html"));
        EXPECT_EQ(eval_json(view, "navigator.userAgent"), json(client_kavo_lib::client_user_agent()));
    });
    EXPECT_EQ(status, kDriverFinished);
    bool seen_page = false;
    for (const auto& request : client.service().requests()) {
        if (request.path() != "/links.html") continue;
        seen_page = true;
        EXPECT_EQ(request.header("User-Agent"), client_kavo_lib::client_user_agent());
    }
    EXPECT_TRUE(seen_page);
}

TEST(ClientShell, PagePrintGoesToThePrintCommandAlone) {
    GtkClient client("/links.html");
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    const std::string page = client.service().url("/links.html");
    client.run([&](Session& session) {
        WebKitWebView* view = loaded_main_view(page);
        eval_json(view, "window.print(); true");
        ASSERT_TRUE(pump_until([&] { return session.seen.prints().size() == 1; }));
        EXPECT_EQ(session.seen.prints(), std::vector<std::string>{page});
        ASSERT_EQ(session.seen.calls_of("print_page").size(), 1u);
        EXPECT_EQ(session.seen.calls_of("print_page")[0].window, "main");

        // A second print is a second command. The page's own print, which would show the window's dialog
        // too, never runs besides: each print is one command and one dialog.
        eval_json(view, "window.print(); true");
        ASSERT_TRUE(pump_until([&] { return session.seen.prints().size() == 2; }));
        pump_for(500ms);
        EXPECT_EQ(session.seen.prints().size(), 2u);
        EXPECT_EQ(session.seen.calls_of("print_page").size(), 2u);
    });
}

TEST(ClientShell, LinksGoToTheBrowserOrNavigateByTheirTarget) {
    GtkClient client("/links.html");
    const std::string page = serve_link_pages(client);
    client.run([&](Session& session) {
        WebKitWebView* view = loaded_main_view(page);

        // target=_blank to https: the client's link script sends it to the browser; the page stays.
        ASSERT_TRUE(click_element(view, "#blank"));
        ASSERT_TRUE(pump_until([&] { return client.opener().calls().size() == 1; }));
        EXPECT_EQ(client.opener().calls(), std::vector<std::string>{kBlankTarget});
        auto opened = session.seen.calls_of("open_external_url");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].window, "main");
        EXPECT_EQ(opened[0].args, json({{"url", kBlankTarget}}));
        EXPECT_EQ(current_uri(view), page);
        EXPECT_EQ(visible_webview_windows(), 1);

        // mailto with target=_blank: left to the launcher's own script, which opens it through its own
        // command; the client's command is not called again.
        ASSERT_TRUE(click_element(view, "#mail"));
        ASSERT_TRUE(pump_until([&] { return client.opener().calls().size() == 2; }));
        EXPECT_EQ(client.opener().calls()[1], kMailTarget);
        EXPECT_EQ(session.seen.calls_of("open_external_url").size(), 1u);
        EXPECT_EQ(current_uri(view), page);

        // target=_self: navigates inside the window, nothing goes to the browser.
        ASSERT_TRUE(click_element(view, "#self"));
        EXPECT_TRUE(wait_loaded(view, client.service().url("/second.html")));
        EXPECT_EQ(client.opener().calls().size(), 2u);
        EXPECT_EQ(visible_webview_windows(), 1);
    });
}

// Counts the main frame's load events (started, committed, …) of a webview while it lives.
class LoadEvents {
  public:
    explicit LoadEvents(WebKitWebView* view) : view_(view) {
        handler_ = g_signal_connect(
            view, "load-changed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gpointer count) { ++*static_cast<int*>(count); }),
            &count_);
    }
    ~LoadEvents() { g_signal_handler_disconnect(view_, handler_); }
    LoadEvents(const LoadEvents&) = delete;
    LoadEvents& operator=(const LoadEvents&) = delete;
    int count() const { return count_; }

  private:
    WebKitWebView* view_;
    gulong handler_ = 0;
    int count_ = 0;
};

TEST(ClientShell, PlainLinksToSchemesTheWebviewCannotShowLeaveThePageWhereItIs) {
    GtkClient client("/links.html");
    const std::string page = serve_link_pages(client);
    client.run([&](Session& session) {
        WebKitWebView* view = loaded_main_view(page);
        LoadEvents loads(view);
        eval_json(view,
                  "window.__marker = 'same document'; window.__seenLinks = [];"
                  " document.addEventListener('click', function (e) {"
                  " var a = e.target.closest('a'); if (a) window.__seenLinks.push(a.id); }); true");
        const char* links[] = {"plainMail", "plainTel", "plainOther"};
        for (std::size_t i = 0; i < std::size(links); ++i) {
            SCOPED_TRACE(links[i]);
            ASSERT_TRUE(click_element(view, (std::string("#") + links[i]).c_str()));
            ASSERT_TRUE(wait_true(view, "window.__seenLinks.length === " + std::to_string(i + 1)));
        }
        // A script that sends the page to such an address fares the same.
        eval_json(view, "location.href = 'tel:+8610010001000'; true");
        // WebKit's error page, had it come, would have replaced the document by now.
        pump_for(1500ms);

        EXPECT_EQ(eval_json(view, "window.__marker"), json("same document"));
        EXPECT_EQ(eval_json(view, "window.__seenLinks"),
                  json::array({"plainMail", "plainTel", "plainOther"}));
        EXPECT_EQ(current_uri(view), page);
        EXPECT_EQ(loads.count(), 0);
        // Nothing went to the system either: the launcher's script takes only new-target and modified clicks.
        EXPECT_TRUE(client.opener().calls().empty());
        EXPECT_TRUE(session.seen.commands().empty());
        EXPECT_EQ(visible_webview_windows(), 1);

        // The page still navigates where the webview can show it.
        ASSERT_TRUE(click_element(view, "#self"));
        EXPECT_TRUE(wait_loaded(view, client.service().url("/second.html")));
    });
}

TEST(ClientShell, PatchScriptsEvaluatedAgainChangeNothing) {
    GtkClient client("/links.html");
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    client.run([&](Session& session) {
        WebKitWebView* view = loaded_main_view(client.service().url("/links.html"));
        ASSERT_EQ(eval_json(view, "window.__kavoPrintPatched === true && window.__kavoLinkPatched === true"),
                  json(true));
        // Every listener added from now on is counted.
        eval_json(view, R"(window.__printBefore = window.print;
            window.__listenersAdded = 0;
            (function (add) {
              EventTarget.prototype.addEventListener = function () {
                window.__listenersAdded++;
                return add.apply(this, arguments);
              };
            })(EventTarget.prototype.addEventListener); true)");
        for (int round = 0; round < 2; ++round) {
            eval_json(view, std::string(client_kavo_lib::print_patch_script) + "; true");
            eval_json(view, std::string(client_kavo_lib::link_patch_script) + "; true");
        }
        EXPECT_EQ(eval_json(view, "window.print === window.__printBefore"), json(true));
        EXPECT_EQ(eval_json(view, "window.__listenersAdded"), json(0));

        // The one print replacement and the one link listener still do their work, once.
        eval_json(view, "window.print(); true");
        ASSERT_TRUE(click_element(view, "#blank"));
        ASSERT_TRUE(pump_until([&] { return client.opener().calls().size() == 1; }));
        ASSERT_TRUE(pump_until([&] { return session.seen.prints().size() == 1; }));
        EXPECT_EQ(session.seen.calls_of("open_external_url").size(), 1u);
        EXPECT_EQ(session.seen.calls_of("print_page").size(), 1u);
    });
}

TEST(ClientShell, ScriptWindowRequestsOpenOnlyWebAddressesInTheBrowser) {
    GtkClient client("/links.html");
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    const std::string page = client.service().url("/links.html");
    StderrCapture stderr_lines;
    client.run([&](Session& session) {
        WebKitWebView* view = loaded_main_view(page);
        struct Case {
            const char* requested;
            const char* opened;  // null: nothing opens
        };
        const Case cases[] = {
            {"about:blank", nullptr},
            {"data:text/html,<p>x</p>", nullptr},
            {"https://example.com/popup?a=1", "https://example.com/popup?a=1"},
            {"HTTPS://EXAMPLE.COM/Up", "https://example.com/Up"},
            {"http://127.0.0.1:9/plain", "http://127.0.0.1:9/plain"},
        };
        std::vector<std::string> expected;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.requested);
            // The script gets no window, whatever the address.
            EXPECT_EQ(eval_json(view, "window.open(" + json(c.requested).dump() + ") === null"), json(true));
            if (c.opened) {
                expected.push_back(c.opened);
                ASSERT_TRUE(pump_until([&] { return client.opener().calls().size() == expected.size(); }));
            }
            EXPECT_EQ(client.opener().calls(), expected);
        }
        EXPECT_EQ(current_uri(view), page);
        EXPECT_EQ(visible_webview_windows(), 1);
        EXPECT_TRUE(session.seen.calls_of("open_external_url").empty());
    });
    EXPECT_EQ(stderr_lines.kavo_lines(), std::vector<std::string>{"[kavo] CLIENT_BASE_URL => " + page});
}

TEST(ClientShell, DownloadLandsUnderAFreeNameAndThePageIsTold) {
    GtkClient client("/links.html");
    client.service().serve("/links.html", Reply::text(200, kLinksPage, kHtml));
    const std::string content = "%PDF-1.4 not really a pdf\n" + std::string(100000, 'x') + "\nend";
    client.service().serve("/files/report.pdf", Reply::text(200, content, "application/pdf"));
    client.service().serve("/files/broken.zip",
                           Reply::generated(1 << 20, "application/zip").with_cut_after(100000));
    std::filesystem::create_directories(client.download_dir());
    std::ofstream(client.download_dir() / "report.pdf") << "taken";

    client.run([&](Session&) {
        WebKitWebView* view = loaded_main_view(client.service().url("/links.html"));
        ASSERT_TRUE(click_element(view, "#download"));
        ASSERT_TRUE(wait_true(view, "window.__messages.length > 0", 20s));
        EXPECT_EQ(eval_json(view, "window.__messages"), json::array({"下载完成"}));
        // The file manager cannot be reached on this bus, so its folder goes to the system opener.
        ASSERT_TRUE(pump_until([&] { return client.opener().finished_count() == 1; }));
        EXPECT_EQ(client.opener().calls(), std::vector<std::string>{client.download_dir().string()});

        // A download whose connection breaks: the page is told, nothing is opened.
        ASSERT_TRUE(click_element(view, "#broken"));
        ASSERT_TRUE(wait_true(view, "window.__messages.length > 1", 20s));
        EXPECT_EQ(eval_json(view, "window.__messages"), json::array({"下载完成", "下载失败，请重试"}));
        EXPECT_EQ(client.opener().calls().size(), 1u);
    });

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(client.download_dir())) {
        names.insert(entry.path().filename().string());
    }
    // The broken one left nothing behind, not even the file reserved for it.
    EXPECT_EQ(names, (std::set<std::string>{"report.pdf", "report (1).pdf"}));
    std::ifstream saved(client.download_dir() / "report (1).pdf", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), content);
    std::ifstream kept(client.download_dir() / "report.pdf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken");
}

TEST(ClientShell, PageOutsideThePermissionTableKeepsItsScriptsButIsRefused) {
    GtkClient client;
    const std::filesystem::path page_file = client.home() / "refused.html";
    std::ofstream(page_file) << kLinksPage;
    const std::string page = "file://" + page_file.string();
    client.set_base_url(page);

    client.run([&](Session& session) {
        WebKitWebView* view = loaded_main_view(page);
        EXPECT_EQ(eval_json(view, "window.__kavoPrintPatched === true && window.__kavoLinkPatched === true"),
                  json(true));

        EXPECT_EQ(invoke_from_page(view, "print_page"),
                  json({{"ok", false}, {"error", "Command print_page not allowed by ACL"}}));
        EXPECT_EQ(invoke_from_page(view, "plugin:opener|open_url", "{ url: 'https://example.com/' }"),
                  json({{"ok", false}, {"error", "Command plugin:opener|open_url not allowed by ACL"}}));

        // The print patch is refused and falls back to the page's own print, which shows the window's
        // dialog all the same.
        eval_json(view, "window.print(); true");
        EXPECT_TRUE(pump_until([&] { return session.seen.prints().size() == 1; }));
        EXPECT_EQ(session.seen.prints(), std::vector<std::string>{page});

        // A new-target link: its default is cancelled by the link script, whose call is refused; a mailto
        // link: the launcher's call is refused. Neither reaches the browser.
        eval_json(view,
                  "window.__seen = []; window.addEventListener('click', function (e) {"
                  " window.__seen.push(e.defaultPrevented); }); true");
        ASSERT_TRUE(click_element(view, "#blank"));
        ASSERT_TRUE(click_element(view, "#mail"));
        ASSERT_TRUE(wait_true(view, "window.__seen.length === 2"));
        EXPECT_EQ(eval_json(view, "window.__seen"), json::array({true, true}));
        // A later call is answered after the refusals of the earlier ones.
        invoke_from_page(view, "print_page");
        EXPECT_EQ(current_uri(view), page);
        EXPECT_EQ(visible_webview_windows(), 1);
        EXPECT_TRUE(client.opener().calls().empty());
        EXPECT_TRUE(session.seen.commands().empty());
    });
}

}  // namespace
}  // namespace app_gtk_test
