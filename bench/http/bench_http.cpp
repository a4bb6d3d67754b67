// Download throughput on loopback: the client against the curl command line tool, same server, same run.
//
// Both fetch a 512 MiB generated body from a 127.0.0.1 server; the client reads it in 64 KiB parts (the
// size an installer download uses) and drops them, curl writes to /dev/null. Each side runs seven times,
// alternating, and the best time of each counts. Exits with status 1 when the client reaches less than
// 0.9 of curl's throughput.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/http/http_client.h"
#include "tests/common/loopback_http_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kSize = 512ull << 20;
constexpr double kRequiredRatio = 0.9;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for one download with the client; negative on failure.
double client_run(const std::string& url) {
    auto client = support::http::Client::build({std::chrono::seconds(60), "bench_http/1.0", std::nullopt});
    if (!client) return -1;
    std::vector<std::byte> buffer(65536);
    const auto start = Clock::now();
    auto response = client->get(url);
    if (!response || response->status() != 200) return -1;
    uint64_t total = 0;
    for (;;) {
        auto n = response->read_chunk(buffer);
        if (!n) return -1;
        if (*n == 0) break;
        total += *n;
    }
    const double elapsed = seconds_since(start);
    return total == kSize ? elapsed : -1;
}

// Seconds for one download with `curl -o /dev/null`; negative on failure.
double curl_run(const std::string& url) {
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--noproxy",
                                     "*",    "--output", "/dev/null",    url};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds_since(start);
}

}  // namespace

int main() {
    test_support::LoopbackHttpServer server;
    server.serve("/big.bin", test_support::Reply::generated(kSize));
    const std::string url = server.url("/big.bin");

    double best_client = 1e9, best_curl = 1e9;
    for (int round = 0; round < 7; ++round) {
        const double c = curl_run(url);
        const double k = client_run(url);
        if (c < 0 || k < 0) {
            std::fprintf(stderr, "bench_http: a download failed (curl %.3f s, client %.3f s)\n", c, k);
            return 2;
        }
        best_curl = std::min(best_curl, c);
        best_client = std::min(best_client, k);
    }
    const double mib = static_cast<double>(kSize) / (1 << 20);
    const double ratio = best_curl / best_client;
    std::printf("curl -o /dev/null: %.3f s, %.0f MiB/s\n", best_curl, mib / best_curl);
    std::printf("support::http:     %.3f s, %.0f MiB/s\n", best_client, mib / best_client);
    std::printf("client/curl throughput ratio: %.2f (required >= %.2f)\n", ratio, kRequiredRatio);
    return ratio >= kRequiredRatio ? 0 : 1;
}
