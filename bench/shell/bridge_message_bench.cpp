// What a page's message costs the main thread, from its arrival to its answer (key, JSON, permission
// check, handler): a small call, and the largest message the bridge lets through, as one long text and as
// many small values (the parser's slowest shape). Goal: a few milliseconds at most for the largest.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "shell/builder.h"
#include "shell/headless_backend.h"
#include "shell/page_api.h"
#include "support/process/fatal.h"
#include "tests/common/memory_pages.h"

namespace {

struct BridgeApp {
    shell::HeadlessBackend* backend = nullptr;
    std::unique_ptr<shell::App> app;
    std::string key;
};

// One window showing a local page that may call `echo`, whose handler answers null.
BridgeApp make_app() {
    shell::ApplicationContext context;
    context.application = {"Bench", support::semver::Version(1, 0, 0), "org.example.bench"};
    context.pages = std::make_unique<test_support::MemoryPages>(
        std::map<std::string, std::string>{{"/index.html", "<p>index</p>"}});
    context.page_api_scripts = {std::string(shell::core_page_api_script())};
    shell::CommandGrant local{
        shell::PageContext::local_pages(), {support::process::unwrap(support::glob::Glob::compile("*"))}, {}};
    context.permissions.allowed.emplace("echo", std::vector<shell::CommandGrant>{local});

    auto backend = std::make_unique<shell::HeadlessBackend>();
    BridgeApp result;
    result.backend = backend.get();
    shell::Builder builder(std::move(backend));
    builder.set_command_handler([](shell::CommandCall& call) {
        call.responder.resolve("null");
        return true;
    });
    result.app = std::make_unique<shell::App>(support::process::unwrap(builder.build(std::move(context))));
    support::process::unwrap(result.app->handle().build_webview_window(
        shell::WebviewWindowBuilder("main", shell::WebviewUrl::local("index.html"))));
    result.key = result.backend->window("main")->spec.ipc_key;
    return result;
}

// The page API's message for echo with these arguments, keyed as the port sends it.
std::string echo_message(const std::string& key, const std::string& args) {
    return shell::keyed_bridge_message(key, R"({"id":1,"cmd":"echo","args":)" + args + "}");
}

// Arguments that fill the page message up to the bound exactly.
std::string one_long_text() {
    const std::string head = R"({"s":")", tail = R"("})";
    const std::size_t room =
        shell::kMaxBridgeMessageBytes - std::string(R"({"id":1,"cmd":"echo","args":})").size();
    return head + std::string(room - head.size() - tail.size(), 'a') + tail;
}

std::string many_small_values() {
    const std::size_t room =
        shell::kMaxBridgeMessageBytes - std::string(R"({"id":1,"cmd":"echo","args":})").size();
    std::string args = R"({"v":[)";
    const std::string item = R"({"a":[1,2.5,true,null,"x"]},)";
    while (args.size() + item.size() + 4 <= room) args += item;
    args += "0]}";
    return args + std::string(room - args.size(), ' ');
}

void run_message(benchmark::State& state, const std::string& args) {
    BridgeApp bench = make_app();
    const std::string body = echo_message(bench.key, args);
    for (auto _ : state) {
        auto played = bench.backend->play_message("main", body);
        bench.backend->run_pending();
        if (!played->ok()) state.SkipWithError("the call was not answered with a value");
        benchmark::DoNotOptimize(played);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_SmallCall(benchmark::State& state) { run_message(state, R"({"url":"https://example.test/page"})"); }
BENCHMARK(BM_SmallCall)->Unit(benchmark::kMicrosecond);

void BM_LargestMessageOneText(benchmark::State& state) { run_message(state, one_long_text()); }
BENCHMARK(BM_LargestMessageOneText)->Unit(benchmark::kMicrosecond);

void BM_LargestMessageManySmallValues(benchmark::State& state) { run_message(state, many_small_values()); }
BENCHMARK(BM_LargestMessageManySmallValues)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
