// The command bridge, page scripts and events on real WebKit pages.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shell/asset_protocol.h"
#include "support/glob/glob.h"
#include "support/urlpattern/url_pattern.h"
#include "tests/common/loopback_http_server.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using nlohmann::json;

// Its first head script copies window.__order, showing which page scripts ran before the page's
// own code, and its frame loads kFrame to see what an embedded document gets.
constexpr const char* kIndex = R"(<!doctype html><html><head><meta charset="utf-8"><title>index</title>
<script>window.__firstPageScriptSaw = (window.__order || []).slice();</script></head>
<body><iframe src="app://localhost/frame.html"></iframe></body></html>)";

// Records, in the frame's own window, whether page scripts (__order) or the page API (__SHELL__)
// reached it.
constexpr const char* kFrame = R"(<!doctype html><html><head><script>
window.__frameSaw = { order: typeof window.__order, shell: typeof window.__SHELL__ };
</script></head><body>frame</body></html>)";

// Same first script as kIndex but no frame, for the second main-frame document.
constexpr const char* kSecond = R"(<!doctype html><html><head>
<script>window.__firstPageScriptSaw = (window.__order || []).slice();</script></head><body>second</body></html>)";

// An embedded page that looks for a way to the shell without the page API: the port the main frame's
// documents get, or a message channel.
constexpr const char* kForger = R"(<!doctype html><html><head><script>
window.__forged = [];
var port = window.__shell_bridge_port;
var handlers = (window.webkit && window.webkit.messageHandlers) || {};
window.__forged.push(port ? 'port' : 'no port');
window.__forged.push('channels: ' + Object.keys(handlers).join(','));
if (port) {
  port.post('{"id":1,"cmd":"echo","args":{"from":"frame"}}', function (id, text) { window.__forged.push(text); });
}
</script></head><body>forger</body></html>)";

// Main-frame page that only embeds the forger, so the forger runs as an embedded document.
constexpr const char* kForgerHost = R"(<!doctype html><html><body>
<iframe src="app://localhost/forger.html"></iframe></body></html>)";

// One page call: args_js is JavaScript source for the argument, expected the settled outcome as
// JSON.
struct InvokeCase {
    std::string name;
    std::string command;
    std::string args_js;
    json expected;  // {ok, value} or {ok, error}
};

TEST(GtkBridge, InvokeAnswersEachCallOnceWithItsValueOrRejection) {
    // echo answers with its arguments re-serialized, so the first case checks that Chinese text,
    // quotes, backslashes, nulls and nesting survive both ways; undefined arguments arrive as an
    // empty object.
    const std::vector<InvokeCase> cases = {
        {"json value",
         "echo",
         R"({ text: '打印 "quoted" \\ ok', list: [1, 2.5, null, true], nested: { a: {} } })",
         {{"ok", true},
          {"value",
           {{"text", "打印 \"quoted\" \\ ok"},
            {"list", {1, 2.5, nullptr, true}},
            {"nested", {{"a", json::object()}}}}}}},
        {"no arguments", "echo", "undefined", {{"ok", true}, {"value", json::object()}}},
        {"rejection text", "fail", "{}", {{"ok", false}, {"error", "boom: 失败 \"x\""}}},
        {"answer from another thread", "later", "{}", {{"ok", true}, {"value", "late"}}},
        {"handler declines",
         "decline",
         "{}",
         {{"ok", false}, {"error", shell::command_not_found_text("decline")}}},
        {"responder dropped",
         "drop",
         "{}",
         {{"ok", false}, {"error", shell::command_unanswered_text("drop")}}},
        {"not in the table", "secret", "{}", {{"ok", false}, {"error", "Command secret not allowed by ACL"}}},
    };
    std::vector<std::string> handled;
    // grant_locally lists the commands local pages may call; secret is left out, so its handler
    // branch is never reached.
    AppSpec spec{make_context({{"/index.html", kIndex}, {"/frame.html", kFrame}},
                              grant_locally({"echo", "fail", "later", "decline", "drop"})),
                 [&](shell::CommandCall& call) {
                     handled.push_back(call.command);
                     if (call.command == "echo") {
                         // resolve takes JSON text: echo dumps the arguments back, and later
                         // passes "late" with its quotes.
                         call.responder.resolve(std::get<json>(call.args.value).dump());
                     } else if (call.command == "fail") {
                         call.responder.reject("boom: 失败 \"x\"");
                     } else if (call.command == "later") {
                         // The responder is moved into a detached thread; resolving it there still
                         // answers the page.
                         std::thread([responder = std::move(call.responder)]() mutable {
                             responder.resolve("\"late\"");
                         }).detach();
                     } else if (call.command == "secret") {
                         // Would leak a value if the ACL let secret through; the handled list
                         // shows it never did.
                         call.responder.resolve("\"leaked\"");
                     } else if (call.command == "drop") {
                         // handled, never answered
                     } else {
                         // Returning false declines the call, which the page sees as
                         // command_not_found_text; returning true without answering, as drop does,
                         // yields command_unanswered_text.
                         return false;
                     }
                     return true;
                 },
                 {}};
    // run_app returns the app's exit status, checked after the pages are done.
    const int status = run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/"));
        // All cases run in turn against the same page.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(invoke_from_page(view, c.command, c.args_js), c.expected);
        }
    });
    EXPECT_EQ(status, 0);
    // The refused command never reached the handler.
    EXPECT_EQ(handled, (std::vector<std::string>{"echo", "echo", "fail", "later", "decline", "drop"}));
}

TEST(GtkBridge, PageScriptsRunAtDocumentStartOfEveryMainFrameDocumentOnly) {
    // No command handler is given: this test only watches scripts run.
    AppSpec spec{
        make_context({{"/index.html", kIndex}, {"/frame.html", kFrame}, {"/second.html", kSecond}}), {}, {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        auto builder = window_on("main", shell::WebviewUrl::local("index.html"));
        // Records typeof __SHELL__ and __shell_bridge_port as it runs; the expected
        // object:undefined shows the page API ran first and had already taken the port away.
        builder.add_page_script(
            "window.__order = (window.__order || []).concat(['first:' + typeof window.__SHELL__ + ':' +"
            " typeof window.__shell_bridge_port]);");
        // Relies on the first script having created __order, so it also checks the order of the
        // two.
        builder.add_page_script("window.__order.push('second');");
        ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html"));

        // Both scripts ran, in order and after the page API, before the page's own first script; the page
        // API had taken the port off the window before them.
        EXPECT_EQ(eval_json(view, "window.__firstPageScriptSaw"), R"(["first:object:undefined","second"])");
        // The embedded document got neither the page scripts nor the page API.
        ASSERT_TRUE(pump_until([&] {
            return eval_json(view,
                             "document.querySelector('iframe').contentWindow.__frameSaw !== undefined") ==
                   "true";
        }));
        // value_or("0") keeps json::parse from failing outright when evaluation yields nothing;
        // the comparison then fails instead.
        EXPECT_EQ(
            json::parse(
                eval_json(view, "document.querySelector('iframe').contentWindow.__frameSaw").value_or("0")),
            (json{{"order", "undefined"}, {"shell", "undefined"}}));

        // A new document of the main frame gets them again.
        eval_json(view, "location.href = 'app://localhost/second.html'");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/second.html"));
        // The fresh document shows the same record, so the scripts ran again before its own
        // script.
        EXPECT_EQ(eval_json(view, "window.__firstPageScriptSaw"), R"(["first:object:undefined","second"])");
    });
}

// The forger page probes for a port or any WebKit message handler from inside an iframe.
TEST(GtkBridge, EmbeddedFrameCannotCallEvenWithAForgedMessage) {
    std::vector<json> echoed;
    AppSpec spec{
        make_context({{"/index.html", kForgerHost}, {"/forger.html", kForger}}, grant_locally({"echo"})),
        [&](shell::CommandCall& call) {
            // Collects every argument object that reaches the handler; only the main frame's call
            // should.
            echoed.push_back(std::get<json>(call.args.value));
            call.responder.resolve("null");
            return true;
        },
        {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/"));
        const std::string forged = "document.querySelector('iframe').contentWindow.__forged";
        // Only the main frame's documents get a port: a frame's scripts find none, nor any channel.
        ASSERT_TRUE(pump_until([&] { return eval_json(view, forged + ".length") == "2"; }));
        EXPECT_EQ(eval_json(view, forged), R"(["no port","channels: "])");
        // The main frame's own call goes through its port.
        EXPECT_EQ(invoke_from_page(view, "echo", "{ from: 'main' }"),
                  (json{{"ok", true}, {"value", nullptr}}));
    });
    // Just the main frame's arguments reached the handler, nothing from the forger.
    EXPECT_EQ(echoed, (std::vector<json>{{{"from", "main"}}}));
}

TEST(GtkBridge, LocalPageMayCallWhatARemotePageOutsideTheTableMayNot) {
    test_support::LoopbackHttpServer server;
    server.serve("/remote.html", test_support::Reply::text(200, "<!doctype html><p>remote</p>", "text/html"));
    std::vector<std::string> pages_seen;
    AppSpec spec{
        make_context({{"/index.html", "<!doctype html><p>local</p>"}}, grant_locally({"local_only"})),
        [&](shell::CommandCall& call) {
            // Records which webview called, to show only the local page's call got through.
            pages_seen.push_back(call.webview.label());
            call.responder.resolve("\"granted\"");
            return true;
        },
        {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/"));
        EXPECT_EQ(invoke_from_page(view, "local_only", "{}"), (json{{"ok", true}, {"value", "granted"}}));

        // The same window on a remote page: the page API is there, the permission is not.
        eval_json(view, "location.href = '" + server.url("/remote.html") + "'");
        ASSERT_TRUE(wait_loaded(view, server.url("/remote.html")));
        // The page API is injected on the remote page too; only the permission check refuses it.
        EXPECT_EQ(eval_json(view, "typeof window.__SHELL__.core.invoke"), "\"function\"");
        EXPECT_EQ(invoke_from_page(view, "local_only", "{}"),
                  (json{{"ok", false}, {"error", "Command local_only not allowed by ACL"}}));
    });
    // One call reached the handler: the remote one was refused before it.
    EXPECT_EQ(pages_seen, std::vector<std::string>{"main"});
}

// A remote page is checked with the URL its webview shows: a grant whose pattern covers it lets it call,
// the same window on another path of the same server may not.
TEST(GtkBridge, RemotePagesAreCheckedWithTheWebviewsUrl) {
    test_support::LoopbackHttpServer server;
    const auto page = test_support::Reply::text(200, "<!doctype html><p>remote</p>", "text/html");
    server.serve("/allowed/page.html", page);
    server.serve("/elsewhere/page.html", page);
    // The port part is a wildcard, so any loopback port matches; only paths under /allowed/ do.
    const std::string pattern_text = "http://127.0.0.1:*/allowed/*";
    auto pattern = support::urlpattern::UrlPattern::create(pattern_text);
    ASSERT_TRUE(pattern) << pattern.error();
    shell::CommandGrant grant;
    // A remote page context carries both the pattern text and the compiled pattern.
    grant.page_context = shell::PageContext::remote(
        pattern_text, std::make_shared<const support::urlpattern::UrlPattern>(std::move(*pattern)));
    // The grant also names the windows it covers by glob; here only main.
    grant.window_globs.push_back(*support::glob::Glob::compile("main"));
    shell::PermissionData permissions;
    permissions.allowed["remote_ok"] = {grant};
    int calls = 0;
    AppSpec spec{make_context({}, std::move(permissions)),
                 [&](shell::CommandCall& call) {
                     ++calls;
                     call.responder.resolve("\"granted\"");
                     return true;
                 },
                 {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(
            handle.build_webview_window(window_on("main", external(server.url("/allowed/page.html")))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, server.url("/allowed/page.html")));
        EXPECT_EQ(invoke_from_page(view, "remote_ok", "{}"), (json{{"ok", true}, {"value", "granted"}}));

        // A relative URL keeps the same server, so only the path changes.
        eval_json(view, "location.href = '/elsewhere/page.html'");
        ASSERT_TRUE(wait_loaded(view, server.url("/elsewhere/page.html")));
        EXPECT_EQ(invoke_from_page(view, "remote_ok", "{}"),
                  (json{{"ok", false}, {"error", "Command remote_ok not allowed by ACL"}}));
    });
    // Only the first call reached the handler.
    EXPECT_EQ(calls, 1);
}

TEST(GtkBridge, UserAgentOfTheWindowReachesTheServerAndThePage) {
    test_support::LoopbackHttpServer server;
    server.serve("/ua.html", test_support::Reply::text(200, "<!doctype html><p>ua</p>", "text/html"));
    const std::string agent = "Mozilla/5.0 (X11) ShellGtkTest/2.0 (+loopback)";
    AppSpec spec{make_context({}), {}, {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        // Both windows load the same path; the query strings tell their requests apart on the
        // server.
        auto custom = window_on("custom", external(server.url("/ua.html?custom")));
        custom.user_agent = agent;
        ASSERT_TRUE(handle.build_webview_window(std::move(custom)));
        ASSERT_TRUE(handle.build_webview_window(window_on("plain", external(server.url("/ua.html?plain")))));
        ASSERT_TRUE(wait_loaded(webview_titled("custom"), server.url("/ua.html")));
        ASSERT_TRUE(wait_loaded(webview_titled("plain"), server.url("/ua.html")));
        // json(agent).dump() quotes the agent so it compares with eval_json's JSON output.
        EXPECT_EQ(eval_json(webview_titled("custom"), "navigator.userAgent"), json(agent).dump());
    });
    std::optional<std::string> custom_agent, plain_agent;
    for (const auto& request : server.requests()) {
        // The server's request log shows the User-Agent header each window sent.
        if (request.target == "/ua.html?custom") custom_agent = request.header("User-Agent");
        if (request.target == "/ua.html?plain") plain_agent = request.header("User-Agent");
    }
    EXPECT_EQ(custom_agent, agent);
    ASSERT_TRUE(plain_agent);
    // The plain window sends the engine's own agent string, which names AppleWebKit.
    EXPECT_NE(*plain_agent, agent);
    EXPECT_NE(plain_agent->find("AppleWebKit"), std::string::npos) << *plain_agent;
}

// Lets local pages call the event plugin's listen and unlisten commands.
shell::PermissionData event_permissions() {
    return grant_locally({"plugin:event|listen", "plugin:event|unlisten"});
}

TEST(GtkBridge, EventsReachPageListenersInOrderWithExactPayloads) {
    std::vector<json> payloads;
    for (int i = 0; i < 40; ++i) {
        // Each payload mixes Chinese text, a closing script tag, quotes, a backslash and the
        // U+2028 and U+2029 separators, which must all reach the page unchanged.
        payloads.push_back({{"n", i},
                            {"text", "进度 " + std::to_string(i) + " </script> \"q\" \\ \u2028 \u2029"},
                            {"ratio", i / 8.0},
                            {"nothing", nullptr}});
    }
    // Besides objects, a null payload and a bare string must reach listeners as they are.
    payloads.push_back(nullptr);
    payloads.push_back("plain text");
    AppSpec spec{
        make_context({{"/index.html", "<!doctype html><p>events</p>"}}, event_permissions()), {}, {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/"));
        // The listener is registered, and its promise awaited, before anything is emitted.
        ASSERT_EQ(await_json(view,
                             "window.__got = []; await window.__SHELL__.event.listen('update-progress', "
                             "e => window.__got.push(e.payload)); return true;"),
                  "true");
        // Sent from a background thread, as a download reports its progress.
        std::thread sender([&, handle] {
            for (const auto& payload : payloads)
                EXPECT_TRUE(handle.emit_event("update-progress", payload.dump()));
        });
        sender.join();
        ASSERT_TRUE(pump_until(
            [&] { return eval_json(view, "window.__got.length") == std::to_string(payloads.size()); }));
        // json(payloads) builds one array from the vector, matching the page's received list.
        EXPECT_EQ(json::parse(*eval_json(view, "window.__got")), json(payloads));
    });
}

TEST(GtkBridge, ListenersOfAPreviousDocumentAreDroppedWhenANewOneCommits) {
    const std::string page = "<!doctype html><p>page</p>";
    // Both documents are served with identical content, so only the new commit differs.
    AppSpec spec{make_context({{"/index.html", page}, {"/b.html", page}}, event_permissions()), {}, {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html"));
        // Resets the ping count and returns the listener id the page API gives out.
        const std::string listen =
            "window.__pings = 0; return await window.__SHELL__.event.listen('ping', "
            "() => { window.__pings++; });";
        // The first listener of a document gets id 1.
        ASSERT_EQ(await_json(view, listen), "1");

        eval_json(view, "location.href = 'app://localhost/b.html'");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/b.html"));
        // The new document's first listener has the same id as the old document's.
        ASSERT_EQ(await_json(view, listen), "1");
        ASSERT_TRUE(handle.emit_event("ping", "{}"));
        // Waits for the first delivery, then pumps a while longer so a second one to a stale
        // listener would have time to arrive.
        ASSERT_TRUE(pump_until([&] { return eval_json(view, "window.__pings") != "0"; }));
        pump_for(300ms);
        // Exactly one ping: the old document's listener with the same id was dropped.
        EXPECT_EQ(eval_json(view, "window.__pings"), "1");
    });
}

// Pages make hundreds of small calls at once (their scripts' start-up, listeners): every one is answered as
// it would be alone.
TEST(GtkBridge, BurstsOfSmallCallsAreAnsweredWhole) {
    std::vector<json> echoed;
    AppSpec spec{make_context({{"/index.html", "<!doctype html><p>local</p>"}},
                              grant_locally({"echo", "plugin:event|listen"})),
                 [&echoed](shell::CommandCall& call) {
                     echoed.push_back(std::get<json>(call.args.value));
                     call.responder.resolve(echoed.back().dump());
                     return true;
                 },
                 {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html"));
        // Fires 1000 calls at once, echo and listen alternating; even indices must echo n equal to
        // half the index, odd ones must return a numeric listener id, and any other outcome or
        // rejection is collected.
        const auto outcome = await_json(view, R"(
            var shell = window.__SHELL__, calls = [];
            for (var i = 0; i < 500; i++) {
              calls.push(shell.core.invoke('echo', { n: i, url: 'https://example.test/page/' + i }));
              calls.push(shell.event.listen('event-' + i, function () {}));
            }
            var answers = await Promise.allSettled(calls);
            return answers.filter(function (a, i) {
              return a.status !== 'fulfilled' ||
                (i % 2 === 0 ? a.value.n !== i / 2 : typeof a.value !== 'number');
            }).map(function (a) { return String(a.reason); });)");
        ASSERT_TRUE(outcome);
        // An empty list means every call was answered with its own result.
        EXPECT_EQ(*outcome, "[]");
    });
    // Exactly the 500 echo calls reached the handler; the 500 listen calls never reached this
    // handler.
    EXPECT_EQ(echoed.size(), 500u);
}

}  // namespace
}  // namespace shell_gtk_test
