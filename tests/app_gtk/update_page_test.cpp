// The update page in the real update window with the real command bridge: its texts (whole at the window's
// size, with the fonts the machine has), its progress display, its states from the offer to the end, the
// window heights it asks for, and the page without a bridge.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "support/glib/glib_ptr.h"
#include "tests/app_gtk/card_snapshot.h"
#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/update_page_fixture.h"
#include "tests/app_gtk/x11_input.h"

namespace app_gtk_test {
namespace {

using client_kavo_lib::PendingUpdate;
using nlohmann::json;
using test_support::Reply;

constexpr const char* kDefaultTitle = "发现新版本";
constexpr const char* kDefaultContent = "有可用的新版本，更新后体验更好，建议现在升级。";
constexpr const char* kDefaultButton = "立即升级";
constexpr const char* kDefaultHint = "下载完成后会自动打开安装程序";
constexpr const char* kRetryHint = "下载遇到问题，请再试一次";

std::string read_source_file(const char* relative) {
    std::ifstream in(std::filesystem::path(KAVO_SOURCE_DIR) / relative, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Counts the primary-button clicks the page receives from now on, and every other click by its target.
void watch_clicks(WebKitWebView* view) {
    eval_json(view,
              "window.__clicked = []; window.addEventListener('click', function (e) {"
              " window.__clicked.push(e.target.id || e.target.tagName); }, true); true");
}

// Real clicks on an element; then a click on the heading, which the page does not react to: once the page
// has seen it, every click before it has been handled too.
bool click_and_settle(WebKitWebView* view, const char* selector, int repeat) {
    auto target = element_centre_on_screen(view, selector);
    auto heading = element_centre_on_screen(view, "#title");
    if (!target || !heading) return false;
    eval_json(view, "window.__clicked = []; true");
    return click_at(*target, repeat) && click_at(*heading) &&
           wait_true(view, "window.__clicked.indexOf('title') >= 0");
}

// Waits until the button's fade (enabled or disabled) has run its course, so that a snapshot shows the state
// and not the way into it.
bool button_settled(WebKitWebView* view) {
    return wait_true(view,
                     "(function () { var b = document.getElementById('primaryBtn');"
                     " return getComputedStyle(b).opacity === (b.disabled ? '0.55' : '1'); })()");
}

std::vector<json> resize_requests(const Observations& seen) {
    std::vector<json> requests;
    for (const auto& call : seen.calls_of("resize_update_window")) requests.push_back(call.args);
    return requests;
}

// The update page showing `offer`: opened the first time (`view` null); else the offer is stored and the
// page reloaded, and the new load starts from the offer state with a fresh get_update_info. Null, and a
// test failure, when the page does not open.
WebKitWebView* show_offer(Session& session, WebKitWebView* view, const PendingUpdate& offer) {
    if (!view) return open_update_page(session, offer);
    store_offer(session, offer);
    webkit_web_view_reload(view);
    return view;
}

// An installer at the service's /dl/app.dmg that never comes.
void serve_silent_installer(GtkClient& client) { client.service().serve("/dl/app.dmg", Reply::silent()); }

// The update page offering "新版 2.0" with the installer at the service's /dl/app.dmg; null, and a test
// failure, when the page does not open.
WebKitWebView* open_offer(GtkClient& client, Session& session) {
    return open_update_page(session,
                            {"新版 2.0", "修复若干问题", "马上升级", client.service().url("/dl/app.dmg")});
}

// Pumps until the page shows its error box, back in the window of the offer's height.
bool wait_error_shown(WebKitWebView* view) {
    return wait_true(view, "document.getElementById('error').classList.contains('show')") &&
           wait_true(view, "window.innerHeight === 220");
}

// Where the command log has the first call of `first` before the first of `second`.
bool called_before(const Observations& seen, std::string_view first, std::string_view second) {
    const auto log = seen.commands();
    for (const auto& call : log) {
        if (call.command == first) return true;
        if (call.command == second) return false;
    }
    return false;
}

TEST(UpdatePage, ShowsTheOfferTextsAsPlainTextAndKeepsDefaultsForEmptyOnes) {
    struct Case {
        PendingUpdate offer;
        std::string title, content, button;
    };
    const std::string markup_title = "<b>粗体</b> & <i>x</i>";
    const std::string markup_content = "第一行\n<script>window.__injected = 1</script>";
    const std::string markup_button = "<img src=x onerror=\"window.__injected = 2\">";
    const std::vector<Case> cases = {
        {{"", "新说明", "新按钮", "https://dl.example.test/a.dmg"}, kDefaultTitle, "新说明", "新按钮"},
        {{"新标题", "", "新按钮", "https://dl.example.test/a.dmg"}, "新标题", kDefaultContent, "新按钮"},
        {{"新标题", "新说明", "", "https://dl.example.test/a.dmg"}, "新标题", "新说明", kDefaultButton},
        {{markup_title, markup_content, markup_button, "https://dl.example.test/a.dmg"},
         markup_title,
         markup_content,
         markup_button},
    };
    GtkClient client;
    client.run([&](Session& session) {
        WebKitWebView* view = nullptr;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE("case " + std::to_string(i));
            view = show_offer(session, view, c.offer);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(pump_until([&] { return session.seen.calls_of("get_update_info").size() == i + 1; }));
            const json expected = {{"title", c.title}, {"content", c.content}, {"button", c.button}};
            json shown;
            pump_until([&] {
                json state = update_page_state(view);
                shown = {
                    {"title", state["title"]}, {"content", state["content"]}, {"button", state["button"]}};
                return shown == expected;
            });
            EXPECT_EQ(shown, expected);
            // Text only: no element came out of the markup, and none of its scripts ran.
            EXPECT_EQ(eval_json(view,
                                "['title', 'content', 'primaryBtn'].map(function (id) {"
                                " return document.getElementById(id).children.length; })"),
                      json::array({0, 0, 0}));
            EXPECT_EQ(eval_json(view, "typeof window.__injected"), json("undefined"));
            EXPECT_EQ(update_page_state(view)["error_shown"], json(false));
        }
        // The description keeps its line break on the screen: two lines of text.
        EXPECT_EQ(eval_json(view, "document.getElementById('content').innerText.split('\\n').length"),
                  json(2));
    });
}

// Where the offer's texts lie on the page, in CSS pixels (the snapshot's pixels).
constexpr std::string_view kTextBoxesScript = R"JS((function () {
  function box(el) {
    var r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
  var content = document.getElementById('content');
  return {
    card: box(document.getElementById('card')),
    scroll: box(document.querySelector('.scroll')),
    content_lines: Math.round(content.getBoundingClientRect().height / parseFloat(getComputedStyle(content).lineHeight)),
    texts: ['.badge', '#title', '#content', '#primaryBtn', '#hint'].map(function (s) {
      var b = box(document.querySelector(s)); b.selector = s; return b;
    })
  };
})())JS";

// Ink: a pixel of text, clearly darker than the white card.
bool is_ink(const Pixel& p) { return p.a > 200 && std::min({p.r, p.g, p.b}) < 215; }

// The bands of rows from `top` to `bottom` (exclusive) with ink between `left` and `right`.
std::vector<std::pair<int, int>> ink_bands(cairo_surface_t* shot, int left, int right, int top, int bottom) {
    std::vector<std::pair<int, int>> bands;
    for (int y = top; y < bottom; ++y) {
        bool ink = false;
        for (int x = left; x < right && !ink; ++x) ink = is_ink(pixel_at(shot, x, y));
        if (!ink) continue;
        if (!bands.empty() && bands.back().second == y) {
            bands.back().second = y + 1;
        } else {
            bands.emplace_back(y, y + 1);
        }
    }
    return bands;
}

// How many characters of `text` no font of this machine draws in a sans-serif face for Chinese: they
// would show as boxes. (WebKit picks fonts for the pages through the same fontconfig.)
int undrawable_characters(const std::string& text) {
    using support::glib::GObjectPtr;
    GObjectPtr<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    pango_context_set_language(context.get(), pango_language_from_string("zh-cn"));
    GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
    support::glib::GUniquePtr<PangoFontDescription, pango_font_description_free> font(
        pango_font_description_from_string("sans-serif 13px"));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return pango_layout_get_unknown_glyphs_count(layout.get());
}

// The offer at the window's first size, 400 x 220, with the fonts the machine has: there is a font for
// its Chinese, every text lies inside the card, and the description, two lines of it, shows both lines
// without cutting through one.
TEST(UpdatePage, OfferTextsShowWholeAtTheWindowsFirstSize) {
    struct Case {
        const char* name;
        PendingUpdate offer;
    };
    const Case cases[] = {
        {"two-line description",
         {"新版本 2.1.0 已发布", "Kavo 0.3.0 已发布：下载更稳定，\n更新窗口全新设计，建议现在升级。",
          "立即升级", "https://dl.example.test/a.dmg"}},
        {"the page's own texts", {"", "", "", "https://dl.example.test/a.dmg"}},
    };
    GtkClient client;
    client.run([&](Session& session) {
        WebKitWebView* view = nullptr;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            view = show_offer(session, view, c.offer);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(pump_until([&] { return session.seen.calls_of("get_update_info").size() == i + 1; }));
            const std::string title = c.offer.title.empty() ? kDefaultTitle : c.offer.title;
            const std::string content = c.offer.content.empty() ? kDefaultContent : c.offer.content;
            const std::string button = c.offer.button_title.empty() ? kDefaultButton : c.offer.button_title;
            for (const std::string& text :
                 {title, content, button, std::string(kDefaultHint), std::string("版本提醒")})
                EXPECT_EQ(undrawable_characters(text), 0)
                    << "no font draws all of \"" << text << "\" (scripts/install-deps installs one)";
            ASSERT_TRUE(wait_true(
                view, "document.getElementById('content').textContent === " + json(content).dump()));
            ASSERT_TRUE(button_settled(view));
            ASSERT_TRUE(wait_true(view, "document.fonts.status === 'loaded'"));
            expect_card_fills_window(view, 400, 220, std::string("texts ") + std::to_string(i));

            const json boxes = eval_json(view, kTextBoxesScript).value_or(json());
            ASSERT_TRUE(boxes.is_object());
            // Every text lies inside the card.
            const json& card = boxes["card"];
            for (const json& text : boxes["texts"]) {
                SCOPED_TRACE(text["selector"].get<std::string>());
                EXPECT_GE(text["top"].get<double>(), card["top"].get<double>());
                EXPECT_LE(text["bottom"].get<double>(), card["bottom"].get<double>());
                EXPECT_GE(text["left"].get<double>(), card["left"].get<double>());
                EXPECT_LE(text["right"].get<double>(), card["right"].get<double>());
            }

            // On the screen: one band of ink per line of the description, none of them touching the bottom
            // of its box, where a line that does not fit is cut.
            Snapshot shot = take_snapshot(view);
            ASSERT_TRUE(shot);
            const json& scroll = boxes["scroll"];
            const int left = static_cast<int>(std::ceil(scroll["left"].get<double>()));
            const int right = static_cast<int>(std::floor(scroll["right"].get<double>()));
            const int top = static_cast<int>(std::ceil(scroll["top"].get<double>()));
            const int bottom = static_cast<int>(std::floor(scroll["bottom"].get<double>()));
            const auto bands = ink_bands(shot.get(), left, right, top, bottom);
            EXPECT_EQ(static_cast<int>(bands.size()), boxes["content_lines"].get<int>());
            ASSERT_FALSE(bands.empty());
            EXPECT_LT(bands.back().second, bottom)
                << "the last line reaches the bottom of its box: it is cut";
            if (c.offer.content.find('\n') != std::string::npos) {
                EXPECT_EQ(bands.size(), 2u);
            }
        }
    });
}

TEST(UpdatePage, ProgressDisplayFollowsEachPayload) {
    struct Row {
        const char* payload;
        const char* label;
        const char* percent;
        const char* fill;
        bool indeterminate;
    };
    // formatBytes through the determinate label ("<downloaded> / 1.0 KB"), then onProgress itself.
    const Row rows[] = {
        {R"({"downloaded":0,"total":1024,"percent":0})", "— / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":-5,"total":1024,"percent":0})", "— / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":512,"total":1024,"percent":0})", "512 B / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":1023,"total":1024,"percent":0})", "1023 B / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":1024,"total":1024,"percent":0})", "1.0 KB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":1536,"total":1024,"percent":0})", "1.5 KB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":1048576,"total":1024,"percent":0})", "1.0 MB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":1048525,"total":1024,"percent":0})", "1024.0 KB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":1048524,"total":1024,"percent":0})", "1023.9 KB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":5368709120,"total":1024,"percent":0})", "5.0 GB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":2199023255552,"total":1024,"percent":0})", "2048.0 GB / 1.0 KB", "0%", "0%", false},
        {R"({"downloaded":5242880,"total":10485760,"percent":50})", "5.0 MB / 10.0 MB", "50%", "50%", false},
        {R"({"downloaded":1572864,"total":0,"percent":0})", "已下载 1.5 MB", "…", "40%", true},
        {R"({"downloaded":1,"total":3})", "1 B / 3 B", "33%", "33%", false},
        {R"({"downloaded":2,"total":3})", "2 B / 3 B", "67%", "67%", false},
        {R"({"downloaded":4,"total":3})", "4 B / 3 B", "100%", "100%", false},
        {R"({"downloaded":1,"total":3,"percent":null})", "1 B / 3 B", "0%", "0%", false},
        {R"({"downloaded":1,"total":2,"percent":150})", "1 B / 2 B", "150%", "150%", false},
        {R"({"downloaded":2,"total":3,"percent":"many"})", "2 B / 3 B", "67%", "67%", false},
        {R"({"downloaded":0,"total":2048,"percent":0})", "— / 2.0 KB", "0%", "0%", false},
        {R"({"downloaded":1000,"total":1000,"percent":100})", "1000 B / 1000 B", "100%", "100%", false},
        {R"({})", "已下载 —", "…", "40%", true},
        {R"(null)", "已下载 —", "…", "40%", true},
        {R"({"downloaded":0,"total":0,"percent":100})", "已下载 —", "…", "40%", true},
    };
    GtkClient client;
    client.run([&](Session& session) {
        WebKitWebView* view =
            open_update_page(session, {"标题", "内容", "升级", "https://dl.example.test/a.dmg"});
        ASSERT_NE(view, nullptr);
        const std::string reset_label = "已下载 3 B";
        for (const Row& row : rows) {
            SCOPED_TRACE(row.payload);
            // From a known display, so that each row's own effect shows.
            ASSERT_TRUE(emit_until_label(session, view, "update-progress",
                                         R"({"downloaded":3,"total":0,"percent":0})", reset_label));
            ASSERT_TRUE(session.handle.emit_event("update-progress", row.payload));
            pump_until([&] { return update_page_state(view)["label"] != json(reset_label); });
            const json state = update_page_state(view);
            EXPECT_EQ(state["label"], json(row.label));
            EXPECT_EQ(state["percent"], json(row.percent));
            EXPECT_EQ(state["fill"], json(row.fill));
            EXPECT_EQ(state["indeterminate"], json(row.indeterminate));
        }
    });
}

TEST(UpdatePage, GoesFromOfferToDownloadingToDoneToFailedAndRetries) {
    GtkClient client;
    // The installer never comes: the page stays in its downloading state until the events say otherwise.
    serve_silent_installer(client);
    client.run([&](Session& session) {
        WebKitWebView* view = open_offer(client, session);
        ASSERT_NE(view, nullptr);
        GtkWindow* window = update_window();
        watch_clicks(view);

        // Offer.
        json state = update_page_state(view);
        EXPECT_EQ(state["button"], json("马上升级"));
        EXPECT_EQ(state["disabled"], json(false));
        EXPECT_EQ(state["progress_shown"], json(false));
        EXPECT_EQ(state["error_shown"], json(false));
        EXPECT_EQ(state["hint"], json(kDefaultHint));
        EXPECT_EQ(state["height"], json(220));
        EXPECT_EQ(window_size(window), (PixelSize{400, 220}));
        expect_card_fills_window(view, 400, 220, "offer");

        // A double click: one resize, then one start.
        ASSERT_TRUE(click_and_settle(view, "#primaryBtn", 2));
        ASSERT_TRUE(pump_until([&] { return !session.seen.calls_of("start_update_download").empty(); }));
        ASSERT_TRUE(client.service().wait_for_requests(2, std::chrono::milliseconds(10000)));
        EXPECT_EQ(session.seen.calls_of("start_update_download").size(), 1u);
        EXPECT_EQ(resize_requests(session.seen), std::vector<json>{json({{"withProgress", true}})});
        EXPECT_TRUE(called_before(session.seen, "resize_update_window", "start_update_download"));

        // Downloading, in the taller window.
        ASSERT_TRUE(wait_true(view, "window.innerHeight === 248"));
        EXPECT_EQ(window_size(window), (PixelSize{400, 248}));
        state = update_page_state(view);
        EXPECT_EQ(state["button"], json("下载中…"));
        EXPECT_EQ(state["disabled"], json(true));
        EXPECT_EQ(state["progress_shown"], json(true));
        EXPECT_EQ(state["downloading_card"], json(true));
        EXPECT_EQ(state["label"], json("开始下载…"));
        EXPECT_EQ(state["percent"], json("…"));
        EXPECT_EQ(state["indeterminate"], json(true));
        ASSERT_TRUE(session.handle.emit_event("update-progress",
                                              R"({"downloaded":524288,"total":1048576,"percent":50})"));
        ASSERT_TRUE(wait_label(view, "512.0 KB / 1.0 MB"));
        EXPECT_EQ(update_page_state(view)["fill"], json("50%"));
        EXPECT_TRUE(button_settled(view));
        expect_card_fills_window(view, 400, 248, "downloading");

        // Done: full bar, the window keeps its height, the button stays disabled.
        ASSERT_TRUE(session.handle.emit_event("update-done", "null"));
        ASSERT_TRUE(wait_label(view, "下载完成，正在打开安装程序…"));
        state = update_page_state(view);
        EXPECT_EQ(state["percent"], json("100%"));
        EXPECT_EQ(state["fill"], json("100%"));
        EXPECT_EQ(state["indeterminate"], json(false));
        EXPECT_EQ(state["button"], json("即将退出…"));
        EXPECT_EQ(state["disabled"], json(true));
        EXPECT_EQ(state["height"], json(248));
        EXPECT_TRUE(button_settled(view));
        expect_card_fills_window(view, 400, 248, "done");

        // An error after the completion: back to the offer's button, smaller window, the message.
        const std::string message = "安装包已下载到：\n/home/u/app.dmg\n请手动打开安装。\nLauncher failed";
        ASSERT_TRUE(session.handle.emit_event("update-error", json({{"message", message}}).dump()));
        ASSERT_TRUE(wait_error_shown(view));
        EXPECT_EQ(window_size(window), (PixelSize{400, 220}));
        state = update_page_state(view);
        EXPECT_EQ(state["progress_shown"], json(false));
        EXPECT_EQ(state["button"], json("马上升级"));
        EXPECT_EQ(state["disabled"], json(false));
        EXPECT_EQ(state["error"], json(message));
        EXPECT_EQ(state["hint"], json(kRetryHint));
        // The error box shows the line breaks as blanks.
        EXPECT_EQ(eval_json(view, "document.getElementById('error').innerText"),
                  json("安装包已下载到： /home/u/app.dmg 请手动打开安装。 Launcher failed"));
        EXPECT_EQ(resize_requests(session.seen),
                  (std::vector<json>{json({{"withProgress", true}}), json({{"withProgress", false}})}));
        EXPECT_TRUE(button_settled(view));
        expect_card_fills_window(view, 400, 220, "failed");

        // Another try: the error goes, the window grows again, a second start; the hint stays.
        ASSERT_TRUE(click_and_settle(view, "#primaryBtn", 1));
        ASSERT_TRUE(pump_until([&] { return session.seen.calls_of("start_update_download").size() == 2; }));
        ASSERT_TRUE(wait_true(view, "window.innerHeight === 248"));
        state = update_page_state(view);
        EXPECT_EQ(state["error_shown"], json(false));
        EXPECT_EQ(state["error"], json(""));
        EXPECT_EQ(state["hint"], json(kRetryHint));
        EXPECT_EQ(state["button"], json("下载中…"));
    });
}

// The message of a hand-over the opener refused names the installer's path, one long word: it wraps inside
// the error box, which keeps the card's width; a message longer than two lines scrolls inside the box, so
// the button stays whole inside the card.
TEST(UpdatePage, AHandOverMessageWithALongPathWrapsInsideTheCard) {
    GtkClient client;
    serve_silent_installer(client);
    client.run([&](Session& session) {
        WebKitWebView* view = open_offer(client, session);
        ASSERT_NE(view, nullptr);
        watch_clicks(view);
        ASSERT_TRUE(click_and_settle(view, "#primaryBtn", 1));
        ASSERT_TRUE(wait_true(view, "window.innerHeight === 248"));
        ASSERT_TRUE(session.handle.emit_event("update-done", "null"));
        ASSERT_TRUE(wait_label(view, "下载完成，正在打开安装程序…"));

        const std::string path =
            (client.download_dir() / "KAVO_update_2.1.0_universal_build_20261216_signed_notarized.dmg")
                .string();
        const std::string message =
            "安装包已下载到：\n" + path + "\n请手动打开安装。\nNo such file or directory (os error 2)";
        ASSERT_TRUE(session.handle.emit_event("update-error", json({{"message", message}}).dump()));
        ASSERT_TRUE(wait_error_shown(view));
        EXPECT_TRUE(button_settled(view));
        EXPECT_EQ(update_page_state(view)["error"], json(message));

        // Nothing runs past the error box's right edge, and the box and the button lie inside the card.
        const auto fit = eval_json(view, R"JS((function () {
            var card = document.getElementById('card').getBoundingClientRect();
            var box = document.getElementById('error');
            var boxRect = box.getBoundingClientRect();
            var button = document.getElementById('primaryBtn').getBoundingClientRect();
            return {
              box_overflows: box.scrollWidth > box.clientWidth,
              box_scrolls: box.scrollHeight > box.clientHeight,
              box_inside: boxRect.left >= card.left && boxRect.right <= card.right,
              button_inside: button.left >= card.left && button.right <= card.right &&
                             button.top >= card.top && button.bottom <= card.bottom
            };
          })())JS");
        EXPECT_EQ(fit, json({{"box_overflows", false},
                             {"box_scrolls", true},
                             {"box_inside", true},
                             {"button_inside", true}}));
        expect_card_fills_window(view, 400, 220, "hand-over-failed");
    });
}

TEST(UpdatePage, RejectedStartReturnsToTheOfferWithTheError) {
    GtkClient client;
    client.run([&](Session& session) {
        WebKitWebView* view =
            open_update_page(session, {"标题", "内容", "升级", "https://dl.example.test/a.dmg"});
        ASSERT_NE(view, nullptr);
        watch_clicks(view);
        // The offer is gone by the time of the click: the start is refused.
        store_offer(session, std::nullopt);
        ASSERT_TRUE(click_and_settle(view, "#primaryBtn", 1));
        ASSERT_TRUE(wait_error_shown(view));
        json state = update_page_state(view);
        EXPECT_EQ(state["error"], json("暂无本平台安装包下载地址"));
        EXPECT_EQ(state["button"], json("升级"));
        EXPECT_EQ(state["disabled"], json(false));
        EXPECT_EQ(state["progress_shown"], json(false));
        EXPECT_EQ(state["hint"], json(kDefaultHint));
        EXPECT_EQ(session.seen.calls_of("start_update_download").size(), 1u);
        EXPECT_EQ(resize_requests(session.seen),
                  (std::vector<json>{json({{"withProgress", true}}), json({{"withProgress", false}})}));

        // Errors without a message of their own.
        for (const char* payload : {"null", R"({"message":""})", R"({})"}) {
            SCOPED_TRACE(payload);
            eval_json(view, "document.getElementById('error').textContent = ''; true");
            ASSERT_TRUE(session.handle.emit_event("update-error", payload));
            ASSERT_TRUE(wait_true(view, "document.getElementById('error').textContent !== ''"));
            EXPECT_EQ(update_page_state(view)["error"], json("下载失败"));
            EXPECT_EQ(update_page_state(view)["hint"], json(kRetryHint));
        }
    });
}

TEST(UpdatePage, CompleteDownloadEndsInTheOpenerAndTheExit) {
    GtkClient client;
    constexpr std::uint64_t kSize = 1 << 20;
    client.service().serve("/releases/app-2.1.0.dmg", Reply::generated(kSize).with_pieces(16 << 10));
    const std::string url = client.service().url("/releases/app-2.1.0.dmg?sig=abc#frag");
    const int status = client.run([&](Session& session) {
        WebKitWebView* view = open_update_page(session, {"标题", "内容", "升级", url});
        ASSERT_NE(view, nullptr);
        watch_clicks(view);
        ASSERT_EQ(await_json(view, R"JS(
            window.__got = [];
            await Promise.all(['update-progress', 'update-done', 'update-error'].map(function (name) {
              return window.__SHELL__.event.listen(name, function (e) { window.__got.push([e.event, e.payload]); });
            }));
            return true;)JS"),
                  json(true));
        ASSERT_TRUE(click_and_settle(view, "#primaryBtn", 1));
        ASSERT_TRUE(session.wait_for_exit(30s));
        EXPECT_EQ(session.seen.exit_status(), 0);
        // Every event was delivered before the exit.
        ASSERT_TRUE(wait_label(view, "下载完成，正在打开安装程序…"));
        EXPECT_EQ(update_page_state(view)["button"], json("即将退出…"));

        auto got = eval_json(view, "window.__got");
        ASSERT_TRUE(got && got->is_array() && got->size() >= 3) << (got ? got->dump() : "nothing");
        const json last_progress = {{"downloaded", kSize}, {"total", kSize}, {"percent", 100}};
        const std::size_t n = got->size();
        EXPECT_EQ((*got)[n - 1], json::array({"update-done", nullptr}));
        EXPECT_EQ((*got)[n - 2], json::array({"update-progress", last_progress}));
        EXPECT_EQ((*got)[n - 3], json::array({"update-progress", last_progress}));
        std::uint64_t before = 0;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const json& payload = (*got)[i][1];
            EXPECT_EQ((*got)[i][0], json("update-progress"));
            EXPECT_EQ(payload["total"], json(kSize));
            EXPECT_GE(payload["downloaded"].get<std::uint64_t>(), before);
            before = payload["downloaded"].get<std::uint64_t>();
        }
        // About four progress events per mebibyte, plus the first and the final one.
        EXPECT_LE(n - 1, 7u);
    });
    EXPECT_EQ(status, 0);
    const std::filesystem::path installer = client.download_dir() / "app-2.1.0.dmg";
    EXPECT_EQ(client.opener().calls(), std::vector<std::string>{installer.string()});
    std::ifstream in(installer, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), kSize);
    bool same = true;
    for (std::uint64_t i = 0; i < kSize && same; ++i) {
        same = static_cast<std::byte>(bytes[i]) == test_support::LoopbackHttpServer::generated_byte(i);
    }
    EXPECT_TRUE(same) << "the installer's bytes differ from what was served";
}

TEST(UpdatePage, WithoutThePageApiShowsTheBridgeUnavailable) {
    GtkClient client;
    client.service().serve("/update.html",
                           Reply::text(200, read_source_file("src/update.html"), "text/html; charset=utf-8"));
    client.run([&](Session&) {
        // A plain webview of its own, outside the shell: no page API in it.
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* view_widget = webkit_web_view_new();
        WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
        gtk_container_add(GTK_CONTAINER(window), view_widget);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 220);
        gtk_widget_show_all(window);
        webkit_web_view_load_uri(view, client.service().url("/update.html").c_str());
        ASSERT_TRUE(wait_loaded(view, client.service().url("/update.html")));
        EXPECT_EQ(eval_json(view, "typeof window.__SHELL__"), json("undefined"));
        ASSERT_TRUE(wait_true(view, "document.getElementById('error').classList.contains('show')"));
        json state = update_page_state(view);
        EXPECT_EQ(state["error"], json("__SHELL__ 不可用"));
        EXPECT_EQ(state["title"], json(kDefaultTitle));
        EXPECT_EQ(state["content"], json(kDefaultContent));
        EXPECT_EQ(state["button"], json(kDefaultButton));
        EXPECT_EQ(state["disabled"], json(false));

        // A click tries, fails at once with the same message and returns to the offer.
        eval_json(view,
                  "document.getElementById('error').textContent = ''; "
                  "document.getElementById('primaryBtn').click(); true");
        ASSERT_TRUE(wait_true(view, "document.getElementById('error').textContent !== ''"));
        state = update_page_state(view);
        EXPECT_EQ(state["error"], json("__SHELL__ 不可用"));
        EXPECT_EQ(state["button"], json(kDefaultButton));
        EXPECT_EQ(state["disabled"], json(false));
        EXPECT_EQ(state["progress_shown"], json(false));
        EXPECT_EQ(state["hint"], json(kDefaultHint));
        gtk_widget_destroy(window);
    });
}

}  // namespace
}  // namespace app_gtk_test
