// The slots of AppState are locked only while they are read or written: never while the system opener
// runs. A probe thread takes both slot locks while the opener hangs (started from the main thread, or
// waited for by the installer thread); were either lock held meanwhile, the probe would wait until the
// opener gave up, and the recorded wait shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "app/src/app_state.h"
#include "app/src/updater/installer_download.h"
#include "support/process/thread.h"
#include "tests/app/client_harness.h"

namespace client_kavo_lib {
namespace {

using namespace std::chrono_literals;

// Once the holding opener has started, takes both slot locks, lets the opener finish and returns how long
// taking the locks took.
std::future<std::chrono::milliseconds> probe_locks_while_opener_waits(AppState& state,
                                                                      const FakeOpener& opener) {
    return std::async(std::launch::async, [&state, &opener] {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!opener.started() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        auto start = std::chrono::steady_clock::now();
        { auto downloads = state.downloads.lock(); }
        { auto pending = state.pending_update.lock(); }
        auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        opener.release();
        return waited;
    });
}

TEST(SharedState, NoSlotIsLockedWhileTheSystemOpenerRuns) {
    test_support::LoopbackHttpServer files;
    files.serve("/dl/app.dmg", test_support::Reply::generated(1000));
    const std::string forced = std::string(R"({"data":{"force_update":true,"download":{"macos":")") +
                               files.url("/dl/app.dmg") + R"("}}})";

    // A finished download opens its folder, a command opens a URL (both started from the main thread), and
    // the installer is handed over on its own thread.
    const char* paths[] = {"finished download", "open_external_url", "installer hand-over"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        ClientHarness client(/*opener_status=*/0, /*hold_opener=*/true);
        client.service.serve("/api/client/version",
                             test_support::Reply::text(200, forced, "application/json"));
        std::chrono::milliseconds waited{-1};
        client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
            ASSERT_TRUE(pump_until(
                b, [&] { return b.window("update") != nullptr; }, 10s));
            AppState& state = handle.state<AppState>();
            auto probe = probe_locks_while_opener_waits(state, client.opener);
            std::string which = path;
            if (which == "finished download") {
                auto saved = b.play_download_requested("main", "https://files.example.test/a.txt", "a.txt");
                std::ofstream(saved->path) << "a";
                b.play_download_finished("main", "https://files.example.test/a.txt", true);
                // Without a file manager the folder goes to the opener once the refusal has come.
                ASSERT_TRUE(pump_until(
                    b, [&] { return client.opener.started(); }, 10s));
            } else if (which == "open_external_url") {
                auto call = b.play_command("main", "open_external_url", R"({"url":"https://example.test/"})");
                b.run_pending();
                EXPECT_TRUE(call->ok());
            } else {
                auto call = b.play_command("update", "start_update_download");
                ASSERT_TRUE(pump_until(
                    b, [&] { return !b.quit_requests().empty(); }, 20s));
            }
            ASSERT_EQ(probe.wait_for(30s), std::future_status::ready);
            waited = probe.get();
        });
        EXPECT_GE(waited.count(), 0);
        EXPECT_LT(waited, 2s);  // the opener gives up only after 10 s
        EXPECT_EQ(client.opener.calls().size(), 1u);
    }
}

}  // namespace
}  // namespace client_kavo_lib
