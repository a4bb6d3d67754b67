// The names downloads get in the client's real main window: many downloads of one name started together
// (every download that the page is told is complete has left a whole file of its own, no file that was
// there before is touched, and nothing else is left in the download folder), and names the server
// suggests that have no usable last component.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tests/app_gtk/gtk_client.h"
#include "tests/common/file_text.h"

namespace app_gtk_test {
namespace {

using nlohmann::json;
using test_support::file_text;
using test_support::Reply;

constexpr int kDownloads = 40;
constexpr int kRounds = 2;
constexpr const char* kSucceeded = "下载完成";

// Starts `count` downloads of /files/same?i=<first + n>, `gap` ms apart, each in a frame of its own (one
// frame's navigations would cancel one another before they become downloads).
constexpr const char* kSameNamePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>same name</title></head>
<body>
<script>
  window.__messages = [];
  function showMessage(m) { window.__messages.push(m); }
  function download(href) {
    const frame = document.createElement('iframe');
    frame.src = href;
    document.body.appendChild(frame);
  }
  function startDownloads(first, count, gap) {
    for (let n = 0; n < count; n++) {
      setTimeout(function () { download('/files/same?i=' + (first + n)); }, n * gap);
    }
  }
</script>
</body></html>)";

// A body that tells which download it was, long enough to arrive in several pieces.
std::string body_of(int i) {
    return "download " + std::to_string(i) + "\n" + std::string(150000 + i, 'a' + i % 26);
}

TEST(DownloadNames, SameNameDownloadsEachKeepAWholeFileOfTheirOwnAndNothingIsLeftOver) {
    GtkClient client("/same.html");
    client.service().serve("/same.html", Reply::text(200, kSameNamePage, "text/html; charset=utf-8"));
    client.service().handle("/files/same", [](const test_support::RecordedRequest& request) {
        const std::string target = request.target;
        const int i = std::stoi(target.substr(target.find("i=") + 2));
        return Reply::text(200, body_of(i), "application/octet-stream")
            .with_header("Content-Disposition", "attachment; filename=\"same.bin\"")
            .with_pieces(32 * 1024, std::chrono::milliseconds(15));
    });
    // Files of the user's that carry the name or one the web engine would use beside it.
    const std::map<std::string, std::string> before = {
        {"same.bin", "precious"}, {"same (2).bin", "older"}, {"same (5).bin.wkdownload", "mine"}};
    std::filesystem::create_directories(client.download_dir());
    for (const auto& [name, text] : before) std::ofstream(client.download_dir() / name) << text;

    json messages;
    client.run([&](Session&) {
        WebKitWebView* view = webview_of(wait_for_window(main_window));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(wait_loaded(view, client.service().url("/same.html")));
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int told = (round + 1) * kDownloads;
            eval_json(view, "startDownloads(" + std::to_string(round * kDownloads) + ", " +
                                std::to_string(kDownloads) + ", 20); true");
            ASSERT_TRUE(wait_true(view, "window.__messages.length >= " + std::to_string(told), 120s))
                << eval_json(view, "window.__messages.length").value_or(json()).dump() << " told";
        }
        messages = eval_json(view, "window.__messages").value_or(json());
    });

    // Every download was told it is complete, once; none failed.
    ASSERT_TRUE(messages.is_array());
    EXPECT_EQ(messages, json(std::vector<std::string>(kDownloads * kRounds, kSucceeded)));

    std::map<std::string, int> bodies_seen;
    std::map<std::string, std::string> others;
    const std::regex download_name(R"(same( \([0-9]+\))?\.bin)");
    for (const auto& entry : std::filesystem::directory_iterator(client.download_dir())) {
        const std::string name = entry.path().filename().string();
        if (before.count(name)) {
            EXPECT_EQ(file_text(entry.path()), before.at(name)) << "the user's " << name << " was touched";
            continue;
        }
        if (!entry.is_regular_file() || !std::regex_match(name, download_name)) {
            others.emplace(name, entry.is_directory() ? "a folder" : "a file");
            continue;
        }
        ++bodies_seen[file_text(entry.path())];
    }
    EXPECT_TRUE(others.empty()) << "left over: " << json(others).dump();
    // Each download's whole body in exactly one file.
    ASSERT_EQ(bodies_seen.size(), static_cast<std::size_t>(kDownloads * kRounds));
    for (int i = 0; i < kDownloads * kRounds; ++i) {
        auto found = bodies_seen.find(body_of(i));
        ASSERT_NE(found, bodies_seen.end()) << "no whole file of download " << i;
        EXPECT_EQ(found->second, 1) << "download " << i;
    }
}

TEST(DownloadNames, ASuggestionWithoutAUsableNameIsSavedAsDownloadBinInTheFolder) {
    struct Case {
        const char* suggested;  // the file name of the server's Content-Disposition
        const char* saved;
    };
    const Case cases[] = {
        {"..", "download.bin"},
        {"/", "download (1).bin"},
        {"", "download (2).bin"},
        {"../../escape.bin", "escape.bin"},
    };
    GtkClient client("/same.html");
    client.service().serve("/same.html", Reply::text(200, kSameNamePage, "text/html; charset=utf-8"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The address ends in "/", so that it offers no name either.
        client.service().serve(
            "/odd/" + std::to_string(i) + "/",
            Reply::text(200, "body " + std::to_string(i), "application/octet-stream")
                .with_header("Content-Disposition",
                             std::string("attachment; filename=\"") + cases[i].suggested + "\""));
    }
    client.run([&](Session&) {
        WebKitWebView* view = webview_of(wait_for_window(main_window));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(wait_loaded(view, client.service().url("/same.html")));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].suggested);
            eval_json(view, "download('/odd/" + std::to_string(i) + "/'); true");
            ASSERT_TRUE(wait_true(view, "window.__messages.length > " + std::to_string(i), 20s));
        }
        EXPECT_EQ(eval_json(view, "window.__messages"),
                  json(std::vector<std::string>(std::size(cases), kSucceeded)));
    });
    std::map<std::string, std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(client.download_dir()))
        saved.emplace(entry.path().filename().string(), file_text(entry.path()));
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        expected.emplace(cases[i].saved, "body " + std::to_string(i));
    EXPECT_EQ(saved, expected);
    // Nothing went above the folder, into any folder up to the home folder.
    for (auto above = client.download_dir().parent_path();; above = above.parent_path()) {
        EXPECT_FALSE(std::filesystem::exists(above / "escape.bin")) << above;
        if (above == client.home() || above == above.parent_path()) break;
    }
}

}  // namespace
}  // namespace app_gtk_test
