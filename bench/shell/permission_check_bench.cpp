// One permission decision on a table of 99 keys with 7 grants each (goal: well under 1 µs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/permission_check.h"
#include "support/process/fatal.h"
#include "support/urlpattern/permission_pattern.h"

namespace {

// Every grant gets the same two window globs, "main" and "update", which are the window labels the
// benchmarks below pass.
std::vector<support::glob::Glob> window_globs() {
    std::vector<support::glob::Glob> globs;
    globs.push_back(support::process::unwrap(support::glob::Glob::compile("main")));
    globs.push_back(support::process::unwrap(support::glob::Glob::compile("update")));
    return globs;
}

// Compiles a permission pattern into a remote page context that keeps the pattern text alongside
// the compiled pattern, held through a shared const pointer.
shell::PageContext remote(const std::string& text) {
    auto pattern = support::process::unwrap(support::urlpattern::compile_permission_pattern(text));
    return shell::PageContext::remote(
        text, std::make_shared<const support::urlpattern::UrlPattern>(std::move(pattern)));
}

// Keys shaped like a real table: a few own commands and plugin commands, 99 in all, each with a local
// grant and six remote ones.
shell::PermissionData make_table() {
    // Six remote patterns, plus the one local grant, give the seven grants each key holds.
    const std::vector<std::string> patterns = {"https://site.test/*",  "https://*.site.test/*",
                                               "http://site.test/*",   "http://*.site.test/*",
                                               "http://localhost:*/*", "http://127.0.0.1:*/*"};
    shell::PermissionData data;
    for (int i = 0; i < 99; ++i) {
        // Five own keys (i = 0 to 4, e.g. "own_command_3") and 94 plugin keys (e.g. i = 50 gives
        // "plugin:window|query_50"); each index yields a distinct key.
        std::string key =
            i < 5 ? "own_command_" + std::to_string(i) : "plugin:window|query_" + std::to_string(i);
        std::vector<shell::CommandGrant> grants;
        grants.push_back({shell::PageContext::local_pages(), window_globs(), {}});
        for (const auto& pattern : patterns) grants.push_back({remote(pattern), window_globs(), {}});
        data.allowed.emplace(std::move(key), std::move(grants));
    }
    return data;
}

void BM_DecideLocalPage(benchmark::State& state) {
    // The table and the page are built once, outside the timed loop, so each iteration times only
    // the decision.
    const auto data = make_table();
    const auto page = shell::CallingPage::local_page();
    for (auto _ : state) {
        // A local page asks for a key in the middle of the plugin keys, from window "update".
        auto decision = shell::check_command_access(data, "plugin:window|query_50", "update", "update", page);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_DecideLocalPage);

void BM_DecideRemotePage(benchmark::State& state) {
    const auto data = make_table();
    const auto page = shell::CallingPage::remote(
        support::process::unwrap(support::url::Url::parse("https://www.site.test/?from=client")));
    for (auto _ : state) {
        auto decision = shell::check_command_access(data, "own_command_3", "main", "main", page);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_DecideRemotePage);

void BM_RefuseUnknownKey(benchmark::State& state) {
    const auto data = make_table();
    const auto page = shell::CallingPage::remote(
        support::process::unwrap(support::url::Url::parse("https://www.site.test/?from=client")));
    for (auto _ : state) {
        // "plugin:window|set_size" is not a key of the table, so this times the path for an absent
        // key.
        auto decision = shell::check_command_access(data, "plugin:window|set_size", "main", "main", page);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_RefuseUnknownKey);

}  // namespace

BENCHMARK_MAIN();
