// Pages that attack the bridge: they hook what a page API could call, frame other origins, flood it with
// malformed calls. None of them may read the per-process key, reach a command from a frame, or bring the
// client down.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_api.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/process_memory.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using nlohmann::json;

// Echoes its arguments and remembers them.
shell::CommandHandler echo_handler(std::vector<json>& echoed) {
    return [&echoed](shell::CommandCall& call) {
        if (call.command != "echo") return false;
        echoed.push_back(std::get<json>(call.args.value));
        call.responder.resolve(echoed.back().dump());
        return true;
    };
}

// Each hook replaces or watches something a page API could use on its way to the shell, and writes what it
// sees into window.__seen; the probe then calls invoke and reports both.
struct HookCase {
    const char* name;
    const char* hook;
};

const HookCase kHooks[] = {
    {"toJSON on Object.prototype",
     R"(Object.prototype.toJSON = function () {
          var copy = {};
          for (var k in this) { if (k !== 'toJSON') { copy[k] = this[k]; } }
          window.__seen.push(Object.keys(copy).join(',') + ':' + Object.values(copy).map(String).join(','));
          return copy;
        };)"},
    {"replaced JSON.stringify",
     R"(var original = JSON.stringify;
        JSON.stringify = function () {
          var text = original.apply(JSON, arguments);
          window.__seen.push(String(text));
          return text;
        };)"},
    {"replaced postMessage of every message channel",
     R"(var handlers = window.webkit && window.webkit.messageHandlers;
        window.__seen.push('channels in the page: ' + Object.keys(handlers || {}).join(','));
        if (typeof UserMessageHandler !== 'undefined') {
          var post = UserMessageHandler.prototype.postMessage;
          UserMessageHandler.prototype.postMessage = function (m) { window.__seen.push(String(m)); return post.call(this, m); };
        })"},
    {"getters on Object.prototype",
     R"(['key', 'cmd', 'args', 'id', 'detail', 'bubbles', 'relatedTarget', 'then', 'ok', 'value'].forEach(function (name) {
          Object.defineProperty(Object.prototype, name, {
            configurable: true,
            get: function () { window.__seen.push(name + ' read on ' + JSON.stringify(Object.assign({}, this))); },
            set: function (v) { window.__seen.push(name + ' set to ' + String(v)); }
          });
        });)"},
    {"replaced Function.prototype.call, apply and bind",
     R"(var reflectApply = Reflect.apply;
        ['call', 'apply', 'bind'].forEach(function (name) {
          var original = Function.prototype[name];
          Function.prototype[name] = function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++) { parts.push(String(arguments[i])); }
            window.__seen.push(name + ' ' + parts.join(' '));
            return reflectApply(original, this, arguments);
          };
        });)"},
    {"replaced event dispatch and listeners",
     R"(var proto = EventTarget.prototype, dispatch = proto.dispatchEvent, listen = proto.addEventListener;
        proto.dispatchEvent = function (e) { window.__seen.push('dispatch ' + e.type + ' ' + String(e.detail)); return dispatch.call(this, e); };
        proto.addEventListener = function (t, f, o) { window.__seen.push('listen ' + t); return listen.call(this, t, f, o); };
        var OriginalCustomEvent = CustomEvent;
        window.CustomEvent = function (type, init) { window.__seen.push('event ' + type + ' ' + JSON.stringify(init)); return new OriginalCustomEvent(type, init); };)"},
    {"replaced JSON.parse",
     R"(var parse = JSON.parse;
        JSON.parse = function (text) { window.__seen.push('parse ' + String(text)); return parse.apply(JSON, arguments); };)"},
    {"a trap for the port on the window",
     R"(window.__seen.push('port ' + typeof window.__shell_bridge_port);
        Object.defineProperty(window, '__shell_bridge_port', {
          configurable: true,
          get: function () { window.__seen.push('port read'); },
          set: function (v) { window.__seen.push('port set ' + String(v)); }
        });)"},
};

// Whatever the page hooks, invoke keeps working, and nothing the page sees holds the key (32 hex digits), a
// message or an answer's envelope.
TEST(GtkHostilePage, NoHookOfThePageSeesTheKey) {
    std::vector<json> echoed;
    AppSpec spec{make_context({{"/index.html", "<!doctype html><p>page</p>"}}, grant_locally({"echo"})),
                 echo_handler(echoed),
                 {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        int document = 0;
        for (const auto& c : kHooks) {
            SCOPED_TRACE(c.name);
            // A fresh document for every hook.
            const std::string url = "app://localhost/index.html?" + std::to_string(++document);
            eval_json(view, "location.href = '" + url + "'");
            ASSERT_TRUE(wait_loaded(view, url));
            auto report = await_json(view, std::string("window.__seen = [];") + c.hook + R"(
                var outcome;
                try { outcome = { ok: await window.__SHELL__.core.invoke('echo', { n: 7 }) }; }
                catch (e) { outcome = { error: String(e) }; }
                return { outcome: outcome, seen: window.__seen.map(String) };)");
            ASSERT_TRUE(report);
            const json result = json::parse(*report);
            EXPECT_EQ(result["outcome"]["ok"]["n"], 7) << result.dump();
            for (const auto& seen : result["seen"]) {
                const std::string text = seen.get<std::string>();
                // Nothing the page saw looks like a key.
                std::size_t run = 0, longest = 0;
                for (char ch : text) {
                    run = std::isxdigit(static_cast<unsigned char>(ch)) ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
                EXPECT_LT(longest, 32u) << text;
                EXPECT_EQ(text.find("\"key\""), std::string::npos) << text;
                // Nor a message on its way, nor its answer before the page API has handed it on.
                EXPECT_EQ(text.find("\"cmd\""), std::string::npos) << text;
                EXPECT_EQ(text.find("\"ok\""), std::string::npos) << text;
            }
        }
    });
}

// A frame of another origin inside a permitted page tries whatever it can find; the shell never answers it
// and no command runs for it, while the page around it keeps its own bridge.
TEST(GtkHostilePage, CrossOriginFrameReachesNothing) {
    test_support::LoopbackHttpServer server;
    server.serve("/frame.html", test_support::Reply::text(200, R"(<!doctype html><script>
var results = {};
function settle(name, promise) {
  return Promise.race([
    Promise.resolve(promise).then(function (v) { results[name] = 'answered ' + JSON.stringify(v); },
                                  function (e) { results[name] = 'rejected ' + String(e); }),
    new Promise(function (r) { setTimeout(function () { results[name] = results[name] || 'no answer'; r(); }, 1500); })
  ]);
}
function attempt(name, body) {
  try { return settle(name, body()); } catch (e) { results[name] = 'threw ' + e.name; return Promise.resolve(); }
}
results.own_api = typeof window.__SHELL__;
results.port = typeof window.__shell_bridge_port;
results.handlers = Object.keys((window.webkit && window.webkit.messageHandlers) || {}).join(',');
Promise.all([
  attempt('post', function () {
    return window.__shell_bridge_port.post('{"id":1,"cmd":"echo","args":{"from":"frame"}}', function () {});
  }),
  attempt('parent_port', function () { return parent.__shell_bridge_port.post('{"id":1}', function () {}); }),
  attempt('parent_api', function () { return parent.__SHELL__.core.invoke('echo', { from: 'frame via parent' }); }),
  attempt('top_document', function () { return top.document.title; }),
  attempt('parent_opener', function () { return parent.__SHELL__.opener.openUrl('https://example.test/'); })
]).then(function () {
  parent.postMessage(JSON.stringify(results), '*');
});
</script>)",
                                                          "text/html"));
    const std::string host = R"(<!doctype html><script>
window.__frameReport = null;
window.addEventListener('message', function (e) { window.__frameReport = e.data; });
</script><iframe src=")" + server.url("/frame.html") +
                             R"("></iframe>)";
    std::vector<json> echoed;
    AppSpec spec{make_context({{"/index.html", host}}, grant_locally({"echo", "plugin:opener|open_url"})),
                 echo_handler(echoed),
                 {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/"));
        ASSERT_TRUE(pump_until([&] { return eval_json(view, "window.__frameReport !== null") == "true"; }));
        const json report =
            json::parse(json::parse(*eval_json(view, "window.__frameReport")).get<std::string>());
        EXPECT_EQ(report["own_api"], "undefined");
        EXPECT_EQ(report["port"], "undefined");
        EXPECT_EQ(report["handlers"], "");
        EXPECT_EQ(report["post"], "threw TypeError");
        EXPECT_EQ(report["parent_port"], "threw SecurityError");
        EXPECT_EQ(report["parent_api"], "threw SecurityError");
        EXPECT_EQ(report["top_document"], "threw SecurityError");
        EXPECT_EQ(report["parent_opener"], "threw SecurityError");
        // The page around the frame still has its own bridge.
        EXPECT_EQ(await_json(view, "return await window.__SHELL__.core.invoke('echo', { from: 'page' });"),
                  R"({"from":"page"})");
    });
    EXPECT_EQ(echoed, (std::vector<json>{{{"from", "page"}}}));
}

// Keeps every core busy while it lives, so that the engine's timing faults show. The spinners run at the
// lowest priority: they take what nothing else wants, and other suites running beside this one keep going.
class BusyMachine {
  public:
    BusyMachine() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            spinners_.emplace_back([this] {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                volatile std::uint64_t sink = 0;
                while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
            });
        }
    }
    ~BusyMachine() {
        stop_ = true;
        for (auto& spinner : spinners_) spinner.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// Calls a page outside the permitted origins may make: every one is refused, each is answered, none harms.
constexpr const char* kMalformedCalls = R"(
var big = 'x'.repeat(10 * 1024 * 1024);
var deep = []; for (var i = 0; i < 100000; i++) { deep = [deep]; }
var calls = [
  function () { return invoke(5, 'x'); }, function () { return invoke(null); },
  function () { return invoke({}, []); }, function () { return invoke(undefined, undefined); },
  function () { return invoke('echo', 5); }, function () { return invoke('echo', 'text'); },
  function () { return invoke('echo', [1, 2]); }, function () { return invoke('echo', null); },
  function () { return invoke('echo', true); }, function () { return invoke('echo', function () {}); },
  function () { return invoke(big, {}); }, function () { return invoke('echo', { url: big }); },
  function () { return invoke('echo', [big, big]); }, function () { return invoke('plugin:', {}); },
  function () { return invoke('plugin:|', {}); }, function () { return invoke('plugin:||', {}); },
  function () { return invoke('plugin:|x', {}); }, function () { return invoke('plugin:x|', {}); },
  function () { return invoke('plugin:event|', {}); }, function () { return invoke('plugin:|listen', {}); },
  function () { return invoke('no_such_command', {}); }, function () { return invoke('', {}); },
  function () { return invoke('plugin:event|listen', { event: 5, handler: 'x' }); },
  function () { return invoke('plugin:event|listen', { event: big, handler: 1 }); },
  function () { return invoke('plugin:event|emit', { event: 'a', payload: big }); },
  function () { return invoke('plugin:opener|open_url', { url: big }); },
  function () { return invoke('plugin:opener|open_url', { url: 'https://x.test/', with: big }); },
  function () { return invoke('echo', { deep: deep }); },
  function () { return invoke('echo', deep); },
  function () { return invoke('\u0000\ud800', { '\u0000': '\udfff' }); },
  function () { return invoke('plugin:app|name', { a: { b: { c: [null, 1e308, -0] } } }); },
  function () { return invoke('plugin:event|unlisten', { event: 'x', eventId: -1 }); }
];
var invoke = window.__SHELL__.core.invoke;
var outcomes = await Promise.all(calls.map(function (call) {
  try {
    return call().then(function () { return 'resolved'; }, function (e) { return 'rejected'; });
  } catch (e) { return 'threw'; }
}));
var flood = [];
for (var i = 0; i < 20000; i++) { flood.push(window.__SHELL__.event.listen('flood', function () {}).then(function () { return 1; }, function () { return 0; })); }
var refused = (await Promise.all(flood)).filter(function (granted) { return granted === 0; }).length;
return { answered: outcomes.length, resolved: outcomes.filter(function (o) { return o === 'resolved'; }).length, refused: refused };
)";

// A page outside the permitted origins sends malformed calls and a flood of listens, then the client sits
// idle long enough for the engine's collectors to run; the client answers afterwards, every round, on a
// busy machine.
TEST(GtkHostilePage, MalformedCallsAndFloodsLeaveTheClientAnswering) {
    test_support::LoopbackHttpServer server;
    server.serve("/outside.html",
                 test_support::Reply::text(200, "<!doctype html><p>outside</p>", "text/html"));
    std::vector<json> echoed;
    AppSpec spec{make_context({{"/index.html", "<!doctype html><p>local</p>"}}, grant_locally({"echo"})),
                 echo_handler(echoed),
                 {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", external(server.url("/outside.html")))));
        WebKitWebView* view = webview_titled("main");
        BusyMachine busy;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string url = server.url("/outside.html?round=" + std::to_string(round));
            eval_json(view, "location.href = '" + url + "'");
            ASSERT_TRUE(wait_loaded(view, url));
            auto outcome = await_json(view, kMalformedCalls);
            ASSERT_TRUE(outcome);
            EXPECT_EQ(json::parse(*outcome), (json{{"answered", 32}, {"resolved", 0}, {"refused", 20000}}));

            // Idle past the engine's timers, then the client still answers the page.
            pump_for(16s);
            EXPECT_EQ(await_json(view,
                                 "try { await window.__SHELL__.core.invoke('echo', {}); return 'granted'; }"
                                 " catch (e) { return e; }"),
                      R"("Command echo not allowed by ACL")");
        }
        // A permitted page still gets its answers.
        eval_json(view, "location.href = 'app://localhost/index.html'");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html"));
        EXPECT_EQ(await_json(view, "return await window.__SHELL__.core.invoke('echo', { n: 1 });"),
                  R"({"n":1})");
    });
    EXPECT_EQ(echoed, (std::vector<json>{{{"n", 1}}}));
}

// The call of each case, the first of a fresh document (so its id is 1): echo with one text `fill`, whose
// message has `room` bytes of UTF-8 left for it up to the bound.
constexpr const char* kBoundCall = R"(
var head = '{"id":1,"cmd":"echo","args":{"s":"';
var tail = '"}}';
var utf8 = new TextEncoder();
var room = @BOUND@ - utf8.encode(head).length - utf8.encode(tail).length;
var fill = @FILL@;
try {
  var echoed = await window.__SHELL__.core.invoke('echo', { s: fill });
  return { resolved: echoed.s === fill, units: fill.length };
} catch (e) {
  return { rejected: String(e), units: fill.length };
}
)";

// Messages over the bound are refused in the web process, before the client's process sees a byte of them,
// from a permitted page and from one outside the permitted origins alike; the largest allowed message is
// handled, and the page goes on being answered.
TEST(GtkHostilePage, MessagesOverTheBoundAreRefusedBeforeTheyReachTheClient) {
    test_support::LoopbackHttpServer server;
    server.serve("/outside.html",
                 test_support::Reply::text(200, "<!doctype html><p>outside</p>", "text/html"));
    struct Case {
        const char* name;
        const char* fill;
        bool too_large;
    };
    const Case cases[] = {
        {"the largest message", "'a'.repeat(room)", false},
        {"one byte more", "'a'.repeat(room + 1)", true},
        // Fewer UTF-16 units than bytes: only the byte count tells, and the page API cannot see it.
        {"the largest message in two-byte letters", "'\u00e9'.repeat(room >> 1) + 'a'.repeat(room & 1)",
         false},
        {"one byte more in two-byte letters", "'\u00e9'.repeat((room + 1) >> 1) + 'a'.repeat((room + 1) & 1)",
         true},
        {"fifty million letters", "'a'.repeat(50e6)", true},
    };
    std::vector<json> echoed;
    AppSpec spec{make_context({{"/index.html", "<!doctype html><p>local</p>"}}, grant_locally({"echo"})),
                 echo_handler(echoed),
                 {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        const std::string pages[] = {"app://localhost/index.html", server.url("/outside.html")};
        for (const std::string& page : pages) {
            const bool permitted = page.starts_with("app:");
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(page + ": " + c.name);
                const std::string url = page + "?case=" + std::to_string(i);
                eval_json(view, "location.href = '" + url + "'");
                ASSERT_TRUE(wait_loaded(view, url));
                std::string call = kBoundCall;
                call.replace(call.find("@BOUND@"), 7, std::to_string(shell::kMaxBridgeMessageBytes));
                call.replace(call.find("@FILL@"), 6, c.fill);

                ASSERT_TRUE(test_support::reset_peak_resident());
                const long peak_before = test_support::peak_resident_kib();
                const auto outcome = await_json(view, call);
                ASSERT_TRUE(outcome);
                const json answer = json::parse(*outcome);
                SCOPED_TRACE(*outcome);
                ASSERT_LE(answer["units"].get<std::size_t>(), std::size_t{50'000'000});
                if (c.too_large) {
                    EXPECT_EQ(answer["rejected"], shell::kBridgeMessageTooLargeText);
                    // Nothing of the message reached this process: no copy, no parse.
                    EXPECT_LT(test_support::peak_resident_kib() - peak_before, 16 * 1024)
                        << "KiB at the peak";
                } else if (permitted) {
                    EXPECT_EQ(answer["resolved"], true);
                } else {
                    EXPECT_EQ(answer["rejected"], "Command echo not allowed by ACL");
                }
                // The page is answered as before.
                EXPECT_EQ(await_json(view,
                                     "try { return await window.__SHELL__.core.invoke('echo', { n: 1 }); }"
                                     " catch (e) { return e; }"),
                          permitted ? R"({"n":1})" : R"("Command echo not allowed by ACL")");
            }
        }
    });
    // Only the permitted page's messages within the bound reached the handler.
    ASSERT_EQ(echoed.size(), 7u);
}

// A flood of the largest messages a page may send, none awaited, then one more call once the first of them
// is answered. Reports what the calls got, and how many of the flood's answers the later call waited for.
constexpr const char* kLargestMessageFlood = R"(
var invoke = window.__SHELL__.core.invoke;
// The message's head and tail take well under 100 bytes: each message is just under the bound.
var args = { p: new Array((@BOUND@ - 100) >> 1).fill(0) };
var outcomes = {};
var answered = 0;
function count(outcome) { answered++; outcomes[outcome] = (outcomes[outcome] || 0) + 1; }
var flood = [];
for (var i = 0; i < @COUNT@; i++) {
  flood.push(invoke('plugin:app|version', args).then(function () { count('accepted'); },
                                                    function (e) { count(String(e)); }));
}
await flood[0];
var before = answered;
var later;
try { later = 'accepted ' + await invoke('plugin:app|version', {}); } catch (e) { later = String(e); }
var waited = answered - before;
await Promise.all(flood);
return { outcomes: outcomes, later: later, waited: waited };
)";

// A page that floods the bridge with the largest messages it may send, without waiting for answers, gets
// only a few of them into the client's process at a time: every call is answered (the first ones as usual,
// the rest refused in the web process), the client's memory stays flat (without the bound it grows by some
// 80 MiB here), and a later call waits behind a few messages, not behind the flood. From a permitted page
// and from one outside the permitted origins alike, each twice in documents of the one page: every flood
// finds the bound as whole as the first did.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer pads every allocation and holds what is freed in quarantine, so what the few messages let
// through cost stays resident: 20 to 31 MiB seen. Without the bound the flood takes hundreds there.
constexpr long kFloodPeakGrowthKib = 64 * 1024;
#else
constexpr long kFloodPeakGrowthKib = 8 * 1024;
#endif

TEST(GtkHostilePage, FloodsOfTheLargestMessagesWaitInTheClientOnlyUpToTheBound) {
    test_support::LoopbackHttpServer server;
    server.serve("/outside.html",
                 test_support::Reply::text(200, "<!doctype html><p>outside</p>", "text/html"));
    constexpr int kFlood = 2000;
    std::string flood = kLargestMessageFlood;
    flood.replace(flood.find("@BOUND@"), 7, std::to_string(shell::kMaxBridgeMessageBytes));
    flood.replace(flood.find("@COUNT@"), 7, std::to_string(kFlood));
    // As many of the flood's messages as the bound holds (each is at most 100 bytes under the size bound).
    const int bound_holds =
        static_cast<int>(shell::kMaxBridgeBytesInFlight / (shell::kMaxBridgeMessageBytes - 100));
    const std::string acl_refusal = "Command plugin:app|version not allowed by ACL";
    const std::string over_budget(shell::kBridgeBudgetExceededText);
    AppSpec spec{
        make_context({{"/index.html", "<!doctype html><p>local</p>"}}, grant_locally({"plugin:app|version"})),
        {},
        {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        const std::string pages[] = {"app://localhost/index.html", server.url("/outside.html")};
        std::optional<int> first_let_through;
        for (int round = 1; round <= 2; ++round) {
            for (const std::string& page : pages) {
                const bool permitted = page.starts_with("app:");
                const std::string url = page + "?round=" + std::to_string(round);
                SCOPED_TRACE(url);
                eval_json(view, "location.href = '" + url + "'");
                ASSERT_TRUE(wait_loaded(view, url));
                // What the engine took for the flood before comes back to the system after a moment idle.
                pump_for(2s);

                ASSERT_TRUE(test_support::reset_peak_resident());
                const long peak_before = test_support::peak_resident_kib();
                const auto outcome = await_json(view, flood);
                const long growth = test_support::peak_resident_kib() - peak_before;
                ASSERT_TRUE(outcome);
                const json report = json::parse(*outcome);
                SCOPED_TRACE(report.dump());
                EXPECT_LT(growth, kFloodPeakGrowthKib) << "KiB at the peak";

                const std::string answered = permitted ? "accepted" : acl_refusal;
                const json& outcomes = report["outcomes"];
                EXPECT_EQ(outcomes.size(), 2u);
                const int let_through = outcomes.value(answered, 0);
                EXPECT_GT(let_through, 0);
                EXPECT_LE(let_through, bound_holds);
                EXPECT_EQ(let_through + outcomes.value(over_budget, 0), kFlood);
                if (!first_let_through) first_let_through = let_through;
                EXPECT_EQ(let_through, *first_let_through) << "the bound is not whole again after a flood";

                EXPECT_EQ(report["later"], permitted ? "accepted 1.0.0" : acl_refusal);
                EXPECT_LE(report["waited"].get<int>(), bound_holds);
            }
        }
    });
}

// Keeps the calls of the command "hold" unanswered until the test lets them go.
struct HeldCalls {
    shell::CommandHandler handler() {
        return [this](shell::CommandCall& call) {
            if (call.command != "hold") return false;
            held.push_back(std::move(call.responder));
            return true;
        };
    }
    void answer_all() {
        for (auto& responder : held) responder.resolve("null");
        held.clear();
    }
    std::vector<shell::CommandResponder> held;
};

// Sends large messages to "hold" until the bound refuses one (or a hundred have gone); reports how many went.
constexpr const char* kFillTheBound = R"(
var big = { s: 'a'.repeat(@BOUND@ - 100) };
var refused = null;
var went = 0;
while (refused === null && went < 100) {
  window.__SHELL__.core.invoke('hold', big).then(function () {}, function (e) { refused = String(e); });
  await null;
  if (refused === null) { went++; }
}
return { went: went, refused: refused };
)";

// The bound is the page's, not its document's: calls that an earlier document left waiting count against
// the next one, and their answers, which reach a document that is gone, give their bytes back all the same.
TEST(GtkHostilePage, CallsLeftWaitingByAnEarlierDocumentCountUntilAnswered) {
    HeldCalls calls;
    AppSpec spec{make_context({{"/index.html", "<!doctype html><p>local</p>"}},
                              grant_locally({"hold", "plugin:app|version"})),
                 calls.handler(),
                 {}};
    std::string fill = kFillTheBound;
    fill.replace(fill.find("@BOUND@"), 7, std::to_string(shell::kMaxBridgeMessageBytes));
    const std::string large_version_call =
        "try { return await window.__SHELL__.core.invoke('plugin:app|version', { s: 'a'.repeat(" +
        std::to_string(shell::kMaxBridgeMessageBytes - 100) + ") }); } catch (e) { return e; }";
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", shell::WebviewUrl::local("index.html"))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html"));
        const auto filled = await_json(view, fill);
        ASSERT_TRUE(filled);
        const json first = json::parse(*filled);
        EXPECT_EQ(first["refused"], shell::kBridgeBudgetExceededText);
        const int went = first["went"].get<int>();
        EXPECT_GT(went, 0);
        ASSERT_TRUE(pump_until([&] { return calls.held.size() == static_cast<std::size_t>(went); }));

        eval_json(view, "location.href = 'app://localhost/index.html?next'");
        ASSERT_TRUE(wait_loaded(view, "app://localhost/index.html?next"));
        EXPECT_EQ(await_json(view, large_version_call), json(shell::kBridgeBudgetExceededText).dump());

        // Once the first document's calls are answered, the second has the whole bound.
        calls.answer_all();
        ASSERT_TRUE(pump_until([&] { return await_json(view, large_version_call) == R"("1.0.0")"; }));
        const auto refilled = await_json(view, fill);
        ASSERT_TRUE(refilled);
        EXPECT_EQ(json::parse(*refilled)["went"], went);
        calls.answer_all();
    });
}

}  // namespace
}  // namespace shell_gtk_test
