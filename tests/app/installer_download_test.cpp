// The installer download against a real loopback server: files, lines, events and the exit request.
#include "app/src/updater/installer_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "app/src/client_identity.h"
#include "support/process/thread.h"
#include "tests/app/client_harness.h"
#include "tests/common/file_text.h"
#include "tests/common/stderr_capture.h"

namespace client_kavo_lib {
namespace {

using test_support::file_text;
using test_support::LoopbackHttpServer;
using test_support::Reply;
using namespace std::chrono_literals;

// The update events that reached native listeners, in order, as "name payload".
class EventLog {
  public:
    // Registers one listener for each of the three update event names. The mutex lets the test
    // read the log while listeners append to it.
    void listen(const shell::ClientHandle& handle) {
        for (const char* name : {"update-progress", "update-done", "update-error"}) {
            // name points to a string literal, which has static storage, so the pointer is still
            // valid whenever the listener runs.
            handle.listen_event(name, [this, name](const std::string& payload) {
                std::lock_guard lock(mutex_);
                events_.push_back(std::string(name) + " " + payload);
            });
        }
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool has(std::string_view prefix) const {
        for (const auto& e : events()) {
            // rfind with position 0 is a starts-with test.
            if (e.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    std::vector<std::string> named(std::string_view name) const {
        std::vector<std::string> result;
        for (const auto& e : events()) {
            // Matching on the name plus a space keeps a longer event name that shares the prefix
            // from matching, and only the payload is returned: "update-done null" gives "null".
            if (e.rfind(std::string(name) + " ", 0) == 0) result.push_back(e.substr(name.size() + 1));
        }
        return result;
    }

  private:
    // mutable, so the const readers can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

bool holds_generated_bytes(const std::filesystem::path& path, std::uint64_t size) {
    std::string text = file_text(path);
    // A wrong size fails at once, before the expected bytes are generated.
    if (text.size() != size) return false;
    std::vector<std::byte> expected(size);
    // Generates what the server sends from offset 0 onward, so the whole file is compared byte for
    // byte.
    LoopbackHttpServer::generated_bytes(0, expected);
    return std::memcmp(text.data(), expected.data(), size) == 0;
}

// Starts downloads on their own threads, as start_update_download does, and pumps the main thread until
// `done` holds.
void run_downloads(shell::HeadlessBackend& b, const shell::ClientHandle& handle,
                   std::vector<std::string> urls, const std::function<bool()>& done,
                   std::chrono::milliseconds limit = 600ms) {
    for (auto& url : urls) {
        // Each URL gets its own detached thread with the background stack size, and limit is
        // passed on as the longest stall in incoming data the download allows.
        ASSERT_TRUE(support::process::spawn_detached(
            support::process::kBackgroundThreadStackBytes,
            [handle, url, limit] { download_installer(handle, url, limit); }));
    }
    ASSERT_TRUE(pump_until(b, done, 20s));
    // Runs tasks queued just before done became true, so their events reach the log too.
    b.run_pending();
}

TEST(InstallerDownload, CompleteDownloadIsHandedOverAndEndsTheClient) {
    StderrCapture errors;
    ClientHarness client;
    LoopbackHttpServer files;
    // 3 * 1048576 + 17 = 3145745 bytes, the figure in the last progress payload below.
    constexpr std::uint64_t kSize = 3 * 1024 * 1024 + 17;
    files.serve("/releases/app-2.1.0.dmg", Reply::generated(kSize));
    EventLog log;
    int status = client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        // The query and fragment are dropped from the saved name, which is app-2.1.0.dmg.
        run_downloads(b, handle, {files.url("/releases/app-2.1.0.dmg?token=1#frag")},
                      [&] { return !b.quit_requests().empty(); });
    });
    EXPECT_EQ(status, 0);
    const auto installer = client.download_dir() / "app-2.1.0.dmg";
    EXPECT_TRUE(holds_generated_bytes(installer, kSize));
    // The opener is called once, with the saved installer's path.
    EXPECT_EQ(client.opener.calls(), std::vector<std::string>{installer.string()});

    auto progress = log.named("update-progress");
    ASSERT_GE(progress.size(), 2u);
    // The first chunk is always reported; a complete download of announced length ends with two equal events.
    std::string last = R"({"downloaded":3145745,"total":3145745,"percent":100})";
    EXPECT_EQ(progress[progress.size() - 1], last);
    EXPECT_EQ(progress[progress.size() - 2], last);
    // Caps the count at 15: four per MiB for three MiB, plus three to spare.
    EXPECT_LE(progress.size(), 4u * 3 + 3);  // about four per MiB
    auto events = log.events();
    EXPECT_EQ(events.back(), "update-done null");
    EXPECT_FALSE(log.has("update-error"));
    EXPECT_TRUE(errors.kavo_lines().size() == 1) << errors.text();  // only the start-up line

    // The first request made to the file server carries the client's user agent.
    auto request = files.requests().at(0);
    EXPECT_EQ(request.header("User-Agent"), std::string(client_user_agent()));
}

TEST(InstallerDownload, FailuresReportTheirTextAndLeaveTheClientRunning) {
    struct Case {
        const char* name;
        Reply reply;
        // partial_file_stays is false only when the failure comes before any file is created, as
        // with the 404.
        std::string error;  // the E in both texts
        bool partial_file_stays = false;
    };
    const Case cases[] = {
        {"404", Reply::text(404, "missing").with_status(404, "Nope"), "download http 404 Not Found"},
        {"connection cut at 40 per cent", Reply::generated(1000000).with_cut_after(400000),
         "error decoding response body", true},
        {"announced length longer than the body",
         Reply::text(200, "short").with_announced_length(100).with_close(), "error decoding response body",
         true},
        {"chunked, cut at a chunk boundary",
         Reply::generated(1000000)
             .with_framing(Reply::Framing::chunked)
             .with_pieces(100000)
             .with_cut_after(400000),
         "error decoding response body", true},
        {"chunked, without the last chunk",
         Reply::generated(1000000)
             .with_framing(Reply::Framing::chunked)
             .with_pieces(100000)
             .with_cut_after(1000000),
         "error decoding response body", true},
        {"no data for longer than the limit", Reply::generated(200000).with_pieces(65536, 1500ms),
         "error decoding response body", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture errors;
        ClientHarness client;
        LoopbackHttpServer files;
        files.serve("/dl/setup.dmg", c.reply);
        EventLog log;
        int status = client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
            ASSERT_TRUE(client.wait_for_version_request(b));
            log.listen(handle);
            run_downloads(b, handle, {files.url("/dl/setup.dmg")}, [&] { return log.has("update-error"); });
        });
        // kIdleExit shows that no failure asked the client to quit.
        EXPECT_EQ(status, shell::HeadlessBackend::kIdleExit);  // no exit was asked for
        EXPECT_EQ(log.named("update-error"),
                  std::vector<std::string>{R"({"message":"下载更新失败：)" + c.error + R"("})"});
        EXPECT_FALSE(log.has("update-done"));
        auto lines = errors.kavo_lines();
        // The last stderr line carries the same error text as the event.
        EXPECT_EQ(lines.back(), "[kavo] download installer failed: " + c.error);
        EXPECT_EQ(std::filesystem::exists(client.download_dir() / "setup.dmg"), c.partial_file_stays);
        EXPECT_TRUE(client.opener.calls().empty());
        if (!c.partial_file_stays) {
            // No file means no bytes arrived, so no progress was reported.
            EXPECT_TRUE(log.named("update-progress").empty());
        }
        for (const std::string& progress : log.named("update-progress")) {
            // Even after a partial download, no progress event claims completion.
            EXPECT_EQ(progress.find(R"("percent":100)"), std::string::npos) << progress;
        }
    }
}

TEST(InstallerDownload, RetryAfterACutSavesBesideThePartialFile) {
    ClientHarness client;
    LoopbackHttpServer files;
    // Atomic because the handler runs on the server's side while the test also holds the count.
    std::atomic<int> attempts{0};
    files.handle("/dl/app.dmg", [&](const test_support::RecordedRequest&) {
        // The first attempt is cut at 200000 bytes and the second gets the whole 500000.
        return ++attempts == 1 ? Reply::generated(500000).with_cut_after(200000) : Reply::generated(500000);
    });
    EventLog log;
    client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        // The second download starts only after the first has reported its error.
        run_downloads(b, handle, {files.url("/dl/app.dmg")}, [&] { return log.has("update-error"); });
        run_downloads(b, handle, {files.url("/dl/app.dmg")}, [&] { return !b.quit_requests().empty(); });
    });
    // The retry leaves the partial file alone, and the complete copy gets the next numbered name.
    EXPECT_LT(std::filesystem::file_size(client.download_dir() / "app.dmg"), 500000u);
    EXPECT_TRUE(holds_generated_bytes(client.download_dir() / "app (1).dmg", 500000));
}

TEST(InstallerDownload, NamesAndTakenNames) {
    struct Case {
        const char* target;
        std::vector<const char*> taken;  // files already in the download folder
        const char* saved_as;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"/releases/app-2.1.0.dmg?channel=beta#notes", {}, "app-2.1.0.dmg", 1000},
        {"/releases/app-2.1.0.dmg", {"app-2.1.0.dmg"}, "app-2.1.0 (1).dmg", 1000},
        {"/releases/app-2.1.0.dmg", {"app-2.1.0.dmg", "app-2.1.0 (1).dmg"}, "app-2.1.0 (2).dmg", 1000},
        {"/latest", {}, "latest", 1000},  // named after the requested URL, not the redirect's target
        {"/dl/", {}, "KAVO-update.dmg", 10},
        {"/dl/new app.dmg", {}, "new%20app.dmg", 20},
        {"/dl/%E5%AE%89%E8%A3%85.dmg", {}, "%E5%AE%89%E8%A3%85.dmg", 30},
    };
    // One server serves every case, while each case gets its own ClientHarness with a fresh home.
    LoopbackHttpServer files;
    files.serve("/latest", Reply::redirect(302, "/releases/app-2.1.0.dmg"));
    files.serve("/releases/app-2.1.0.dmg", Reply::generated(1000));
    files.serve("/dl/", Reply::generated(10));
    // Served at the encoded path, since that is the path the client requests for "new app.dmg".
    files.serve("/dl/new%20app.dmg", Reply::generated(20));
    files.serve("/dl/%E5%AE%89%E8%A3%85.dmg", Reply::generated(30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ClientHarness client;
        // Creates the folder first so the taken files can be placed in it; they hold "older",
        // which is checked afterwards.
        std::filesystem::create_directories(client.download_dir());
        for (const char* name : c.taken) std::ofstream(client.download_dir() / name) << "older";
        int status = client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
            ASSERT_TRUE(client.wait_for_version_request(b));
            run_downloads(b, handle, {files.url(c.target)}, [&] { return !b.quit_requests().empty(); });
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(holds_generated_bytes(client.download_dir() / c.saved_as, c.size));
        for (const char* name : c.taken) EXPECT_EQ(file_text(client.download_dir() / name), "older");
        EXPECT_EQ(client.opener.calls(),
                  std::vector<std::string>{(client.download_dir() / c.saved_as).string()});
    }
}

TEST(InstallerDownload, EmptyBodyGivesOneFinalEventAndAnEmptyFile) {
    ClientHarness client;
    LoopbackHttpServer files;
    files.serve("/empty.dmg", Reply::text(200, ""));
    EventLog log;
    client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        run_downloads(b, handle, {files.url("/empty.dmg")}, [&] { return log.has("update-done"); });
    });
    // An empty body yields exactly one progress event, with 0 of 0 at 100 per cent, then done.
    EXPECT_EQ(log.events(),
              (std::vector<std::string>{R"(update-progress {"downloaded":0,"total":0,"percent":100})",
                                        "update-done null"}));
    // The file exists even though nothing was written to it.
    EXPECT_EQ(std::filesystem::file_size(client.download_dir() / "empty.dmg"), 0u);
}

TEST(InstallerDownload, AWholeChunkedInstallerIsHandedOver) {
    ClientHarness client;
    LoopbackHttpServer files;
    // Chunked framing announces no length, and the final event below still reports a total of
    // 1000000.
    files.serve("/dl/app.dmg",
                Reply::generated(1000000).with_framing(Reply::Framing::chunked).with_pieces(100000));
    EventLog log;
    int status = client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        run_downloads(b, handle, {files.url("/dl/app.dmg")}, [&] { return !b.quit_requests().empty(); });
    });
    EXPECT_EQ(status, 0);
    const auto installer = client.download_dir() / "app.dmg";
    EXPECT_TRUE(holds_generated_bytes(installer, 1000000));
    EXPECT_EQ(client.opener.calls(), std::vector<std::string>{installer.string()});
    auto progress = log.named("update-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), R"({"downloaded":1000000,"total":1000000,"percent":100})");
    EXPECT_EQ(log.events().back(), "update-done null");
}

TEST(InstallerDownload, TwoDownloadsOfOneUrlAtOnceGiveTwoCompleteFiles) {
    ClientHarness client;
    LoopbackHttpServer files;
    // 100000-byte pieces with 5 ms gaps keep the two downloads running at the same time, so the
    // second one has to take "app (1).dmg".
    files.serve("/dl/app.dmg", Reply::generated(2000000).with_pieces(100000, 5ms));
    EventLog log;
    client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        // The first download to finish ends the client, and the loop then runs no more tasks: the other
        // one's events may never be delivered, but its file is complete all the same.
        run_downloads(b, handle, {files.url("/dl/app.dmg"), files.url("/dl/app.dmg")}, [&] {
            return !b.quit_requests().empty() &&
                   holds_generated_bytes(client.download_dir() / "app.dmg", 2000000) &&
                   holds_generated_bytes(client.download_dir() / "app (1).dmg", 2000000);
        });
    });
    // At least one done event arrives, since the other may be cut off by the exit.
    EXPECT_GE(log.named("update-done").size(), 1u);
    EXPECT_TRUE(log.named("update-error").empty());
}

TEST(InstallerDownload, FolderThatCannotBeCreated) {
    StderrCapture errors;
    ClientHarness client;
    LoopbackHttpServer files;
    files.serve("/dl/app.dmg", Reply::generated(100));
    // A file where the application-data directory should be.
    std::filesystem::create_directories(client.home.path() / ".local" / "share");
    // A regular file where the application-data directory should be makes creating the download
    // file fail with the system's "Not a directory" text.
    std::ofstream(client.home.path() / ".local" / "share" / "com.kavo.client") << "x";
    EventLog log;
    client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        run_downloads(b, handle, {files.url("/dl/app.dmg")}, [&] { return log.has("update-error"); });
    });
    EXPECT_EQ(log.named("update-error"),
              std::vector<std::string>{R"j({"message":"下载更新失败：Not a directory (os error 20)"})j"});
    EXPECT_EQ(errors.kavo_lines().back(), "[kavo] download installer failed: Not a directory (os error 20)");
}

TEST(InstallerDownload, OpenerThatFailsIsReportedThenTheClientEnds) {
    StderrCapture errors;
    // The opener exits with status 4, so opening the installer fails after the download has
    // completed.
    ClientHarness client(/*opener_status=*/4);
    LoopbackHttpServer files;
    files.serve("/dl/app.dmg", Reply::generated(100));
    EventLog log;
    std::chrono::steady_clock::time_point error_at, exit_at;
    int status = client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        log.listen(handle);
        run_downloads(b, handle, {files.url("/dl/app.dmg")}, [&] { return log.has("update-error"); });
        // Timestamps the error so the delay before the quit request can be measured.
        error_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(pump_until(
            b, [&] { return !b.quit_requests().empty(); }, 5s));
        exit_at = std::chrono::steady_clock::now();
    });
    EXPECT_EQ(status, 0);
    EXPECT_GE(exit_at - error_at, 1000ms);  // the pause lets the page show the message
    auto installer = (client.download_dir() / "app.dmg").string();
    auto events = log.events();
    ASSERT_GE(events.size(), 3u);
    // The done event comes just before the error, so the download itself was reported as complete.
    EXPECT_EQ(events[events.size() - 2], "update-done null");
    auto lines = errors.kavo_lines();
    ASSERT_EQ(lines.back().rfind("[kavo] open installer failed: ", 0), 0u) << lines.back();
    std::string opener_error = lines.back().substr(std::string("[kavo] open installer failed: ").size());
    // The opener's error text mentions that it failed, and the same text ends the final error
    // message.
    EXPECT_NE(opener_error.find("failed with"), std::string::npos);
    // The final message, built by update_error_payload, includes the installer's path and the
    // opener's error text.
    EXPECT_EQ(events.back(), "update-error " + update_error_payload("安装包已下载到：\n" + installer +
                                                                    "\n请手动打开安装。\n" + opener_error));
}

}  // namespace
}  // namespace client_kavo_lib
