// The lock of the main page in a real page, with real wheel, key and pointer input.
#include "app/src/updater/main_page_lock.h"

#include <gtest/gtest.h>

#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/test_pages.h"
#include "tests/app_gtk/x11_input.h"

namespace app_gtk_test {
namespace {

using nlohmann::json;
using test_support::Reply;

constexpr const char* kHtml = "text/html; charset=utf-8";

constexpr const char* kStylesheet =
    "html, body { overflow: hidden !important; }\n"
    "body::after {\n"
    "  content: \"\";\n"
    "  position: fixed;\n"
    "  inset: 0;\n"
    "  z-index: 2147483647;\n"
    "  background: rgba(15, 23, 42, 0.45);\n"
    "  pointer-events: auto;\n"
    "}";

struct LockPage {
    WebKitWebView* view;

    std::optional<ScreenPoint> point(const char* selector) const {
        return element_centre_on_screen(view, selector);
    }
    json value(std::string_view expression) const {
        auto v = eval_json(view, expression);
        return v ? *v : json("<threw>");
    }
    bool scrolled(std::chrono::milliseconds within) const {
        return pump_until([&] { return value("window.scrollY > 0") == json(true); }, within);
    }
    // A click on the link lands on the overlay, that is on the body, and goes nowhere.
    void expect_click_on_link_lands_on_overlay() const {
        auto link = point("#link");
        ASSERT_TRUE(link);
        ASSERT_TRUE(click_at(*link));
        ASSERT_TRUE(wait_true(view, "window.__clicks.length >= 1"));
        EXPECT_EQ(value("window.__clicks"), json::array({"BODY"}));
    }
    // An ordinary reload brings a document that is not locked.
    void expect_reload_unlocked() const {
        value("window.__before_reload = true; true");
        webkit_web_view_reload(view);
        ASSERT_TRUE(wait_true(
            view, "window.__before_reload === undefined && document.readyState === 'complete'", 30s));
        EXPECT_EQ(value("typeof window.__kavoUpdateLock"), json("undefined"));
    }
    // Turns the wheel over the page until the page has seen three wheel events (a page that has just
    // loaded may miss the first ones); whether they scroll is for the caller to see.
    bool wheel_reaches_page(ScreenPoint spot) const {
        value("window.__wheels = []; true");
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!wheel_down_at(spot, 3)) return false;
            if (wait_true(view, "window.__wheels.length >= 3", 5s)) return true;
        }
        return false;
    }
};

// The service of the lock tests with a forced update on offer: the lock page as `page`, the page its link
// leads to, and the version interface offering the update.
void serve_lock_page_with_an_offer(GtkClient& client, Reply page) {
    client.service().serve("/lock.html", std::move(page));
    client.service().serve("/clicked.html", Reply::text(200, "<p>clicked</p>", kHtml));
    client.service().serve(
        "/api/client/version",
        Reply::text(200, forced_update_answer(client.service().url("/app.dmg")), "application/json"));
}

TEST(MainPageLock, BlocksWheelKeysAndClicksOfTheLockedDocumentOnly) {
    GtkClient client("/lock.html");
    client.service().serve("/lock.html", Reply::text(200, kLockPage, kHtml));
    client.service().serve("/clicked.html", Reply::text(200, "<p>clicked</p>", kHtml));
    const std::string page = client.service().url("/lock.html");
    client.run([&](Session& session) {
        GtkWindow* main = wait_for_window(main_window);
        LockPage lock{webview_of(main)};
        ASSERT_TRUE(wait_loaded(lock.view, page));
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(main); }));
        auto field = lock.point("#field");
        auto link = lock.point("#link");
        auto spot = lock.point("#spot");
        ASSERT_TRUE(field && link && spot);

        // Unlocked, the same input scrolls and types: the checks below can fail.
        ASSERT_TRUE(click_at(*field));
        ASSERT_TRUE(wait_true(lock.view, "document.activeElement.id === 'field'"));
        ASSERT_TRUE(type_text("ab"));
        EXPECT_TRUE(wait_true(lock.view, "document.getElementById('field').value === 'ab'"));
        ASSERT_TRUE(lock.wheel_reaches_page(*spot));
        EXPECT_TRUE(lock.scrolled(15s));
        lock.value(
            "window.scrollTo(0, 0); document.getElementById('field').value = ''; window.__keys = [];"
            "window.__clicks = []; window.__wheels = []; true");
        ASSERT_TRUE(pump_until([&] { return lock.value("window.scrollY") == json(0); }));

        // Locked twice by the client: one style element, the stylesheet as written, the globals.
        client_kavo_lib::lock_main_for_update(session.handle);
        client_kavo_lib::lock_main_for_update(session.handle);
        EXPECT_EQ(lock.value("document.querySelectorAll('style#__kavo-update-lock-style').length"), json(1));
        EXPECT_EQ(lock.value("document.getElementById('__kavo-update-lock-style').textContent"),
                  json(kStylesheet));
        EXPECT_EQ(lock.value("document.head.lastElementChild.id"), json("__kavo-update-lock-style"));
        EXPECT_EQ(lock.value("[window.__kavoUpdateLock, typeof window.__kavoUpdateBlock]"),
                  json::array({true, "function"}));
        EXPECT_EQ(lock.value("getComputedStyle(document.body, '::after').zIndex"), json("2147483647"));

        // The wheel reaches the page's own listener cancelled, and nothing scrolls.
        ASSERT_TRUE(lock.wheel_reaches_page(*spot));
        EXPECT_EQ(lock.value("window.__wheels.every(function (p) { return p; })"), json(true));
        EXPECT_FALSE(lock.scrolled(1s));

        // Keys: the page's own keydown listener runs and finds each key cancelled; the field stays empty.
        lock.value("document.getElementById('field').focus(); true");
        ASSERT_TRUE(wait_true(lock.view, "document.activeElement.id === 'field'"));
        ASSERT_TRUE(type_text("cd"));
        ASSERT_TRUE(wait_true(lock.view, "window.__keys.length >= 2"));
        EXPECT_EQ(lock.value("window.__keys"),
                  json::array({{{"key", "c"}, {"prevented", true}}, {{"key", "d"}, {"prevented", true}}}));
        EXPECT_EQ(lock.value("document.getElementById('field').value"), json(""));

        // A click on the link lands on the overlay, that is on the body, and goes nowhere.
        ASSERT_TRUE(click_at(*link));
        ASSERT_TRUE(wait_true(lock.view, "window.__clicks.length >= 1"));
        EXPECT_EQ(lock.value("window.__clicks"), json::array({"BODY"}));
        EXPECT_EQ(std::string(webkit_web_view_get_uri(lock.view)), page);

        // A reload brings a document that is not locked.
        lock.value("window.__before_reload = true; true");
        webkit_web_view_reload(lock.view);
        ASSERT_TRUE(wait_true(lock.view,
                              "window.__before_reload === undefined && document.readyState === 'complete'"));
        ASSERT_TRUE(wait_loaded(lock.view, page));
        EXPECT_EQ(
            lock.value(
                "[document.getElementById('__kavo-update-lock-style'), typeof window.__kavoUpdateLock]"),
            json::array({nullptr, "undefined"}));
        ASSERT_TRUE(lock.wheel_reaches_page(*spot));
        EXPECT_TRUE(lock.scrolled(15s));
    });
    for (const auto& request : client.service().requests()) EXPECT_NE(request.path(), "/clicked.html");
}

TEST(MainPageLock, GoesIntoTheRootWithoutAHeadAndNotIntoAnAlreadyLockedPage) {
    GtkClient client("/nohead.html");
    client.service().serve("/nohead.html", Reply::text(200, kHeadlessPage, kHtml));
    const std::string page = client.service().url("/nohead.html");
    client.run([&](Session& session) {
        LockPage lock{webview_of(wait_for_window(main_window))};
        ASSERT_TRUE(wait_loaded(lock.view, page));
        ASSERT_EQ(lock.value("document.head"), json(nullptr));
        client_kavo_lib::lock_main_for_update(session.handle);
        EXPECT_EQ(lock.value("document.documentElement.lastElementChild.id"),
                  json("__kavo-update-lock-style"));
        EXPECT_EQ(lock.value("document.querySelectorAll('style').length"), json(1));

        // A page that already carries the guard is left alone.
        webkit_web_view_reload(lock.view);
        ASSERT_TRUE(wait_true(lock.view, "typeof window.__kavoUpdateLock === 'undefined'"));
        ASSERT_TRUE(wait_loaded(lock.view, page));
        lock.value("window.__kavoUpdateLock = 'yes'; true");
        client_kavo_lib::lock_main_for_update(session.handle);
        EXPECT_EQ(lock.value("[document.querySelectorAll('style').length, typeof window.__kavoUpdateBlock]"),
                  json::array({0, "undefined"}));
    });
}

// The version interface answers at once while the service's page is still on its way (the usual start):
// the lock goes into the page when it commits, however its first bytes arrive, and clicks land on the
// overlay. A reload is not locked again.
TEST(MainPageLock, AnOfferBeforeTheFirstPageLocksThatPage) {
    struct Case {
        const char* name;
        Reply page;
    };
    const Case cases[] = {
        {"page answered after the offer", Reply::text(200, kLockPage, kHtml).with_head_delay(1500ms)},
        {"page trickling in byte by byte",
         Reply::text(200, kLockPage, kHtml).with_head_delay(500ms).with_pieces(1, 2ms)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GtkClient client("/lock.html");
        serve_lock_page_with_an_offer(client, c.page);
        const std::string page = client.service().url("/lock.html");
        client.run([&](Session&) {
            ASSERT_NE(wait_for_window(update_window), nullptr);
            LockPage lock{webview_of(wait_for_window(main_window))};
            ASSERT_TRUE(wait_loaded(lock.view, page, 30s));
            EXPECT_EQ(lock.value("[window.__kavoUpdateLock, document.querySelectorAll("
                                 "'style#__kavo-update-lock-style').length]"),
                      json::array({true, 1}));
            EXPECT_EQ(lock.value("getComputedStyle(document.body, '::after').zIndex"), json("2147483647"));
            lock.expect_click_on_link_lands_on_overlay();
            lock.expect_reload_unlocked();
        });
        for (const auto& request : client.service().requests()) EXPECT_NE(request.path(), "/clicked.html");
    }
}

// The main page's web process ends while a forced update is on offer: the page the window loads again is
// locked as the one before was. A reload after that brings a page that is not.
TEST(MainPageLock, PageLoadedAgainAfterItsProcessEndedIsLockedAgain) {
    GtkClient client("/lock.html");
    serve_lock_page_with_an_offer(client, Reply::text(200, kLockPage, kHtml));
    const std::string page = client.service().url("/lock.html");
    client.run([&](Session&) {
        ASSERT_NE(wait_for_window(update_window), nullptr);
        LockPage lock{webview_of(wait_for_window(main_window))};
        ASSERT_TRUE(wait_loaded(lock.view, page, 30s));
        ASSERT_TRUE(wait_true(lock.view, "window.__kavoUpdateLock === true"));
        lock.value("window.__before_end = true; true");

        // WebKit does not say which web process is the main page's: every one of the client's is killed.
        ASSERT_GE(test_support::kill_web_processes(), 1);
        // The new web process shows an empty document of its own until the page commits.
        ASSERT_TRUE(
            wait_true(lock.view,
                      "window.__before_end === undefined && document.getElementById('link') !== null && "
                      "document.readyState === 'complete'",
                      30s));
        EXPECT_EQ(lock.value("[window.__kavoUpdateLock, typeof window.__kavoUpdateBlock, "
                             "document.querySelectorAll('style#__kavo-update-lock-style').length]"),
                  json::array({true, "function", 1}));
        EXPECT_EQ(lock.value("getComputedStyle(document.body, '::after').zIndex"), json("2147483647"));
        lock.expect_click_on_link_lands_on_overlay();
        lock.expect_reload_unlocked();
    });
    for (const auto& request : client.service().requests()) EXPECT_NE(request.path(), "/clicked.html");
}

}  // namespace
}  // namespace app_gtk_test
