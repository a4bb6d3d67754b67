// Downloads of a real page: where they land and how their end is reported.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/download_watch.h"
#include "tests/common/file_text.h"
#include "tests/common/loopback_http_server.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

namespace fs = std::filesystem;
using test_support::file_text;

// 300 KiB is served for /file.bin and /cut.bin. A "complete" case expects its destination to hold
// exactly these bytes.
constexpr std::uint64_t kFileSize = 300 * 1024;

// Produces the same bytes the server generates for a generated reply, starting at offset 0, so a
// finished download can be compared with file_text of its destination. A size of zero gives an
// empty string.
std::string generated_text(std::uint64_t size) {
    std::string bytes(size, '\0');
    test_support::LoopbackHttpServer::generated_bytes(
        0, std::span(reinterpret_cast<std::byte*>(bytes.data()), bytes.size()));
    return bytes;
}

// A new directory under the system temporary folder, removed with all its contents when the object
// is destroyed. If mkdtemp fails, path() is empty, and the test asserts against that before using
// it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "shell-gtk-downloads-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the string's own buffer, so pattern holds the created
        // name only when the call succeeds.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Errors during removal are collected in an error code and ignored, so the destructor
        // never throws.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One DownloadFinished report as the handler saw it, with the path kept only as a flag.
struct Finished {
    std::string url;
    bool success;
    bool has_path;
};

struct DownloadCase {
    std::string name;
    std::string target;                     // what the page's link points to
    bool allow = true;                      // the handler's answer to the request
    std::optional<std::string> existing;    // content of a file already at the destination
    bool reserved = false;                  // the handler says it reserved the destination
    bool success = true;                    // the one finished report
    std::optional<std::string> file_after;  // the destination's content afterwards (none: no file)
};

// Every name in the folder.
std::vector<std::string> folder_names(const fs::path& folder) {
    // The names are sorted so the comparison with the expected list does not depend on the order
    // of directory iteration.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// All cases run in one application and one page. For each case the loop sets the handler's answer
// and destination, clicks the link pointed at the case's target, and waits for the finish report
// plus a quiet 500 ms. It then checks for exactly one request and one finish, the destination's
// content and the whole folder listing.
TEST(GtkDownloads, EachDownloadLandsWhereTheHandlerPutItAndEndsOnce) {
    test_support::LoopbackHttpServer server;
    server.serve("/file.bin", test_support::Reply::generated(kFileSize));
    test_support::Reply cut = test_support::Reply::generated(kFileSize);
    cut.cut_after = 4096;
    server.serve("/cut.bin", cut);
    // An empty 200 body, for the "reserved, empty body" case, whose file must end up empty.
    server.serve("/empty.bin", test_support::Reply::text(200, "", "application/octet-stream"));
    server.serve("/dl.html",
                 test_support::Reply::text(200, "<!doctype html><a id=link download>file</a>", "text/html"));

    const std::string whole = generated_text(kFileSize);
    // Cases that share a server path differ by query string, so each case's URL can be told apart.
    // The file-name check below strips the query again.
    const std::vector<DownloadCase> cases = {
        {"complete", "/file.bin", true, std::nullopt, false, true, whole},
        {"connection cut", "/cut.bin", true, std::nullopt, false, false, std::nullopt},
        {"refused by the handler", "/file.bin?refused", false, std::nullopt, false, false, std::nullopt},
        {"destination taken", "/file.bin?taken", true, "precious", false, false, "precious"},
        // The handler's own empty file: the download takes its place, or removes it when it fails.
        {"reserved, complete", "/file.bin?reserved", true, "", true, true, whole},
        {"reserved, connection cut", "/cut.bin?reserved", true, "", true, false, std::nullopt},
        {"reserved, empty body", "/empty.bin", true, "", true, true, ""},
        // Only an empty file can be a reservation: anything else there is never written over.
        {"reserved but not empty", "/file.bin?full", true, "precious", true, false, "precious"},
    };

    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // The handler below reads and fills these variables. The loop sets allow, reserved and
    // destination before each click.
    std::vector<std::pair<std::string, fs::path>> requested;  // url, proposed destination
    std::vector<Finished> finished;
    bool allow = true;
    bool reserved = false;
    fs::path destination;

    AppSpec spec{make_context({}), {}, {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        auto builder = window_on("main", external(server.url("/dl.html")));
        builder.set_download_handler([&](const shell::Webview& webview, shell::DownloadSignal signal) {
            EXPECT_EQ(webview.label(), "main");
            if (auto* request = std::get_if<shell::DownloadRequested*>(&signal)) {
                // The shell's proposal is recorded before the test replaces it, so the name check
                // sees the shell's suggestion, not the test's destination.
                requested.emplace_back((*request)->url.href(), (*request)->destination);
                (*request)->destination = destination;
                (*request)->destination_reserved = reserved;
                return allow;
            }
            // Every other signal is a finish report. The handler's return value is ignored for
            // these reports.
            const shell::DownloadFinished& end = *std::get<const shell::DownloadFinished*>(signal);
            finished.push_back({end.url.href(), end.success, end.path.has_value()});
            return true;
        });
        ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, server.url("/dl.html")));

        for (std::size_t i = 0; i < cases.size(); ++i) {
            const DownloadCase& c = cases[i];
            SCOPED_TRACE(c.name);
            allow = c.allow;
            reserved = c.reserved;
            // Each case writes its own case-<i>.bin, so files left by earlier cases stay in place
            // and are checked in every later listing.
            destination = folder.path() / ("case-" + std::to_string(i) + ".bin");
            // An empty string still creates a file, the empty one that the reserved cases count
            // on.
            if (c.existing) std::ofstream(destination, std::ios::binary) << *c.existing;
            // These are cleared so that the counts below belong to this click alone.
            requested.clear();
            finished.clear();

            // The anchor carries the download attribute, so clicking it after changing href starts
            // a download of the case's target.
            eval_json(view,
                      "var a = document.getElementById('link'); a.href = '" + c.target + "'; a.click();");
            ASSERT_TRUE(pump_until([&] { return !finished.empty(); }));
            pump_for(500ms);  // a second report would arrive by now

            ASSERT_EQ(requested.size(), 1u);
            EXPECT_EQ(requested[0].first, server.url(c.target));
            // The proposal is the server's file name in the user's download folder.
            EXPECT_EQ(requested[0].second.filename(), fs::path(c.target.substr(1, c.target.find('?') - 1)));
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0].url, server.url(c.target));
            EXPECT_EQ(finished[0].success, c.success);
            // No case expects a path in the finish report, whatever the outcome.
            EXPECT_FALSE(finished[0].has_path);
            if (c.file_after) {
                ASSERT_TRUE(fs::exists(destination));
                // This compares with == and streams a note instead of using EXPECT_EQ, so a
                // failure does not print two 300 KiB strings.
                EXPECT_TRUE(file_text(destination) == *c.file_after) << "content differs";
            } else {
                EXPECT_FALSE(fs::exists(destination));
            }
            // Nothing else is left beside it: no partial file, no folder the download was written in.
            std::vector<std::string> expected_names;
            // These are the expected names: every case so far whose file_after is set. After case
            // 3 that is case-0.bin and case-3.bin, because cases 1 and 2 leave no file.
            for (std::size_t j = 0; j <= i; ++j) {
                const fs::path file = folder.path() / ("case-" + std::to_string(j) + ".bin");
                if (cases[j].file_after) expected_names.push_back(file.filename().string());
            }
            std::sort(expected_names.begin(), expected_names.end());
            EXPECT_EQ(folder_names(folder.path()), expected_names);
        }
    });
}

// The server suggests a name with ../ parts and the handler refuses the download. The test checks
// that the proposal became the last component inside the default download folder.
TEST(GtkDownloads, TheProposedDestinationIsAPlainNameInTheDownloadFolder) {
    test_support::LoopbackHttpServer server;
    test_support::Reply evil = test_support::Reply::text(200, "data", "application/octet-stream");
    evil.headers.emplace_back("Content-Disposition", "attachment; filename=\"../../escape.txt\"");
    server.serve("/evil", evil);
    server.serve("/dl.html", test_support::Reply::text(
                                 200, "<!doctype html><a id=link href=/evil download>x</a>", "text/html"));
    std::optional<fs::path> proposed;
    int finished = 0;
    AppSpec spec{make_context({}), {}, {}};
    run_app(std::move(spec), [&](shell::ClientHandle& handle) {
        auto builder = window_on("main", external(server.url("/dl.html")));
        builder.set_download_handler([&](const shell::Webview&, shell::DownloadSignal signal) {
            if (auto* request = std::get_if<shell::DownloadRequested*>(&signal)) {
                proposed = (*request)->destination;
                // Refusing means nothing is written, but a finish report still arrives, and the
                // wait below needs it.
                return false;
            }
            ++finished;
            return true;
        });
        ASSERT_TRUE(handle.build_webview_window(std::move(builder)));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, server.url("/dl.html")));
        eval_json(view, "document.getElementById('link').click()");
        ASSERT_TRUE(pump_until([&] { return finished > 0; }));
    });
    ASSERT_TRUE(proposed);
    // This runs after run_app has returned, so proposed holds what the handler captured.
    EXPECT_EQ(proposed->parent_path(), shell::gtk::default_download_folder());
    EXPECT_EQ(proposed->filename(), "escape.txt");
}

// Each pair is a suggested name and the expected result, where empty means no usable name.
// Backslashes count as separators, as "..\\..\\boot.ini" turning into "boot.ini" shows.
TEST(GtkDownloads, SuggestedNamesAreReducedToOnePlainComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"dir/", ""},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"a\\..", ""},
        {"报告 (1).pdf", "报告 (1).pdf"},
    };
    // The suggestion is streamed so that a failure names its case.
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(shell::gtk::safe_download_name(suggested), fs::path(expected)) << suggested;
}

}  // namespace
}  // namespace shell_gtk_test
