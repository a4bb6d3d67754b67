// A window whose web process ends loads its page again, within the reload bound, and the restored page
// reaches the shell.
#include "shell/gtk/page_restart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/glib/glib_ptr.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/process_memory.h"
#include "tests/common/stderr_capture.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using nlohmann::json;
using shell::gtk::ReloadBound;
using test_support::Reply;
using Clock = ReloadBound::Clock;
using support::glib::GObjectPtr;
using support::glib::SignalConnection;

constexpr const char* kPageUrl = "app://localhost/index.html";
constexpr std::size_t kBound = shell::kMaxPageReloads;

// What the test sees of a view: when each load started and each document committed, and how each of its
// web processes ended.
class ViewWatch {
  public:
    explicit ViewWatch(WebKitWebView* view)
        : load_(view, g_signal_connect(view, "load-changed", G_CALLBACK(&ViewWatch::on_load), this)),
          ended_(view,
                 g_signal_connect(view, "web-process-terminated", G_CALLBACK(&ViewWatch::on_ended), this)) {}

    std::vector<Clock::time_point> starts;
    std::vector<Clock::time_point> commits;
    std::vector<WebKitWebProcessTerminationReason> ends;

  private:
    static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto& self = *static_cast<ViewWatch*>(data);
        if (event == WEBKIT_LOAD_STARTED) self.starts.push_back(Clock::now());
        if (event == WEBKIT_LOAD_COMMITTED) self.commits.push_back(Clock::now());
    }
    static void on_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        static_cast<ViewWatch*>(data)->ends.push_back(reason);
    }

    SignalConnection load_;
    SignalConnection ended_;
};

// An application whose local page may call `echo`, which answers with its arguments.
AppSpec echo_app(std::chrono::milliseconds reload_span = shell::kPageReloadSpan) {
    AppSpec spec{make_context({{"/index.html", "<!doctype html><p>page</p>"}}, grant_locally({"echo"})),
                 [](shell::CommandCall& call) {
                     call.responder.resolve(std::get<json>(call.args.value).dump());
                     return true;
                 },
                 {}};
    spec.backend.page_reload_span = reload_span;
    return spec;
}

// The program's diagnostic tag (or the given one), and the line for a window whose web process crashed.
std::string tag(const std::string& given = {}) {
    return "[" + (given.empty() ? std::string(g_get_prgname()) : given) + "] ";
}
std::string crashed_line(const std::string& label, const std::string& given_tag = {}) {
    return tag(given_tag) + "the web process of window `" + label + "` crashed; its page is loaded again";
}

// The page shows a new document (not the one marked with __old) that is fully loaded, and its bridge
// answers.
void expect_page_back(WebKitWebView* view) {
    ASSERT_TRUE(wait_loaded(view, kPageUrl));
    EXPECT_EQ(eval_json(view, "typeof window.__old"), R"("undefined")");
    EXPECT_EQ(invoke_from_page(view, "echo", "{ back: true }"),
              (json{{"ok", true}, {"value", {{"back", true}}}}));
}

TEST(PageRestart, BoundWaitsUntilTheOldestCountedReloadIsASpanOld) {
    using std::chrono::seconds;
    struct Case {
        const char* name;
        std::vector<int> reloads;  // seconds from the start, in order
        int now;
        seconds wait;
    };
    const Case cases[] = {
        {"none yet", {}, 0, seconds(0)},
        {"fewer than the bound", {0, 1}, 2, seconds(0)},
        {"a fourth within the span waits for the first to be a span old", {0, 10, 20}, 30, seconds(30)},
        {"a span after the first", {0, 10, 20}, 60, seconds(0)},
        {"only the latest three count", {0, 10, 20, 60}, 65, seconds(5)},
    };
    const Clock::time_point start{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadBound bound(shell::kMaxPageReloads, seconds(60));
        for (int at : c.reloads) bound.record(start + seconds(at));
        EXPECT_EQ(bound.wait_at(start + seconds(c.now)), c.wait);
    }
}

TEST(PageRestart, LineNamesTheWindowTheReasonAndAWait) {
    struct Case {
        WebKitWebProcessTerminationReason reason;
        Clock::duration wait;
        const char* line;
    };
    const Case cases[] = {
        {WEBKIT_WEB_PROCESS_CRASHED, Clock::duration::zero(),
         "[prog] the web process of window `main` crashed; its page is loaded again"},
        {WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, Clock::duration::zero(),
         "[prog] the web process of window `main` exceeded its memory limit; its page is loaded again"},
        {WEBKIT_WEB_PROCESS_CRASHED, std::chrono::milliseconds(41'200),
         "[prog] the web process of window `main` crashed; its page is loaded again in 42 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::gtk::page_process_ended_line("prog", "main", c.reason, c.wait), c.line);
    }
    // The back end's start-up lets GTK name the program after its file, so that a program's lines carry
    // its own name.
    run_app(echo_app(), [](shell::ClientHandle&) {
        const char* program = g_get_prgname();
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(std::string(program), std::filesystem::read_symlink("/proc/self/exe").filename().string());
    });
}

// A web process that the client did not end itself: the window loads its page again in a new process,
// which gets the bridge, and says so once on standard error, with the back end's diagnostic tag when it
// has one, whatever the program is called. One that the client ended stays ended.
TEST(PageRestart, KilledProcessReloadsThePageButOneEndedByTheClientDoesNot) {
    struct Case {
        const char* name;
        std::string diagnostic_tag;
        void (*end)(WebKitWebView*);
        WebKitWebProcessTerminationReason reason;
        bool reloads;
    };
    const auto killed = [](WebKitWebView*) { ASSERT_GE(test_support::kill_web_processes(), 1); };
    const Case cases[] = {
        {"killed, no tag given: the program's name", "", killed, WEBKIT_WEB_PROCESS_CRASHED, true},
        {"killed, a tag given", "given-tag", killed, WEBKIT_WEB_PROCESS_CRASHED, true},
        {"ended by the client's own request", "",
         [](WebKitWebView* view) { webkit_web_view_terminate_web_process(view); },
         WEBKIT_WEB_PROCESS_TERMINATED_BY_API, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSpec app = echo_app();
        app.backend.diagnostic_tag = c.diagnostic_tag;
        run_app(std::move(app), [&](shell::ClientHandle& handle) {
            ASSERT_TRUE(
                handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
            WebKitWebView* view = webview_titled("main");
            ASSERT_TRUE(wait_loaded(view, kPageUrl));
            ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
            if (!c.diagnostic_tag.empty()) {
                ASSERT_NE(c.diagnostic_tag, g_get_prgname());
            }
            const auto history_length = eval_json(view, "history.length");
            ViewWatch watch(view);
            StderrCapture errors;

            c.end(view);
            ASSERT_TRUE(pump_until([&] { return watch.ends.size() == 1; }));
            EXPECT_EQ(watch.ends[0], c.reason);
            if (c.reloads) {
                ASSERT_TRUE(pump_until([&] { return watch.commits.size() == 1; }));
                expect_page_back(view);
                // WebKit's reload: no new entry in the history.
                EXPECT_EQ(eval_json(view, "history.length"), history_length);
                EXPECT_EQ(errors.lines_starting_with(tag(c.diagnostic_tag)),
                          std::vector<std::string>{crashed_line("main", c.diagnostic_tag)});
                if (!c.diagnostic_tag.empty()) {
                    EXPECT_TRUE(errors.lines_starting_with(tag()).empty());
                }
            } else {
                // A reload would have started at once.
                pump_for(3s);
                EXPECT_TRUE(watch.starts.empty());
                EXPECT_TRUE(errors.lines_starting_with(tag()).empty());
            }
        });
    }
}

// The requests a server saw, as "<method> <path>", of the given paths only, in order.
std::vector<std::string> requests_for(const test_support::LoopbackHttpServer& server,
                                      const std::vector<std::string>& paths) {
    std::vector<std::string> seen;
    for (const auto& request : server.requests()) {
        if (std::find(paths.begin(), paths.end(), request.path()) != paths.end())
            seen.push_back(request.method + " " + request.path());
    }
    return seen;
}

// A page that a form's POST led to comes back from the end of its web process as a GET of its address,
// every time: a reload would send the form again, unasked (an order placed twice). So does such a page that
// WebKit showed again from its memory of an earlier visit, without asking anew. What was put into the page
// comes back with it, and the history keeps its length. A POST answered by a redirect shows a page reached
// by GET, which comes back as any other page does.
TEST(PageRestart, PageReachedByAFormPostComesBackWithoutSendingTheFormAgain) {
    const Reply sent = Reply::text(200, "<!doctype html><p>sent</p>", "text/html");
    struct Case {
        const char* name;
        Reply answer_to_post;
        std::string shown;   // the path of the page the form leads to
        bool left_and_back;  // the page goes to another and comes back with history.back()
        // The requests for /submit and /done ("<method> <path>"), the form's POST first.
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"answered with a page", sent, "/submit", false, {"POST /submit", "GET /submit", "GET /submit"}},
        {"answered with a page, left and come back to",
         sent,
         "/submit",
         true,
         {"POST /submit", "GET /submit", "GET /submit"}},
        {"answered with a 303 redirect",
         Reply::redirect(303, "/done"),
         "/done",
         false,
         {"POST /submit", "GET /done", "GET /done", "GET /done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LoopbackHttpServer server;
        // The pages a GET reaches are uncached. The page the POST makes may be kept, in WebKit's memory of
        // the visit, which is how history.back() shows it again without asking the server.
        server.serve(
            "/form.html",
            Reply::uncached_page("<form method=post action=/submit><input name=item value=order-1></form>"));
        server.handle("/submit", [&](const test_support::RecordedRequest& request) {
            return request.method == "POST" ? c.answer_to_post : Reply::uncached_page("<p>order</p>");
        });
        server.serve("/done", Reply::uncached_page("<p>done</p>"));
        run_app(echo_app(), [&](shell::ClientHandle& handle) {
            auto window = handle.build_webview_window(window_on("main", external(server.url("/form.html"))));
            ASSERT_TRUE(window);
            WebKitWebView* view = webview_titled("main");
            ASSERT_TRUE(wait_loaded(view, server.url("/form.html")));
            ASSERT_EQ(eval_json(view, "document.forms[0].submit(), true"), "true");
            ASSERT_TRUE(wait_loaded(view, server.url(c.shown)));
            if (c.left_and_back) {
                ASSERT_EQ(eval_json(view, "location.href = '/form.html', true"), "true");
                ASSERT_TRUE(wait_loaded(view, server.url("/form.html")));
                ASSERT_EQ(eval_json(view, "history.back(), true"), "true");
                ASSERT_TRUE(wait_loaded(view, server.url(c.shown)));
            }
            ASSERT_TRUE(window->eval_script_in_page("window.__put = 'in page'"));
            ViewWatch watch(view);

            for (std::size_t end = 1; end <= 2; ++end) {
                SCOPED_TRACE("end " + std::to_string(end));
                ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
                const auto history_length = eval_json(view, "history.length");
                ASSERT_GE(test_support::kill_web_processes(), 1);
                ASSERT_TRUE(pump_until([&] { return watch.commits.size() == end; }));
                ASSERT_TRUE(wait_loaded(view, server.url(c.shown)));
                EXPECT_EQ(eval_json(view, "typeof window.__old"), R"("undefined")");
                EXPECT_EQ(eval_json(view, "window.__put"), R"("in page")");
                EXPECT_EQ(eval_json(view, "history.length"), history_length);
            }
        });
        EXPECT_EQ(requests_for(server, {"/submit", "/done"}), c.requests);
        const auto received = server.requests();
        const auto post = std::find_if(received.begin(), received.end(),
                                       [](const auto& request) { return request.method == "POST"; });
        ASSERT_NE(post, received.end());
        EXPECT_EQ(post->body, "item=order-1");
    }
}

// A restore after the web process ended sends no form again, whichever frame sent it, and the history
// keeps its length and its order: a later move back onto an entry that a POST made, or onto the entry
// before the restored page, loads that entry by a GET and sends nothing. A frame whose form was sent comes
// back with the page its parent names for it, the form's page.
TEST(PageRestart, RestoreSendsNoFormAgainInAFrameOrThroughTheHistory) {
    // The form's frame as deep as WebKit loads frames: 31 below the page.
    constexpr int kDeepFrames = 30;
    // The form is sent when its frame is told to, from any origin; the page the POST leads to tells the
    // top page, which counts. Frames of another origin come from the same server under another name.
    const auto serve_pages = [&](test_support::LoopbackHttpServer& server) {
        const std::string other_origin = "http://localhost:" + std::to_string(server.port());
        server.serve(
            "/form.html",
            Reply::uncached_page("<form method=post action=/submit><input name=item value=order-1></form>"
                                 "<script>onmessage = function (e) {"
                                 "  if (e.data === 'submit') document.forms[0].submit(); };</script>"));
        server.handle("/submit", [&](const test_support::RecordedRequest& request) {
            if (request.method == "POST")
                return Reply::uncached_page("<p>sent</p><script>top.postMessage('sent', '*')</script>");
            return Reply::uncached_page("<p>order</p>");
        });
        server.serve("/other.html", Reply::uncached_page("<p>other</p>"));
        const std::string counts_sent =
            "<script>window.__sent = 0; onmessage = function (e) {"
            "  if (e.data === 'sent') ++window.__sent; };</script>";
        server.serve("/frame.html", Reply::uncached_page(counts_sent + "<iframe src=/form.html></iframe>"));
        server.serve(
            "/other-origin-frame.html",
            Reply::uncached_page(counts_sent + "<iframe src=" + other_origin + "/form.html></iframe>"));
        server.serve("/nested.html", Reply::uncached_page(counts_sent + "<iframe src=" + other_origin +
                                                          "/frame.html></iframe>"));
        // Frames in frames, kDeepFrames deep, and the form's frame in the innermost.
        server.serve("/deep.html", Reply::uncached_page(counts_sent + "<iframe src=/deep?1></iframe>"));
        server.handle("/deep", [&](const test_support::RecordedRequest& request) {
            const int depth = std::stoi(request.target.substr(request.target.find('?') + 1));
            return Reply::uncached_page(depth == kDeepFrames ? "<iframe src=/form.html></iframe>"
                                                             : "<iframe src=/deep?" +
                                                                   std::to_string(depth + 1) + "></iframe>");
        });
    };
    std::string deepest_frame = "frames[0]";
    for (int depth = 1; depth <= kDeepFrames; ++depth) deepest_frame += ".frames[0]";

    // The form of the main frame, or of the frame its script names.
    const auto send_form = [](const char* frame) {
        return [frame](WebKitWebView* view) {
            if (std::string(frame).empty()) {
                ASSERT_EQ(eval_json(view, "document.forms[0].submit(), true"), "true");
                return;
            }
            ASSERT_EQ(eval_json(view, std::string(frame) + ".postMessage('submit', '*'), true"), "true");
            ASSERT_TRUE(pump_until([&] { return eval_json(view, "window.__sent") == "1"; }));
        };
    };
    const auto go = [](std::string script, std::string path) { return std::pair{script, path}; };
    struct Case {
        const char* name;
        std::string start;  // the path of the first page
        std::function<void(WebKitWebView*)> send;
        std::string shown;                                        // the path shown after the form was sent
        std::vector<std::pair<std::string, std::string>> before;  // moves before the ends: script, path
        int ends;
        std::vector<std::pair<std::string, std::string>> after;  // moves after the last restore
        std::vector<std::string> requests;  // of /submit and of the form's page, /form.html
    };
    const Case cases[] = {
        {"a frame's form",
         "/frame.html",
         send_form("frames[0]"),
         "/frame.html",
         {},
         2,
         {},
         {"GET /form.html", "POST /submit", "GET /form.html", "GET /form.html"}},
        {"a frame's form, the frame of another origin",
         "/other-origin-frame.html",
         send_form("frames[0]"),
         "/other-origin-frame.html",
         {},
         2,
         {},
         {"GET /form.html", "POST /submit", "GET /form.html", "GET /form.html"}},
        {"the form of a frame in a frame, both of another origin",
         "/nested.html",
         send_form("frames[0].frames[0]"),
         "/nested.html",
         {},
         2,
         {},
         {"GET /form.html", "POST /submit", "GET /form.html", "GET /form.html"}},
        {"the form of a frame as deep as frames go",
         "/deep.html",
         send_form(deepest_frame.c_str()),
         "/deep.html",
         {},
         2,
         {},
         {"GET /form.html", "POST /submit", "GET /form.html", "GET /form.html"}},
        {"the main frame's form, then back to the form's page after the restore",
         "/form.html",
         send_form(""),
         "/submit",
         {},
         1,
         {go("history.back()", "/form.html")},
         {"GET /form.html", "POST /submit", "GET /submit", "GET /form.html"}},
        {"the main frame's form, on to another page, and back to the form's answer after the restore",
         "/form.html",
         send_form(""),
         "/submit",
         {go("location.href = '/other.html'", "/other.html")},
         1,
         {go("history.back()", "/submit")},
         {"GET /form.html", "POST /submit", "GET /submit"}},
        {"a frame's form, on to another page, and back to the frame's page after the restore",
         "/frame.html",
         send_form("frames[0]"),
         "/frame.html",
         {go("location.href = '/other.html'", "/other.html")},
         1,
         {go("history.back()", "/frame.html")},
         {"GET /form.html", "POST /submit", "GET /form.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LoopbackHttpServer server;
        serve_pages(server);
        run_app(echo_app(), [&](shell::ClientHandle& handle) {
            ASSERT_TRUE(handle.build_webview_window(window_on("main", external(server.url(c.start)))));
            WebKitWebView* view = webview_titled("main");
            ASSERT_TRUE(wait_loaded(view, server.url(c.start)));
            c.send(view);
            ASSERT_TRUE(wait_loaded(view, server.url(c.shown)));
            for (const auto& [script, path] : c.before) {
                ASSERT_EQ(eval_json(view, script + ", true"), "true");
                ASSERT_TRUE(wait_loaded(view, server.url(path)));
            }
            const std::string shown = webkit_web_view_get_uri(view);
            ViewWatch watch(view);
            for (int end = 1; end <= c.ends; ++end) {
                SCOPED_TRACE("end " + std::to_string(end));
                ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
                const auto history_length = eval_json(view, "history.length");
                ASSERT_GE(test_support::kill_web_processes(), 1);
                ASSERT_TRUE(
                    pump_until([&] { return watch.commits.size() == static_cast<std::size_t>(end); }));
                ASSERT_TRUE(wait_loaded(view, shown));
                EXPECT_EQ(eval_json(view, "typeof window.__old"), R"("undefined")");
                EXPECT_EQ(eval_json(view, "history.length"), history_length);
            }
            for (const auto& [script, path] : c.after) {
                SCOPED_TRACE(script);
                ASSERT_EQ(eval_json(view, script + ", true"), "true");
                ASSERT_TRUE(wait_loaded(view, server.url(path)));
            }
            // Whatever the moves still had to load has come.
            pump_for(500ms);
        });
        EXPECT_EQ(requests_for(server, {"/submit", "/form.html"}), c.requests);
    }
}

// A page that keeps MiBs in its history, in state objects or in a form's body, comes back from the end of
// its web process at the cost of its addresses: the client grows by a fraction of what the page keeps
// (WebKit's own session, read to find the bodies, cost some 170 bytes a byte: 1.3 GB for 8 MiB), the page
// is back, the history as long and nothing is sent again. Without a form in the history, WebKit's reload
// brings the state objects back with the page; after one, every entry comes back by its address alone.
TEST(PageRestart, HistoryHoldingMiBsComesBackWithoutGrowingTheClient) {
    constexpr long kMiB = 1 << 20;
    struct Case {
        const char* name;
        std::string start;                // the path of the first page
        long form_text;                   // the size of the text a form sends from it, when it has one
        std::vector<std::string> filled;  // the windows that keep state objects: the page or its frames
        int state_objects;                // how many each keeps
        long state_size;                  // of each
        long growth_bound_kib;            // the UI process's growth at its peak
        bool states_back;
        std::vector<std::string> requests;  // of /submit
    };
    const std::vector<std::string> page{"window"};
    const std::vector<std::string> first_frame{"frames[0]"};
    const std::vector<std::string> both_frames{"frames[0]", "frames[1]"};
    const std::vector<std::string> form_sent_once{"POST /submit", "GET /submit"};
    const Case cases[] = {
        {"4 x 256 KiB", "/state.html", 0, page, 4, 256 << 10, 200 << 10, true, {}},
        {"8 x 1 MiB", "/state.html", 0, page, 8, kMiB, 200 << 10, true, {}},
        {"8 x 1 MiB after a form's POST", "/form.html", 1, page, 8, kMiB, 200 << 10, false, form_sent_once},
        {"8 x 1 MiB in a frame", "/frames.html", 0, first_frame, 8, kMiB, 200 << 10, true, {}},
        {"8 MiB in each of two frames", "/frames.html", 0, both_frames, 8, kMiB, 200 << 10, true, {}},
        {"63 x 1 MiB, as much as one document may keep",
         "/state.html",
         0,
         page,
         63,
         kMiB,
         500 << 10,
         true,
         {}},
        {"63 x 1 MiB after a form's POST", "/form.html", 1, page, 63, kMiB, 500 << 10, false, form_sent_once},
        {"a form's POST of an 8 MiB text",
         "/form.html",
         8 * kMiB,
         {},
         0,
         0,
         200 << 10,
         false,
         form_sent_once},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LoopbackHttpServer server;
        server.serve("/state.html", Reply::uncached_page("<p>state</p>"));
        server.serve(
            "/frames.html",
            Reply::uncached_page("<iframe src=/state.html></iframe><iframe src=/state.html></iframe>"));
        server.serve(
            "/form.html",
            Reply::uncached_page("<form method=post action=/submit><textarea name=item></textarea></form>"));
        server.handle("/submit", [](const test_support::RecordedRequest& request) {
            return Reply::uncached_page(request.method == "POST" ? "<p>sent</p>" : "<p>order</p>");
        });
        run_app(echo_app(), [&](shell::ClientHandle& handle) {
            ASSERT_TRUE(handle.build_webview_window(window_on("main", external(server.url(c.start)))));
            WebKitWebView* view = webview_titled("main");
            ASSERT_TRUE(wait_loaded(view, server.url(c.start)));
            if (c.form_text > 0) {
                ASSERT_EQ(
                    eval_json(view, "document.forms[0].item.value = 'x'.repeat(" +
                                        std::to_string(c.form_text) + "); document.forms[0].submit(), true"),
                    "true");
                ASSERT_TRUE(wait_loaded(view, server.url("/submit")));
            }
            for (const std::string& window : c.filled) {
                ASSERT_EQ(
                    eval_json(view, "for (let i = 1; i <= " + std::to_string(c.state_objects) + "; ++i) " +
                                        window + ".history.pushState({ n: i, data: 'x'.repeat(" +
                                        std::to_string(c.state_size) + ") }, '', '?' + i); true"),
                    "true");
            }
            // The state object each filled window shows: which one, and how big. The window filled last
            // shows its last; WebKit shows the others' as its session has them.
            const auto states = [&] {
                std::vector<std::optional<std::string>> shown;
                for (const std::string& window : c.filled)
                    shown.push_back(
                        eval_json(view, "(s => s && [s.n, s.data.length])(" + window + ".history.state)"));
                return shown;
            };
            const auto states_kept = states();
            if (!c.filled.empty()) {
                ASSERT_EQ(states_kept.back(),
                          "[" + std::to_string(c.state_objects) + "," + std::to_string(c.state_size) + "]");
            }
            const auto history_length = eval_json(view, "history.length");
            const std::string shown = webkit_web_view_get_uri(view);
            ViewWatch watch(view);
            pump_for(500ms);

            ASSERT_TRUE(test_support::reset_peak_resident());
            const long before_kib = test_support::resident_kib();
            ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
            ASSERT_GE(test_support::kill_web_processes(), 1);
            ASSERT_TRUE(pump_until([&] { return watch.commits.size() == 1; }));
            ASSERT_TRUE(wait_loaded(view, shown));
            EXPECT_EQ(eval_json(view, "typeof window.__old"), R"("undefined")");
            EXPECT_EQ(eval_json(view, "history.length"), history_length);
            if (c.states_back) {
                EXPECT_EQ(states(), states_kept);
            } else {
                for (const auto& state : states()) EXPECT_EQ(state, "null");
            }
            pump_for(500ms);
            const long growth_kib = test_support::peak_resident_kib() - before_kib;
            EXPECT_LT(growth_kib, c.growth_bound_kib)
                << "the UI process grew by " << growth_kib / 1024 << " MiB";
        });
        EXPECT_EQ(requests_for(server, {"/submit"}), c.requests);
    }
}

// A page whose process keeps ending is loaded again kMaxPageReloads times at once; the next end within the
// span is loaded again only when the first of them is a span old.
TEST(PageRestart, FourthEndWithinTheSpanReloadsWhenTheSpanAllows) {
    constexpr auto kSpan = 12s;
    run_app(echo_app(kSpan), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, kPageUrl));
        ViewWatch watch(view);
        StderrCapture errors;

        std::vector<Clock::time_point> killed;
        for (std::size_t end = 1; end <= kBound; ++end) {
            ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
            killed.push_back(Clock::now());
            ASSERT_GE(test_support::kill_web_processes(), 1);
            ASSERT_TRUE(pump_until([&] { return watch.commits.size() == end; })) << "end " << end;
            expect_page_back(view);
        }
        ASSERT_EQ(eval_json(view, "window.__old = true"), "true");
        killed.push_back(Clock::now());
        if (killed.back() - killed.front() >= kSpan)
            GTEST_SKIP() << "the machine took longer than the span to end the process four times";
        ASSERT_GE(test_support::kill_web_processes(), 1);
        ASSERT_TRUE(pump_until([&] { return watch.ends.size() == kBound + 1; }));
        ASSERT_TRUE(pump_until([&] { return watch.commits.size() == kBound + 1; }, kSpan + 60s));
        // The first reload came after the first end: the held one comes a span after that at the earliest.
        const auto held_until = watch.commits.back() - killed.front();
        EXPECT_GE(held_until, kSpan)
            << std::chrono::duration_cast<std::chrono::milliseconds>(held_until).count()
            << " ms after the first end";
        expect_page_back(view);

        const auto lines = errors.lines_starting_with(tag());
        ASSERT_EQ(lines.size(), kBound + 1);
        for (std::size_t i = 0; i < kBound; ++i) EXPECT_EQ(lines[i], crashed_line("main"));
        EXPECT_TRUE(lines.back().starts_with(crashed_line("main") + " in ")) << lines.back();
        EXPECT_TRUE(lines.back().ends_with(" s")) << lines.back();
    });
}

// A held reload is a timeout of the loop: it comes while its owner lives, and never once it has gone.
TEST(PageRestart, HeldReloadGoesWithItsOwner) {
    constexpr auto kSpan = 5s;
    struct Case {
        const char* name;
        bool owner_kept;
    };
    for (const Case& c :
         {Case{"owner kept: the held reload comes", true}, Case{"owner gone: it never comes", false}}) {
        SCOPED_TRACE(c.name);
        run_app(echo_app(), [&](shell::ClientHandle&) {
            auto view = GObjectPtr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
            ViewWatch watch(view.get());
            StderrCapture errors;
            auto restart = std::make_unique<shell::gtk::PageRestart>(
                view.get(), "plain", "data:text/html,<p>plain</p>", kSpan, std::string());
            const Clock::time_point start = Clock::now();
            for (std::size_t end = 0; end <= kBound; ++end)
                restart->process_ended(WEBKIT_WEB_PROCESS_CRASHED);
            const auto lines = errors.lines_starting_with(tag());
            ASSERT_EQ(lines.size(), kBound + 1);
            EXPECT_EQ(lines.back(), crashed_line("plain") + " in 5 s");
            if (!c.owner_kept) restart.reset();

            auto held_reloads = [&] {
                return std::count_if(watch.starts.begin(), watch.starts.end(),
                                     [&](Clock::time_point at) { return at >= start + kSpan; });
            };
            if (c.owner_kept) {
                EXPECT_TRUE(pump_until([&] { return held_reloads() == 1; }, kSpan + 30s));
            } else {
                pump_until([&] { return Clock::now() >= start + kSpan + 2s; }, kSpan + 30s);
                EXPECT_EQ(held_reloads(), 0);
            }
        });
    }
}

}  // namespace
}  // namespace shell_gtk_test
