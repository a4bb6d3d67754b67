// bench_invoke: the time of one command round trip through the shell's bridge (page -> permission check ->
// command handler -> answer -> page), against a bare WebKit script-message round trip with reply in the
// same page and the same run. The goal is a median at most 1.2 times the bare one. Run under a display
// (tools/run-benchmarks uses Xvfb, and keeps every process of the run on two processors: a round trip is
// mostly the wake-ups of two processes, and wake-ups across more processors vary from run to run far more
// than the bridge's own cost).
//
// The page's clock (performance.now) is coarsened to a millisecond, far above one round trip, so the calls
// are timed here, where they arrive: the page makes each call once the one before it has been answered, so
// the time between two calls of the same channel is one whole round trip (page, bridge, handler, answer,
// page again). 1,000 calls through each channel, in batches of 50 that alternate between the channels; a
// batch's first call follows the other channel's last and is not counted. The figures are the medians.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/shell_gtk/median.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/page_api.h"
#include "support/glob/glob.h"
#include "tests/common/memory_pages.h"

namespace {

constexpr double kGoal = 1.2;
constexpr const char* kBareChannel = "__bench_bare";

// Warm-up, "start", then rounds of one batch through each channel, the order swapped every round so that
// neither always runs first, then "report". The calls are timed where they arrive (RoundTrips).
constexpr const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const CALLS = 1000, BATCH = 50, WARMUP = 200;
const bare = window.webkit.messageHandlers.__bench_bare;
let sequence = 0;
function viaShell() {
  return window.__SHELL__.core.invoke('ping', { n: ++sequence });
}
function viaBare() {
  return bare.postMessage(JSON.stringify({ key: 'k', id: ++sequence, cmd: 'ping', args: { n: sequence } }));
}
async function batch(call) {
  for (let i = 0; i < BATCH; i++) await call();
}
(async () => {
  for (let i = 0; i < WARMUP; i++) { await viaShell(); await viaBare(); }
  await window.__SHELL__.core.invoke('start', {});
  for (let round = 0; round < CALLS / BATCH; round++) {
    if (round % 2 === 0) { await batch(viaShell); await batch(viaBare); }
    else { await batch(viaBare); await batch(viaShell); }
  }
  await window.__SHELL__.core.invoke('report', {});
})();
</script></body></html>)HTML";

// Arrival times of the calls, in microseconds of the monotonic clock, and the round trips they give.
struct RoundTrips {
    enum Channel { kNone, kShell, kBare };

    void arrived(Channel channel) {
        const gint64 now = g_get_monotonic_time();
        if (counting && channel == last_channel)
            (channel == kShell ? shell : bare).push_back(double(now - last_at));
        last_channel = channel;
        last_at = now;
    }

    bool counting = false;
    Channel last_channel = kNone;
    gint64 last_at = 0;
    std::vector<double> shell, bare;
};

RoundTrips round_trips;

// The bare channel answers at once with the text the shell would send for a null result.
gboolean answer_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    round_trips.arrived(RoundTrips::kBare);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"value":null})");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

bool add_bare_channel(std::string_view window_title) {
    GList* all = gtk_window_list_toplevels();
    WebKitWebView* view = nullptr;
    for (GList* item = all; item; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (title && window_title == title && child && WEBKIT_IS_WEB_VIEW(child))
            view = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(all);
    if (!view) return false;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBareChannel).c_str(),
                     G_CALLBACK(answer_bare), nullptr);
    return webkit_user_content_manager_register_script_message_handler_with_reply(content, kBareChannel,
                                                                                  nullptr);
}

}  // namespace

int main() {
    auto backend = shell::make_gtk_backend();
    if (!backend) {
        std::fprintf(stderr, "bench_invoke: %s\n", backend.error().c_str());
        return 2;
    }

    shell::ApplicationContext context;
    context.application.identifier = "org.example.bench-invoke";
    context.pages =
        std::make_unique<test_support::MemoryPages>(test_support::MemoryPages::Pages{{"/index.html", kPage}});
    context.page_api_scripts = {std::string(shell::core_page_api_script())};
    shell::CommandGrant grant;
    grant.page_context = shell::PageContext::local_pages();
    grant.window_globs.push_back(*support::glob::Glob::compile("bench"));
    context.permissions.allowed["ping"] = {grant};
    context.permissions.allowed["start"] = {grant};
    context.permissions.allowed["report"] = {grant};

    bool reported = false;
    shell::Builder builder(std::move(backend).value());
    builder.set_command_handler([&](shell::CommandCall& call) {
        if (call.command == "ping") {
            round_trips.arrived(RoundTrips::kShell);
            call.responder.resolve("null");
        } else if (call.command == "start") {
            round_trips.arrived(RoundTrips::kNone);
            round_trips.counting = true;
            call.responder.resolve("null");
        } else if (call.command == "report") {
            round_trips.counting = false;
            reported = true;
            call.responder.resolve("null");
            call.webview.handle().request_exit(0);
        } else {
            return false;
        }
        return true;
    });
    builder.set_setup_hook([](shell::ClientHandle& handle) -> support::Status {
        shell::WebviewWindowBuilder window("bench", shell::WebviewUrl::local("index.html"));
        window.title = "bench";
        auto built = handle.build_webview_window(std::move(window));
        if (!built) return support::fail(built.error());
        // Registered before the page has loaded: the page finds both channels.
        if (!add_bare_channel("bench")) return support::fail("the bare channel could not be added");
        return {};
    });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "bench_invoke: %s\n", app.error().c_str());
        return 2;
    }
    app->run();
    if (!reported || round_trips.shell.empty() || round_trips.bare.empty()) {
        std::fprintf(stderr, "bench_invoke: the page sent no report\n");
        return 2;
    }

    const double shell_call = bench::median(round_trips.shell);
    const double bare_call = bench::median(round_trips.bare);
    const double ratio = shell_call / bare_call;
    std::printf("command round trip, %zu and %zu timed calls in alternating batches:\n",
                round_trips.shell.size(), round_trips.bare.size());
    std::printf("  shell bridge  median %8.1f us per call\n", shell_call);
    std::printf("  bare WebKit   median %8.1f us per call\n", bare_call);
    std::printf("  ratio %.2fx (goal <= %.1fx): %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return ratio <= kGoal ? 0 : 1;
}
