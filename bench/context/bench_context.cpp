// Start-up cost of the application context and the cost of serving one page from the store.
// Goals: the whole context built in under 5 ms; one page decoded in under 50 µs.
#include <benchmark/benchmark.h>

#include "app/src/context/generated_context.h"

namespace {

void BM_GeneratedContext(benchmark::State& state) {
    for (auto _ : state) {
        shell::ApplicationContext context =
            client_kavo_lib::generated_context(client_kavo_lib::PageAssetTable());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_GeneratedContext)->Unit(benchmark::kMillisecond);

void BM_GetUpdatePage(benchmark::State& state) {
    const client_kavo_lib::PageAssetTable pages;
    for (auto _ : state) {
        auto page = pages.get("/update.html");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_GetUpdatePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
