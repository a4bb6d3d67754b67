// bench_page_restore: what bringing a page back costs the UI process after its web process ended, for a page
// that keeps 8 × 1 MiB of state objects in its history (history.pushState), reached by a plain GET or by a
// form's POST, against WebKit's own reload of the same page in the same run (the limit: WebKit loads its
// back-forward list's current item again and does nothing else). Run under a display (tools/run-benchmarks
// uses Xvfb).
//
// Each run is a process of its own, so that every run starts from a heap no earlier run has grown: a new
// window loads the page from a loopback server, the page fills its history, and every web process of the
// program is killed, as a crash would end it. Measured on the main thread:
//   - the restore: the time spent in the handler of the view's web-process-terminated signal;
//   - the longest stall: the longest the main loop went without running a 5 ms timer, from the kill until
//     the page is back (its load finished and its script answers), which is how long the window did not
//     answer;
//   - the growth: the UI process's peak resident memory from the kill until a second after the page is
//     back, against its resident memory just before the kill; and how much of it is still resident then.
// Three runs of each case; the figures are the medians. The goals: the client's restore grows the process
// by at most 200 MiB at its peak, and its longest stall is within 0.1 s of the limit's.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/shell_gtk/median.h"
#include "shell/gtk/page_restart.h"
#include "support/glib/glib_ptr.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/process_memory.h"
#include "tests/common/webkit_probe.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::glib::GObjectPtr;
using support::glib::SignalConnection;

constexpr int kRuns = 3;
constexpr int kStateObjects = 8;
constexpr double kGrowthGoalMib = 200;
constexpr double kStallAllowanceMs = 100;

struct Run {
    double restore_ms = 0;
    double longest_stall_ms = 0;
    double peak_growth_mib = 0;
    double kept_growth_mib = 0;
};

// The longest gap between two runs of a 5 ms timer while it lives.
class StallWatch {
  public:
    StallWatch() : last_(Clock::now()), source_(g_timeout_add(5, &StallWatch::tick, this)) {}
    ~StallWatch() { g_source_remove(source_); }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

  private:
    static gboolean tick(gpointer data) {
        auto& self = *static_cast<StallWatch*>(data);
        const Clock::time_point now = Clock::now();
        self.longest_ = std::max(self.longest_, now - self.last_);
        self.last_ = now;
        return G_SOURCE_CONTINUE;
    }

    Clock::time_point last_;
    Clock::duration longest_{};
    guint source_;
};

// A window whose view brings its page back after its web process ended, with `restore`, timed.
class RestoringWindow {
  public:
    explicit RestoringWindow(std::function<void(WebKitWebView*, WebKitWebProcessTerminationReason)> restore)
        : restore_(std::move(restore)),
          window_(GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
          view_(WEBKIT_WEB_VIEW(webkit_web_view_new())) {
        gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_));
        gtk_window_set_default_size(GTK_WINDOW(window_.get()), 800, 600);
        gtk_widget_show_all(window_.get());
        terminated_ = SignalConnection(view_, g_signal_connect(view_, "web-process-terminated",
                                                               G_CALLBACK(&RestoringWindow::on_ended), this));
    }
    ~RestoringWindow() {
        terminated_.disconnect();
        gtk_widget_destroy(window_.get());
    }
    RestoringWindow(const RestoringWindow&) = delete;
    RestoringWindow& operator=(const RestoringWindow&) = delete;

    WebKitWebView* view() const { return view_; }
    bool ended() const { return ended_; }
    double restore_ms() const { return restore_ms_; }

  private:
    static void on_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto& self = *static_cast<RestoringWindow*>(data);
        const Clock::time_point start = Clock::now();
        self.restore_(view, reason);
        self.restore_ms_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        self.ended_ = true;
    }

    std::function<void(WebKitWebView*, WebKitWebProcessTerminationReason)> restore_;
    GObjectPtr<GtkWidget> window_;
    WebKitWebView* view_;  // owned by the window
    SignalConnection terminated_;
    bool ended_ = false;
    double restore_ms_ = 0;
};

struct Case {
    const char* name;
    bool form_before;
    bool client_restore;  // the client's restore, else WebKit's reload
};

std::optional<Run> run_once(const test_support::LoopbackHttpServer& server, const Case& c) {
    std::unique_ptr<shell::gtk::PageRestart> restart;
    RestoringWindow window([&](WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
        if (restart)
            restart->process_ended(reason);
        else
            webkit_web_view_reload(view);
    });
    WebKitWebView* view = window.view();
    if (c.client_restore)
        restart =
            std::make_unique<shell::gtk::PageRestart>(view, "bench", server.url("/state.html"), 60s, "bench");
    const std::string page = server.url("/state.html");
    if (c.form_before) {
        webkit_web_view_load_uri(view, server.url("/form.html").c_str());
        if (!test_support::wait_loaded(view, server.url("/form.html"), 60s)) return std::nullopt;
        test_support::eval_json(view, "document.forms[0].submit(), true");
    } else {
        webkit_web_view_load_uri(view, page.c_str());
    }
    if (!test_support::wait_loaded(view, page, 60s)) return std::nullopt;
    const std::string fill = "for (let i = 1; i <= " + std::to_string(kStateObjects) +
                             "; ++i) history.pushState('x'.repeat(1 << 20) + i, '', '?' + i); history.length";
    const auto length = test_support::eval_json(view, fill);
    test_support::pump_for(500ms);

    if (!test_support::reset_peak_resident()) return std::nullopt;
    const long before_kib = test_support::resident_kib();
    StallWatch stalls;
    if (test_support::kill_web_processes() < 1) return std::nullopt;
    if (!test_support::pump_until([&] { return window.ended(); }, 120s)) return std::nullopt;
    if (!test_support::wait_loaded(view, page, 120s)) return std::nullopt;
    if (test_support::eval_json(view, "history.length") != length) {
        std::fprintf(stderr, "bench_page_restore: %s: the history's length changed\n", c.name);
        return std::nullopt;
    }
    Run run;
    run.longest_stall_ms = stalls.longest_ms();
    run.restore_ms = window.restore_ms();
    test_support::pump_for(1s);
    run.peak_growth_mib = (test_support::peak_resident_kib() - before_kib) / 1024.0;
    run.kept_growth_mib = (test_support::resident_kib() - before_kib) / 1024.0;
    return run;
}

const Case kCases[] = {
    {"WebKit's reload (the limit)", false, false},
    {"the client's restore", false, true},
    {"WebKit's reload after a form's POST (the limit)", true, false},
    {"the client's restore after a form's POST", true, true},
};

// One run of a case in this process, its figures written on standard output.
int run_case(const Case& c) {
    test_support::LoopbackHttpServer server;
    server.serve("/form.html",
                 test_support::Reply::uncached_page(
                     "<form method=post action=/state.html><input name=item value=order-1></form>"));
    server.serve("/state.html", test_support::Reply::uncached_page("<p>state</p>"));
    const std::optional<Run> run = run_once(server, c);
    if (!run) {
        std::fprintf(stderr, "bench_page_restore: %s: the page did not come back\n", c.name);
        return 2;
    }
    std::printf("%f %f %f %f\n", run->restore_ms, run->longest_stall_ms, run->peak_growth_mib,
                run->kept_growth_mib);
    return 0;
}

// One run of case `index` in a process of its own, so that each starts from a heap no run has grown.
std::optional<Run> run_in_own_process(const char* program, std::size_t index) {
    const std::string index_text = std::to_string(index);
    const char* argv[] = {program, "--case", index_text.c_str(), nullptr};
    char* output = nullptr;
    char* errors = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                      nullptr, &output, &errors, &status, nullptr))
        return std::nullopt;
    const support::glib::GCharPtr owned_output(output);
    const support::glib::GCharPtr owned_errors(errors);
    Run run;
    if (!g_spawn_check_wait_status(status, nullptr) ||
        std::sscanf(output, "%lf %lf %lf %lf", &run.restore_ms, &run.longest_stall_ms, &run.peak_growth_mib,
                    &run.kept_growth_mib) != 4) {
        // The restore's own lines are shown only when something went wrong.
        std::fputs(errors, stderr);
        return std::nullopt;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--case") {
        gtk_init(&argc, &argv);
        const std::size_t index = std::stoul(argv[2]);
        return index < std::size(kCases) ? run_case(kCases[index]) : 2;
    }
    std::printf(
        "a page that keeps %d x 1 MiB in history.state, its web process killed; medians of %d runs, each in "
        "a process of its own:\n",
        kStateObjects, kRuns);
    bool met = true;
    double limit_stall_ms = 0;
    for (std::size_t index = 0; index < std::size(kCases); ++index) {
        const Case& c = kCases[index];
        std::vector<double> restore, stall, peak, kept;
        for (int i = 0; i < kRuns; ++i) {
            const std::optional<Run> run = run_in_own_process(argv[0], index);
            if (!run) {
                std::fprintf(stderr, "bench_page_restore: %s: a run failed\n", c.name);
                return 2;
            }
            restore.push_back(run->restore_ms);
            stall.push_back(run->longest_stall_ms);
            peak.push_back(run->peak_growth_mib);
            kept.push_back(run->kept_growth_mib);
        }
        const double stall_ms = bench::median(stall);
        const double growth_mib = bench::median(peak);
        std::printf(
            "  %-48s restore %8.1f ms, longest stall %8.1f ms, memory %+7.1f MiB at its peak, %+7.1f MiB "
            "kept\n",
            c.name, bench::median(restore), stall_ms, growth_mib, bench::median(kept));
        if (!c.client_restore) {
            limit_stall_ms = stall_ms;
            continue;
        }
        met = met && growth_mib <= kGrowthGoalMib && stall_ms <= limit_stall_ms + kStallAllowanceMs;
    }
    std::printf(
        "  goal: the client's restore within %.0f MiB, its longest stall within %.0f ms of the limit's: %s\n",
        kGrowthGoalMib, kStallAllowanceMs, met ? "met" : "missed");
    return met ? 0 : 1;
}
