// Parsing speed: every input of the web-platform-tests URL data, parsed (with its base, when it has one) by
// support::url and by libcurl's URL API in the same run. Both produce the normalised URL text. Prints both
// and the ratio; the goal is a ratio of at most 1 (ours not slower).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/url/url.h"

namespace {

struct Case {
    std::string input;
    std::optional<std::string> base;
};

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::ifstream in(std::string(KAVO_WPT_DATA_DIR) + "/url/resources/urltestdata.json");
    if (!in) return cases;
    for (const auto& c : nlohmann::json::parse(in)) {
        if (c.is_string()) continue;
        Case item{c.at("input").get<std::string>(), std::nullopt};
        if (!c.at("base").is_null()) item.base = c.at("base").get<std::string>();
        cases.push_back(std::move(item));
    }
    return cases;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = load_cases();
    return all;
}

struct CurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

constexpr unsigned kCurlFlags = CURLU_NON_SUPPORT_SCHEME;

void BM_ParseSupportUrl(benchmark::State& state) {
    // Bases are parsed once, as a page's URL is when links on it are resolved.
    std::vector<std::optional<support::url::Url>> bases;
    for (const auto& c : cases()) {
        std::optional<support::url::Url> base;
        if (c.base) {
            auto parsed = support::url::Url::parse(*c.base);
            if (parsed) base = std::move(*parsed);
        }
        bases.push_back(std::move(base));
    }
    size_t ok = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < cases().size(); ++i) {
            const auto& c = cases()[i];
            if (c.base && !bases[i]) continue;  // the base itself does not parse
            auto url = support::url::Url::parse(c.input, bases[i] ? &*bases[i] : nullptr);
            if (url) {
                benchmark::DoNotOptimize(url->href().data());
                ++ok;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * cases().size()));
    state.counters["parsed"] = double(ok) / double(state.iterations());
}

void BM_ParseCurl(benchmark::State& state) {
    std::vector<CurlUrl> bases;
    for (const auto& c : cases()) {
        CurlUrl base;
        if (c.base) {
            base.reset(curl_url());
            if (curl_url_set(base.get(), CURLUPART_URL, c.base->c_str(), kCurlFlags) != CURLUE_OK)
                base.reset();
        }
        bases.push_back(std::move(base));
    }
    size_t ok = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < cases().size(); ++i) {
            const auto& c = cases()[i];
            if (c.base && !bases[i]) continue;
            // curl resolves a relative reference against the URL the handle already holds.
            CurlUrl h(bases[i] ? curl_url_dup(bases[i].get()) : curl_url());
            if (curl_url_set(h.get(), CURLUPART_URL, c.input.c_str(), kCurlFlags) != CURLUE_OK) continue;
            char* text = nullptr;
            if (curl_url_get(h.get(), CURLUPART_URL, &text, 0) == CURLUE_OK) {
                benchmark::DoNotOptimize(text);
                curl_free(text);
                ++ok;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * cases().size()));
    state.counters["parsed"] = double(ok) / double(state.iterations());
}

// The URL of a service page, as the permission check parses it on every command call.
constexpr const char* kPageUrl = "https://www.kavo.example/app/workspace/42?tab=files&sort=name#top";

void BM_PageUrlSupportUrl(benchmark::State& state) {
    for (auto _ : state) {
        auto url = support::url::Url::parse(kPageUrl);
        benchmark::DoNotOptimize(url->href().data());
    }
}

void BM_PageUrlCurl(benchmark::State& state) {
    for (auto _ : state) {
        CurlUrl h(curl_url());
        curl_url_set(h.get(), CURLUPART_URL, kPageUrl, kCurlFlags);
        char* text = nullptr;
        curl_url_get(h.get(), CURLUPART_URL, &text, 0);
        benchmark::DoNotOptimize(text);
        curl_free(text);
    }
}

BENCHMARK(BM_ParseSupportUrl);
BENCHMARK(BM_ParseCurl);
BENCHMARK(BM_PageUrlSupportUrl);
BENCHMARK(BM_PageUrlCurl);

// Remembers the time per iteration of each benchmark so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                ns_per_iteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns_per_iteration;
};

}  // namespace

int main(int argc, char** argv) {
    if (cases().empty()) {
        std::fprintf(stderr,
                     "urltestdata.json not found: set WPT_DATA_DIR to the web-platform-tests data (now %s)\n",
                     KAVO_WPT_DATA_DIR);
        return 0;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto print_ratio = [&reporter](const char* what, const char* ours_name, const char* curl_name,
                                         double per) {
        const auto ours = reporter.ns_per_iteration.find(ours_name);
        const auto curl = reporter.ns_per_iteration.find(curl_name);
        if (ours == reporter.ns_per_iteration.end() || curl == reporter.ns_per_iteration.end()) return;
        std::printf(
            "%s: support::url %.1f ns per URL, libcurl %.1f ns per URL, ratio ours/curl = %.2f (goal <= 1)\n",
            what, ours->second / per, curl->second / per, ours->second / curl->second);
    };
    print_ratio("urltestdata", "BM_ParseSupportUrl", "BM_ParseCurl", double(cases().size()));
    print_ratio("page URL", "BM_PageUrlSupportUrl", "BM_PageUrlCurl", 1.0);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
