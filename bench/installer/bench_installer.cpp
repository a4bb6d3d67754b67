// Installer download throughput on loopback: the client's download_installer against `curl -o`, same
// server, same folder, same run.
//
// Both fetch a 512 MiB generated body from a 127.0.0.1 server and write it to a file in the client's
// download folder under a temporary home. download_installer runs on a thread of its own on the headless
// back end, as start_update_download runs it, with a recording `xdg-open` first in PATH taking the
// hand-over; its time runs from the call to its return, so it includes the hand-over. Each side runs five
// times, alternating, and the best time of each counts. The "update-progress" events of every run are
// counted through a native listener. The last installer file is compared with the served body.
//
// Exits with 1 when the installer download reaches less than 0.9 of curl's throughput or sends more than
// about four progress events per MiB, with 2 when a download fails.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/src/context/generated_context.h"
#include "app/src/run.h"
#include "app/src/updater/installer_download.h"
#include "shell/headless_backend.h"
#include "tests/app/client_harness.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kSize = 512ull << 20;
constexpr int kRounds = 5;
constexpr double kRequiredRatio = 0.9;
// One event per 256 KiB after the first chunk's, the one that reaches the length, and the final one: at
// most four per MiB and two more.
constexpr std::uint64_t kMaxEvents = 4 * (kSize >> 20) + 2;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool file_has_size(const std::filesystem::path& path, std::uint64_t size) {
    std::error_code error;
    return std::filesystem::file_size(path, error) == size && !error;
}

void remove_folder_content(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Seconds for one `curl -o <file>`; negative on failure.
double curl_run(const std::string& url, const std::filesystem::path& file) {
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--fail", "--noproxy",
                                     "*",    "--output", file.string(),  url};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const double elapsed = seconds_since(start);
    return file_has_size(file, kSize) ? elapsed : -1;
}

// Whether the file holds exactly the server's generated body.
bool holds_generated_body(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::byte> got(1 << 20), expected(1 << 20);
    std::uint64_t offset = 0;
    while (in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size())) ||
           in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        test_support::LoopbackHttpServer::generated_bytes(offset, std::span(expected.data(), n));
        if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), expected.begin()))
            return false;
        offset += n;
    }
    return offset == kSize;
}

struct InstallerRun {
    double seconds = -1;
    std::uint64_t progress_events = 0;
};

// One download_installer run in a client of its own (the run ends by asking that client to exit).
InstallerRun installer_run(const std::string& url, const std::filesystem::path& file) {
    InstallerRun run;
    auto owned = std::make_unique<shell::HeadlessBackend>();
    shell::HeadlessBackend* backend = owned.get();
    shell::Builder builder = client_kavo_lib::assemble_client(std::move(owned));
    builder.set_setup_hook([](shell::ClientHandle&) -> support::Status { return {}; });
    auto app = builder.build(client_kavo_lib::create_generated_context(client_kavo_lib::PageAssetTable{}));
    if (!app) {
        std::fprintf(stderr, "bench_installer: %s\n", app.error().c_str());
        return run;
    }
    shell::ClientHandle handle = app->handle();
    std::atomic<std::uint64_t> events{0};
    handle.listen_event("update-progress", [&events](const std::string&) { ++events; });
    backend->set_driver([&](shell::HeadlessBackend& b) {
        std::atomic<bool> done{false};
        double seconds = -1;
        const auto start = Clock::now();
        std::thread worker([&] {
            client_kavo_lib::download_installer(handle.clone(), url);
            seconds = seconds_since(start);
            done = true;
        });
        // The main thread serves the events meanwhile, as the event loop does.
        while (!done) b.run_until([&] { return done.load(); }, std::chrono::milliseconds(20));
        worker.join();
        b.run_pending();
        run.seconds = file_has_size(file, kSize) ? seconds : -1;
    });
    (void)app->run();
    run.progress_events = events;
    return run;
}

}  // namespace

int main() {
    // The client under a home of its own, its opener a recording stand-in, no proxy for loopback.
    TempDir home;
    FakeOpener opener;
    EnvOverride home_env("HOME", home.path().string());
    EnvOverride data_env("XDG_DATA_HOME", std::nullopt);
    EnvOverride no_proxy("NO_PROXY", "127.0.0.1,localhost");
    EnvOverride no_proxy_lower("no_proxy", "127.0.0.1,localhost");
    const std::filesystem::path folder = home.path() / ".local" / "share" / "com.kavo.client" / "Downloads";

    test_support::LoopbackHttpServer server;
    server.serve("/installer.dmg", test_support::Reply::generated(kSize));
    const std::string url = server.url("/installer.dmg");

    std::vector<InstallerRun> installer_runs;
    std::vector<double> curl_runs;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::create_directories(folder);
        remove_folder_content(folder);
        curl_runs.push_back(curl_run(url, folder / "curl.dmg"));
        remove_folder_content(folder);
        installer_runs.push_back(installer_run(url, folder / "installer.dmg"));
    }
    const bool intact = holds_generated_body(folder / "installer.dmg");
    remove_folder_content(folder);
    if (!intact) {
        std::fprintf(stderr, "bench_installer: the installer file differs from the served body\n");
        return 2;
    }

    double best_curl = 1e9, best_installer = 1e9;
    std::uint64_t most_events = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round >= static_cast<int>(curl_runs.size()) || round >= static_cast<int>(installer_runs.size()) ||
            curl_runs[round] < 0 || installer_runs[round].seconds < 0) {
            std::fprintf(stderr, "bench_installer: a download failed in round %d\n", round + 1);
            return 2;
        }
        best_curl = std::min(best_curl, curl_runs[round]);
        best_installer = std::min(best_installer, installer_runs[round].seconds);
        most_events = std::max(most_events, installer_runs[round].progress_events);
    }
    const double mib = static_cast<double>(kSize) / (1 << 20);
    const double ratio = best_curl / best_installer;
    const double events_per_mib = static_cast<double>(most_events) / mib;
    std::printf("curl -o:            %.3f s, %.0f MiB/s\n", best_curl, mib / best_curl);
    std::printf("download_installer: %.3f s, %.0f MiB/s\n", best_installer, mib / best_installer);
    std::printf("installer/curl throughput ratio: %.2f (required >= %.2f)\n", ratio, kRequiredRatio);
    std::printf("progress events: %llu for %.0f MiB, %.3f per MiB (allowed: %llu)\n",
                static_cast<unsigned long long>(most_events), mib, events_per_mib,
                static_cast<unsigned long long>(kMaxEvents));
    return ratio >= kRequiredRatio && most_events <= kMaxEvents ? 0 : 1;
}
