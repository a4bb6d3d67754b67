// The version check against a real HTTP server on 127.0.0.1: what it asks, what it stores and the one
// line it writes for each outcome.
#include "app/src/updater/version_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/src/app_state.h"
#include "app/src/client_identity.h"
#include "tests/app/client_harness.h"
#include "tests/common/self_signed_tls_server.h"
#include "tests/common/stderr_capture.h"

namespace client_kavo_lib {
namespace {

using test_support::Reply;
using namespace std::chrono_literals;

// The limit passed to check_version. With 400 ms, the silent server and the body sent one byte per
// 50 ms (42 bytes, about 2.1 s) both fail quickly.
constexpr auto kShortLimit = 400ms;
// Every scenario that sends a request must use this target, even when the base URL had its own
// path, query or fragment, or the answer redirects.
constexpr const char* kQuery = "/api/client/version?version=0.2.0&platform=macos";

Reply json(int status, std::string body) { return Reply::text(status, std::move(body), "application/json"); }

// macos_json is inserted as raw JSON, so callers pass quoted strings. extra goes right after
// force_update and must begin with a comma.
std::string forced(std::string macos_json, std::string extra = "") {
    return R"({"success":true,"data":{"force_update":true)" + extra + R"(,"download":{"macos":)" +
           macos_json + "}}}";
}

const std::string kForcedAnswer = forced(R"("https://dl.example.test/app.dmg")");

// The forced answer whole in the first chunk, then three chunks of white space (allowed after the JSON
// value): a body cut after the first chunk or before the last chunk still holds a readable answer.
Reply chunked_forced_answer() {
    // The body is four times the answer's size and is sent in pieces of that size, giving four
    // chunks whose first holds the whole answer.
    return json(200, kForcedAnswer + std::string(3 * kForcedAnswer.size(), ' '))
        .with_framing(Reply::Framing::chunked)
        .with_pieces(kForcedAnswer.size());
}

// The forced answer padded with white space to `size` bytes.
Reply padded_forced_answer(std::size_t size) {
    // size must be at least the answer's own length, since the padding is size minus that length.
    return json(200, kForcedAnswer + std::string(size - kForcedAnswer.size(), ' '));
}

struct Scenario {
    const char* name;
    std::function<void(test_support::LoopbackHttpServer&)> serve;
    // The base URL handed to the check, from the server's origin ("http://127.0.0.1:PORT").
    std::function<std::string(const std::string& origin)> base;
    std::string expected_line;  // "" for no line; "{url}" stands for the version URL without credentials
    // The PendingUpdate expected in state after the check, or nullopt when nothing may be stored.
    std::optional<PendingUpdate> stored;
};

std::string plain_base(const std::string& origin) { return origin + "/"; }

// Each scenario serves its replies, runs one check against its base URL, and then compares the
// single line written and the stored update. It also checks the first request the server received,
// unless the scenario's name marks that nothing is sent.
TEST(VersionCheck, ScenarioTable) {
    const PendingUpdate defaults{"发现新版本", "有可用的新版本，更新后体验更好，建议现在升级。", "立即升级",
                                 "https://dl.example.test/app.dmg"};
    const std::string version_path = "/api/client/version";
    const Scenario scenarios[] = {
        {"no forced update", [&](auto& s) { s.serve(version_path, json(200, kNoUpdateAnswer)); }, plain_base,
         "", std::nullopt},
        {"forced update with defaults",
         [&](auto& s) { s.serve(version_path, json(200, forced(R"("https://dl.example.test/app.dmg")"))); },
         plain_base, "", defaults},
        {"success absent, url padded with blanks",
         [&](auto& s) {
             // An empty title is kept, a null button_title falls back to its default, and the URL
             // is trimmed of U+3000, space and newline.
             s.serve(
                 version_path,
                 json(
                     200,
                     R"({"data":{"force_update":true,"title":"","content":"C\n\"q\"",)"
                     R"("button_title":null,"download":{"macos":"\u3000 https://dl.example.test/a b.dmg\n"}}})"));
         },
         plain_base, "", PendingUpdate{"", "C\n\"q\"", "立即升级", "https://dl.example.test/a b.dmg"}},
        {"success null",
         [&](auto& s) {
             // data sent as an array is accepted and read by position, with download as an array
             // whose second item is the macOS URL; a null success counts as absent.
             s.serve(
                 version_path,
                 json(
                     200,
                     R"({"success":null,"data":[true,null,null,null,[null,"https://dl.example.test/app.dmg"]]})"));
         },
         plain_base, "", defaults},
        {"success false",
         [&](auto& s) {
             // success false fails the check even though data holds a usable forced offer.
             s.serve(version_path,
                     json(200, R"({"success":false,"data":{"force_update":true,"download":{"macos":"x"}}})"));
         },
         plain_base, "[kavo] version check failed: version api success=false", std::nullopt},
        {"data missing", [&](auto& s) { s.serve(version_path, json(200, "{}")); }, plain_base,
         "[kavo] version check failed: version api missing data", std::nullopt},
        {"data null", [&](auto& s) { s.serve(version_path, json(200, R"({"success":true,"data":null})")); },
         plain_base, "[kavo] version check failed: version api missing data", std::nullopt},
        {"macos absent",
         [&](auto& s) {
             // A download object without macos is skipped, not failed.
             s.serve(version_path, json(200, R"({"data":{"force_update":true,"download":{}}})"));
         },
         plain_base, "[kavo] force update skipped: no platform download url", std::nullopt},
        {"download null",
         [&](auto& s) {
             s.serve(version_path, json(200, R"({"data":{"force_update":true,"download":null}})"));
         },
         plain_base, "[kavo] force update skipped: no platform download url", std::nullopt},
        {"macos blank", [&](auto& s) { s.serve(version_path, json(200, forced(R"(" \n\u00a0\u3000")"))); },
         plain_base, "[kavo] force update skipped: no platform download url", std::nullopt},
        {"force_update missing", [&](auto& s) { s.serve(version_path, json(200, R"({"data":{}})")); },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"not JSON", [&](auto& s) { s.serve(version_path, json(200, "<html>")); }, plain_base,
         "[kavo] version check failed: error decoding response body", std::nullopt},
        {"characters after the JSON", [&](auto& s) { s.serve(version_path, json(200, "{} {}")); }, plain_base,
         "[kavo] version check failed: error decoding response body", std::nullopt},
        {"404", [&](auto& s) { s.serve(version_path, json(404, "{}").with_status(404, "Gone Fishing")); },
         plain_base, "[kavo] version check failed: version api http 404 Not Found", std::nullopt},
        {"204 empty", [&](auto& s) { s.serve(version_path, json(204, "")); }, plain_base,
         "[kavo] version check failed: error decoding response body", std::nullopt},
        {"final 3xx", [&](auto& s) { s.serve(version_path, json(300, "{}")); }, plain_base,
         "[kavo] version check failed: version api http 300 Multiple Choices", std::nullopt},
        {"unknown status", [&](auto& s) { s.serve(version_path, json(599, kNoUpdateAnswer)); }, plain_base,
         "[kavo] version check failed: version api http 599 <unknown status code>", std::nullopt},
        {"redirect followed",
         [&](auto& s) {
             // Only the redirect target serves an answer, so the stored defaults show that the 302
             // was followed, while the first request still used the version path.
             s.serve(version_path, Reply::redirect(302, "/moved"));
             s.serve("/moved", json(200, forced(R"("https://dl.example.test/app.dmg")")));
         },
         plain_base, "", defaults},
        {"never answers", [&](auto& s) { s.serve(version_path, Reply::silent()); }, plain_base,
         "[kavo] version check failed: error sending request for url ({url})", std::nullopt},
        {"body trickles past the limit",
         [&](auto& s) { s.serve(version_path, json(200, std::string(40, ' ') + "{}").with_pieces(1, 50ms)); },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"chunked answer", [&](auto& s) { s.serve(version_path, chunked_forced_answer()); }, plain_base, "",
         defaults},
        {"chunked answer cut at a chunk boundary",
         [&](auto& s) {
             // The answer is complete after the first chunk, but the transfer is cut there, so the
             // whole chunked body must arrive before anything is decoded.
             s.serve(version_path, chunked_forced_answer().with_cut_after(kForcedAnswer.size()));
         },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"chunked answer without its last chunk",
         [&](auto& s) {
             // All four chunks arrive but the closing chunk does not, which still fails.
             s.serve(version_path, chunked_forced_answer().with_cut_after(4 * kForcedAnswer.size()));
         },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"answer as long as the bound",
         [&](auto& s) { s.serve(version_path, padded_forced_answer(kMaxVersionAnswerBytes)); }, plain_base,
         "", defaults},
        {"answer past the bound, with a Content-Length",
         [&](auto& s) { s.serve(version_path, padded_forced_answer(kMaxVersionAnswerBytes + 1)); },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"answer past the bound, chunked",
         [&](auto& s) {
             // One byte past kMaxVersionAnswerBytes is rejected whether the length is announced,
             // sent in chunks or ended by closing the connection; exactly the bound is accepted.
             s.serve(version_path,
                     padded_forced_answer(kMaxVersionAnswerBytes + 1).with_framing(Reply::Framing::chunked));
         },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"answer past the bound, ended by closing",
         [&](auto& s) {
             s.serve(
                 version_path,
                 padded_forced_answer(kMaxVersionAnswerBytes + 1).with_framing(Reply::Framing::until_close));
         },
         plain_base, "[kavo] version check failed: error decoding response body", std::nullopt},
        {"path, query, fragment and port of the base are replaced",
         [&](auto& s) { s.serve(version_path, json(200, kNoUpdateAnswer)); },
         [](const std::string& origin) { return origin + "/a/b/c?from=client&x=1#frag"; }, "", std::nullopt},
        {"user information as Basic authorization, hidden in the line",
         [&](auto& s) { s.serve(version_path, json(500, "")); },
         [](const std::string& origin) { return "http://user:secret@" + origin.substr(7) + "/"; },
         "[kavo] version check failed: version api http 500 Internal Server Error", std::nullopt},
        {"opaque path: builder error, nothing sent", [](auto&) {},
         [](const std::string&) { return std::string("mailto:someone@example.test"); },
         "[kavo] version check failed: builder error for url "
         "(mailto:%2Fapi/client/version?version=0.2.0&platform=macos)",
         std::nullopt},
        {"other scheme: builder error, nothing sent", [](auto&) {},
         [](const std::string& origin) { return "ftp://" + origin.substr(7) + "/"; },
         "[kavo] version check failed: builder error for url ({url})", std::nullopt},
    };

    // Each scenario gets a fresh server, stderr capture and client.
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        test_support::LoopbackHttpServer server;
        scenario.serve(server);
        auto base = support::url::Url::parse(scenario.base(server.origin()));
        ASSERT_TRUE(base.has_value());
        // url_text replaces "{url}" in expected lines and has no credentials, so the user info of
        // the Basic scenario never shows in a line.
        std::string url_text = support::url::Url::parse(version_url(*base))->without_credentials();

        StderrCapture errors;
        ClientHarness client;
        client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
            ASSERT_TRUE(client.wait_for_version_request(b));
            // Lines written before this point, such as those from the client's own startup check,
            // are left out of the comparison.
            std::size_t lines_before = errors.kavo_lines().size();
            // The check runs on this thread; run_pending then runs the window opening it posted.
            check_version(handle, *base, kShortLimit);
            b.run_pending();

            auto lines = errors.kavo_lines();
            std::vector<std::string> written(lines.begin() + lines_before, lines.end());
            if (scenario.expected_line.empty()) {
                EXPECT_TRUE(written.empty()) << written.front();
            } else {
                std::string expected = scenario.expected_line;
                // Five characters, the length of "{url}", are replaced.
                if (auto at = expected.find("{url}"); at != std::string::npos)
                    expected.replace(at, 5, url_text);
                EXPECT_EQ(written, std::vector<std::string>{expected});
            }

            std::optional<PendingUpdate> stored;
            {
                // The slot's value is copied under the lock, and the lock is released at the end
                // of the block before any assertion.
                auto slot = handle.state<AppState>().pending_update.lock();
                stored = *slot;
            }
            ASSERT_EQ(stored.has_value(), scenario.stored.has_value());
            if (stored) {
                EXPECT_EQ(stored->title, scenario.stored->title);
                EXPECT_EQ(stored->content, scenario.stored->content);
                EXPECT_EQ(stored->button_title, scenario.stored->button_title);
                EXPECT_EQ(stored->download_url, scenario.stored->download_url);
            }
            // An offer opens the update window (posted from the check, run at once on this thread).
            EXPECT_EQ(b.window("update") != nullptr, scenario.stored.has_value());
        });

        auto requests = server.requests();
        // For the "nothing sent" scenarios, the URL builder rejects the base before any
        // connection, so the server must see no request and the header checks are skipped.
        if (std::string(scenario.name).find("nothing sent") != std::string::npos) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].target, kQuery);
        EXPECT_EQ(requests[0].header("User-Agent"), client_user_agent());
        EXPECT_EQ(requests[0].header("Accept"), "*/*");
        // The request announces no compressed encodings.
        EXPECT_FALSE(requests[0].header("Accept-Encoding").has_value());
        // Only the Basic scenario carries user info, which must arrive as this Authorization
        // header.
        if (std::string(scenario.name).find("Basic") != std::string::npos) {
            EXPECT_EQ(requests[0].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
        }
    }
}

// The TLS server's self-signed certificate is refused, giving a send error that names the full
// version URL. The line is searched for among all lines, since the client's startup check may
// write others.
TEST(VersionCheck, SelfSignedCertificateIsRefused) {
    test_support::SelfSignedTlsServer tls;
    StderrCapture errors;
    ClientHarness client;
    client.run([&](shell::HeadlessBackend& b, const shell::ClientHandle& handle) {
        ASSERT_TRUE(client.wait_for_version_request(b));
        auto base = support::url::Url::parse(tls.url("/"));
        ASSERT_TRUE(base.has_value());
        check_version(handle, *base, 5s);
    });
    std::string expected = "[kavo] version check failed: error sending request for url (" +
                           tls.url("/api/client/version?version=0.2.0&platform=macos") + ")";
    auto lines = errors.kavo_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << errors.text();
}

}  // namespace
}  // namespace client_kavo_lib
