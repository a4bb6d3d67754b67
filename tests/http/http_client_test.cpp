// The HTTP client against a real HTTP/1.1 server on 127.0.0.1 (and a self-signed https one).
#include "support/http/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/common/loopback_http_server.h"
#include "tests/common/process_memory.h"
#include "tests/common/self_signed_tls_server.h"

namespace support::http {
namespace {

using namespace std::chrono_literals;
using test_support::LoopbackHttpServer;
using test_support::Reply;
using Clock = std::chrono::steady_clock;

// Loopback requests must not be sent to a proxy from the test machine's environment.
void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
        ::unsetenv(name);
    }
}

Client make_client(std::chrono::milliseconds timeout = 10s, std::string user_agent = "KavoTest/1.0",
                   std::optional<uint64_t> max_body_size = std::nullopt) {
    auto client = Client::build({timeout, std::move(user_agent), max_body_size});
    if (!client) ADD_FAILURE() << client.error();
    return std::move(client).value();
}

std::string text_of(const Result<std::string>& r) { return r ? "ok: " + *r : "error: " + r.error(); }

// Reads the body with read_chunk until its end or an error; the error text when there is one.
Result<std::string> read_in_chunks(Response& response, std::size_t buffer_size = 4096) {
    std::vector<std::byte> buffer(buffer_size);
    std::string body;
    for (;;) {
        auto n = response.read_chunk(buffer);
        if (!n) return support::fail(n.error());
        if (*n == 0) return body;
        EXPECT_LE(*n, buffer.size());
        body.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
}

std::string base64(std::string_view in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (in.size() - i == 1) {
        unsigned v = (unsigned char)in[i] << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (in.size() - i == 2) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

class HttpClientTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { clear_proxy_environment(); }
    LoopbackHttpServer server;
};

// ---- What goes on the wire

TEST_F(HttpClientTest, SendsAPlainGetWithUserAgentAndAcceptOnly) {
    server.serve("/path", Reply::text(200, "hello"));
    auto client = make_client(10s, "Mozilla/5.0 (X) KavoTest/0.2.0");
    auto response = client.get(server.url("/path?q=1&r=%20#fragment"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->content_length(), 5u);
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: hello");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/path?q=1&r=%20");  // the fragment stays at home
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 (X) KavoTest/0.2.0");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header_count("Accept"), 1u);
    EXPECT_EQ(request.header_count("Accept-Encoding"), 0u);
    EXPECT_EQ(request.header_count("Authorization"), 0u);
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(request.body, "");
}

TEST_F(HttpClientTest, SendsNoUserAgentWhenNoneIsGiven) {
    server.serve("/", Reply::text(200, ""));
    auto client = make_client(10s, "");
    ASSERT_TRUE(client.get(server.url("/")));
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    EXPECT_EQ(server.requests()[0].header_count("User-Agent"), 0u);
}

TEST_F(HttpClientTest, DoesNotDecodeCompressedBodies) {
    // A server that compresses anyway: the bytes arrive as sent.
    const std::string gzip_magic("\x1f\x8b\x08\x00", 4);
    server.serve("/z",
                 Reply::text(200, gzip_magic, "application/gzip").with_header("Content-Encoding", "gzip"));
    auto client = make_client();
    auto response = client.get(server.url("/z"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: " + gzip_magic);
}

struct CredentialCase {
    const char* name;
    const char* user_info;  // written between "//" and the host, with its '@'
    std::optional<std::string> authorization;
};

class Credentials : public HttpClientTest, public testing::WithParamInterface<CredentialCase> {};

TEST_P(Credentials, GoOutAsBasicAuthorizationNeverInTheRequestLine) {
    server.serve("/secret", Reply::text(200, "ok"));
    auto client = make_client();
    const std::string url = "http://" + std::string(GetParam().user_info) +
                            "127.0.0.1:" + std::to_string(server.port()) + "/secret";
    auto response = client.get(url);
    ASSERT_TRUE(response) << response.error();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/secret");
    EXPECT_EQ(requests[0].header("Authorization"), GetParam().authorization);
    EXPECT_LE(requests[0].header_count("Authorization"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    UserInfo, Credentials,
    testing::Values(
        CredentialCase{"user_and_password", "user:pass@", "Basic " + base64("user:pass")},
        CredentialCase{"percent_decoded", "us%40er:p%3Ass%20w@", "Basic " + base64("us@er:p:ss w")},
        CredentialCase{"utf8", "%C3%BCser:%E5%AF%86@", "Basic " + base64("\xC3\xBCser:\xE5\xAF\x86")},
        CredentialCase{"user_only", "user@", "Basic " + base64("user:")},
        CredentialCase{"password_only", ":pass@", "Basic " + base64(":pass")},
        CredentialCase{"none", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refused before anything is sent

struct RefusedCase {
    const char* name;
    std::string url;       // "PORT" stands for the server's port
    std::string expected;  // the error text; "PORT" likewise
};

class Refused : public HttpClientTest, public testing::WithParamInterface<RefusedCase> {
  protected:
    std::string with_port(std::string text) {
        for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT")) {
            text.replace(at, 4, std::to_string(server.port()));
        }
        return text;
    }
};

TEST_P(Refused, WithABuilderErrorAndNothingSent) {
    server.serve("/x", Reply::text(200, "must not be reached"));
    auto client = make_client();
    auto response = client.get(with_port(GetParam().url));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), with_port(GetParam().expected));
    std::this_thread::sleep_for(50ms);  // a request, had one been sent, would have arrived by now
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_EQ(server.request_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Refused,
    testing::Values(
        RefusedCase{"ftp", "ftp://127.0.0.1:PORT/x", "builder error for url (ftp://127.0.0.1:PORT/x)"},
        RefusedCase{"ws_with_credentials", "ws://user:pw@127.0.0.1:PORT/x",
                    "builder error for url (ws://127.0.0.1:PORT/x)"},
        RefusedCase{"non_special_with_host", "web+demo://127.0.0.1:PORT/x",
                    "builder error for url (web+demo://127.0.0.1:PORT/x)"},
        RefusedCase{"mailto_opaque_path", "mailto:%2Fapi/client/version?version=0.2.0&platform=macos",
                    "builder error for url (mailto:%2Fapi/client/version?version=0.2.0&platform=macos)"},
        RefusedCase{"about_blank", "about:blank", "builder error for url (about:blank)"},
        RefusedCase{"file", "file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
        RefusedCase{"data", "data:text/plain,x", "builder error for url (data:text/plain,x)"},
        RefusedCase{"not_a_url", "not a url", "builder error"},
        RefusedCase{"relative", "/x", "builder error"},
        RefusedCase{"bad_port", "http://127.0.0.1:99999/x", "builder error"},
        RefusedCase{"empty", "", "builder error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientBuild, RefusesAUserAgentThatCannotBeAHeader) {
    for (const char* agent : {"a\r\nX-Injected: 1", "a\nb", "a\rb", "a\x01", "a\x7f"}) {
        auto client = Client::build({10s, agent, std::nullopt});
        ASSERT_FALSE(client) << agent;
        EXPECT_EQ(client.error(), "builder error");
    }
    EXPECT_TRUE(Client::build({10s, "tab\tis fine/1.0", std::nullopt}));
}

// ---- The wait for the head

TEST_F(HttpClientTest, AServerThatNeverAnswersFailsTheSendWithTheUrlWithoutUserInfo) {
    server.serve("/silent", Reply::silent());
    auto client = make_client(300ms);
    const auto started = Clock::now();
    auto response =
        client.get("HTTP://User:Pw@127.0.0.1:" + std::to_string(server.port()) + "/a/../silent?x#f");
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (http://127.0.0.1:" +
                                    std::to_string(server.port()) + "/silent?x#f)");
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/silent?x");
}

TEST_F(HttpClientTest, AHeadLaterThanTheTimeoutFailsTheSend) {
    server.serve("/late", Reply::text(200, "late").with_head_delay(2s));
    auto client = make_client(300ms);
    auto response = client.get(server.url("/late"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (" + server.url("/late") + ")");
}

TEST_F(HttpClientTest, ARefusedConnectionFailsTheSend) {
    std::string url;
    {
        LoopbackHttpServer gone;
        url = gone.url("/x");
    }  // its port is closed now
    auto client = make_client(5s);
    auto response = client.get(url);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (" + url + ")");
}

TEST_F(HttpClientTest, TheTimeoutBoundsEachWaitNotTheWholeDownload) {
    // Head after 200 ms, then ten pieces 200 ms apart: two seconds in all, each wait well under 700 ms.
    server.serve("/steady", Reply::text(200, "0123456789").with_head_delay(200ms).with_pieces(1, 200ms));
    auto client = make_client(700ms);
    auto response = client.get(server.url("/steady"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(read_in_chunks(*response)), "ok: 0123456789");
}

TEST_F(HttpClientTest, RequestsFromSeveralThreadsRunAtOnce) {
    server.serve("/slow", Reply::text(200, "slow").with_head_delay(2s));
    auto client = make_client(10s);
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    const auto started = Clock::now();
    for (auto& result : results) {
        threads.emplace_back([&] {
            auto response = client.get(server.url("/slow"));
            result = response ? text_of(response->read_all(5s)) : response.error();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, "ok: slow");
    EXPECT_LT(Clock::now() - started, 6s);  // one after another would take eight
}

// ---- Status codes pass through

struct StatusCase {
    const char* name;
    Reply reply;
    uint16_t status;
    std::optional<uint64_t> length;
    std::string body;
};

class Statuses : public HttpClientTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(Statuses, ReachTheCallerWithTheirBody) {
    server.serve("/s", GetParam().reply);
    auto client = make_client();
    auto response = client.get(server.url("/s"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), GetParam().status);
    EXPECT_EQ(response->content_length(), GetParam().length);
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: " + GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Statuses,
    testing::Values(StatusCase{"not_found", Reply::text(404, "nothing here"), 404, 12, "nothing here"},
                    StatusCase{"no_content", Reply::text(204, ""), 204, 0, ""},
                    StatusCase{"server_error", Reply::text(500, "oops").with_status(500, "Whatever"), 500, 4,
                               "oops"},
                    StatusCase{"unregistered", Reply::text(299, "odd"), 299, 3, "odd"},
                    StatusCase{"redirect_without_location", Reply::text(302, "stay"), 302, 4, "stay"},
                    StatusCase{"empty_location", Reply::redirect(302, ""), 302, 0, ""},
                    StatusCase{"multiple_choices", Reply::text(300, "pick"), 300, 4, "pick"},
                    StatusCase{"after_interim_answers",
                               Reply::text(404, "gone").with_interim(100).with_interim(103), 404, 4, "gone"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Redirects

TEST_F(HttpClientTest, FollowsRedirectsToTheFinalAnswer) {
    server.serve("/start", Reply::redirect(302, "/middle?from=start"));
    server.serve("/middle", Reply::redirect(301, server.url("/next")));
    server.serve("/next", Reply::redirect(307, "final"));
    server.serve("/final", Reply::redirect(308, "/done").with_header("X", "y"));
    server.serve("/done", Reply::text(200, "arrived"));
    auto client = make_client();
    auto response = client.get(server.url("/start"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->content_length(), 7u);
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: arrived");
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("User-Agent"), "KavoTest/1.0");
        targets.push_back(request.target);
    }
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/start", "/middle?from=start", "/next", "/final", "/done"}));
}

class RedirectChain : public HttpClientTest {
  protected:
    // /hop/N redirects to /hop/N+1 until /hop/<length>, which answers 200.
    void serve_chain(int length) {
        for (int i = 0; i < length; ++i) {
            server.serve("/hop/" + std::to_string(i), Reply::redirect(302, "/hop/" + std::to_string(i + 1)));
        }
        server.serve("/hop/" + std::to_string(length), Reply::text(200, "end"));
    }
};

TEST_F(RedirectChain, TenRedirectsAreFollowed) {
    serve_chain(10);
    auto client = make_client();
    auto response = client.get(server.url("/hop/0"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: end");
    EXPECT_EQ(server.request_count(), 11u);
}

TEST_F(RedirectChain, TheEleventhRedirectFailsWithTheRequestUrl) {
    serve_chain(11);
    auto client = make_client();
    auto response = client.get("http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/hop/0");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error following redirect for url (" + server.url("/hop/0") + ")");
    EXPECT_EQ(server.request_count(), 11u);
}

TEST_F(HttpClientTest, ARedirectToAnotherSchemeIsNotFollowed) {
    server.serve("/away", Reply::redirect(302, "ftp://127.0.0.1:1/file"));
    auto client = make_client();
    auto response = client.get(server.url("/away"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error following redirect for url (" + server.url("/away") + ")");
}

TEST_F(HttpClientTest, ARedirectToADeadServerFailsTheSend) {
    std::string dead;
    {
        LoopbackHttpServer gone;
        dead = gone.url("/x");
    }
    server.serve("/away", Reply::redirect(302, dead));
    auto client = make_client(5s);
    auto response = client.get(server.url("/away"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (" + server.url("/away") + ")");
}

TEST_F(HttpClientTest, TheTimeoutCoversTheRedirectsAndNamesTheRequestedUrl) {
    server.serve("/away", Reply::redirect(302, "/silent"));
    server.serve("/silent", Reply::silent());
    auto client = make_client(300ms);
    auto response = client.get(server.url("/away"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (" + server.url("/away") + ")");
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(HttpClientTest, CredentialsFollowRedirectsOnTheSameOriginOnly) {
    LoopbackHttpServer other;
    other.serve("/elsewhere", Reply::text(200, "other"));
    server.serve("/start", Reply::redirect(302, "/again"));
    server.serve("/again", Reply::redirect(302, other.url("/elsewhere")));
    auto client = make_client();
    auto response = client.get("http://user:pass@127.0.0.1:" + std::to_string(server.port()) + "/start");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: other");

    const std::string basic = "Basic " + base64("user:pass");
    auto here = server.requests();
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(here[0].header("Authorization"), basic);
    EXPECT_EQ(here[1].header("Authorization"), basic);
    auto there = other.requests();
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].header_count("Authorization"), 0u);
}

// ---- Reading the body

TEST_F(HttpClientTest, ReadAllFailsWhenTheBodyTricklesPastItsLimit) {
    server.serve("/trickle", Reply::text(200, std::string(40, 'x')).with_pieces(1, 50ms));
    auto client = make_client(5s);
    auto response = client.get(server.url("/trickle"));
    ASSERT_TRUE(response) << response.error();
    const auto started = Clock::now();
    EXPECT_EQ(text_of(response->read_all(300ms)), "error: error decoding response body");
    EXPECT_LT(Clock::now() - started, 1500ms);
}

TEST_F(HttpClientTest, ReadAllFailsWhenOneWaitOutlastsTheTimeout) {
    server.serve("/stall", Reply::text(200, "abcdef").with_pieces(3, 10s));
    auto client = make_client(300ms);
    auto response = client.get(server.url("/stall"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(60s)), "error: error decoding response body");
}

TEST_F(HttpClientTest, EachChunkReadWaitsAtMostTheTimeout) {
    server.serve("/stall", Reply::text(200, "abcdef").with_pieces(3, 10s));
    auto client = make_client(300ms);
    auto response = client.get(server.url("/stall"));
    ASSERT_TRUE(response) << response.error();
    std::vector<std::byte> buffer(64);
    auto first = response->read_chunk(buffer);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(*first, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 3), "abc");

    const auto started = Clock::now();
    auto second = response->read_chunk(buffer);
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "error decoding response body");  // no URL for body errors
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
    auto third = response->read_chunk(buffer);  // a failed body stays failed
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "error decoding response body");
}

struct BodyCase {
    const char* name;
    Reply reply;
    std::optional<uint64_t> length;
    std::optional<std::string> body;  // none: reading fails with "error decoding response body"
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class Bodies : public HttpClientTest, public testing::WithParamInterface<BodyCase> {};

std::string digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char('0' + i % 10);
    return s;
}

TEST_P(Bodies, EndOnlyWhereTheirFramingSays) {
    const auto expected = GetParam().body ? "ok: " + *GetParam().body : "error: error decoding response body";
    server.serve("/b", GetParam().reply);
    auto client = make_client(1s);

    auto whole = client.get(server.url("/b"));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->content_length(), GetParam().length);
    EXPECT_EQ(text_of(whole->read_all(10s)), expected);

    auto chunked = client.get(server.url("/b"));
    ASSERT_TRUE(chunked) << chunked.error();
    EXPECT_EQ(text_of(read_in_chunks(*chunked, 7)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, Bodies,
    testing::Values(
        BodyCase{"content_length", Reply::text(200, digits(1000)).with_pieces(100), 1000, digits(1000)},
        BodyCase{"empty", Reply::text(200, ""), 0, ""},
        BodyCase{"chunked",
                 Reply::text(200, digits(1000)).with_framing(Reply::Framing::chunked).with_pieces(33),
                 std::nullopt, digits(1000)},
        BodyCase{"chunked_empty", Reply::text(200, "").with_framing(Reply::Framing::chunked), std::nullopt,
                 ""},
        BodyCase{"until_close", Reply::text(200, digits(500)).with_framing(Reply::Framing::until_close),
                 std::nullopt, digits(500)},
        BodyCase{"length_announced_longer",
                 Reply::text(200, digits(10)).with_announced_length(100).with_close(), 100, std::nullopt},
        BodyCase{"cut_after_length", Reply::text(200, digits(1000)).with_pieces(100).with_cut_after(400),
                 1000, std::nullopt},
        BodyCase{"cut_at_start", Reply::text(200, digits(1000)).with_cut_after(0), 1000, std::nullopt},
        BodyCase{"chunked_cut_inside_a_chunk",
                 Reply::text(200, digits(1000))
                     .with_framing(Reply::Framing::chunked)
                     .with_pieces(100)
                     .with_cut_after(450),
                 std::nullopt, std::nullopt},
        // Closed where the next chunk's size line would begin: after a whole chunk, and instead of the
        // last (zero-size) chunk.
        BodyCase{"chunked_cut_at_a_chunk_boundary",
                 Reply::text(200, digits(1000))
                     .with_framing(Reply::Framing::chunked)
                     .with_pieces(100)
                     .with_cut_after(300),
                 std::nullopt, std::nullopt},
        BodyCase{"chunked_without_last_chunk",
                 Reply::text(200, digits(1000)).with_framing(Reply::Framing::chunked).with_cut_after(1000),
                 std::nullopt, std::nullopt},
        // Announced longer and left open: the wait for the rest ends with the read timeout.
        BodyCase{"length_announced_longer_kept_open", Reply::text(200, "abc").with_announced_length(5), 5,
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, AWholeChunkedBodyLeavesItsConnectionForTheNextRequest) {
    // Telling a whole chunked body from a cut one takes nothing from the connection: it serves on.
    server.serve("/c", Reply::text(200, digits(1000)).with_framing(Reply::Framing::chunked).with_pieces(300));
    server.serve("/l", Reply::text(200, "after"));
    auto client = make_client();
    for (const char* path : {"/c", "/c", "/l"}) {
        auto response = client.get(server.url(path));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(text_of(response->read_all(5s)),
                  std::string(path) == "/c" ? "ok: " + digits(1000) : "ok: after");
    }
    EXPECT_EQ(server.connection_count(), 1u);
}

// ---- A bound on the body

constexpr uint64_t kBound = 1000;

struct BoundCase {
    const char* name;
    Reply reply;
    bool within;  // read whole; else reading fails with "error decoding response body"
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class BoundedBodies : public HttpClientTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(BoundedBodies, AreReadUpToTheBoundAndNoFurther) {
    const Reply& reply = GetParam().reply;
    server.serve("/b", reply);
    auto client = make_client(1s, "KavoTest/1.0", kBound);

    auto whole = client.get(server.url("/b"));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(text_of(whole->read_all(10s)),
              GetParam().within ? "ok: " + reply.body : "error: error decoding response body");

    // Read in small parts, a body past the bound gives no byte beyond it before it fails.
    auto in_parts = client.get(server.url("/b"));
    ASSERT_TRUE(in_parts) << in_parts.error();
    std::vector<std::byte> buffer(7);
    uint64_t received = 0;
    Result<std::size_t> read = std::size_t{0};
    while ((read = in_parts->read_chunk(buffer)) && *read > 0) received += *read;
    if (GetParam().within) {
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(received, reply.body.size());
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "error decoding response body");
        EXPECT_LE(received, kBound);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Framings, BoundedBodies,
    testing::Values(
        BoundCase{"content_length_at_the_bound", Reply::text(200, digits(kBound)).with_pieces(100), true},
        BoundCase{"content_length_past_the_bound", Reply::text(200, digits(kBound + 1)).with_pieces(100),
                  false},
        BoundCase{"chunked_at_the_bound",
                  Reply::text(200, digits(kBound)).with_framing(Reply::Framing::chunked).with_pieces(100),
                  true},
        BoundCase{"chunked_past_the_bound",
                  Reply::text(200, digits(kBound + 1)).with_framing(Reply::Framing::chunked).with_pieces(100),
                  false},
        BoundCase{"until_close_at_the_bound",
                  Reply::text(200, digits(kBound)).with_framing(Reply::Framing::until_close).with_pieces(100),
                  true},
        BoundCase{
            "until_close_past_the_bound",
            Reply::text(200, digits(kBound + 1)).with_framing(Reply::Framing::until_close).with_pieces(100),
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, AnAnswerAnnouncedPastTheBoundStillGivesItsStatus) {
    server.serve("/gone", Reply::generated(3ull << 30).with_status(404));
    auto client = make_client(10s, "KavoTest/1.0", kBound);
    auto response = client.get(server.url("/gone"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), 404);
    EXPECT_EQ(text_of(response->read_all(5s)), "error: error decoding response body");
}

using test_support::peak_resident_kib;
using test_support::reset_peak_resident;
using test_support::resident_kib;

TEST_F(HttpClientTest, StreamsALargeBodyInBoundedMemory) {
    const uint64_t size = 192ull << 20;
    server.serve("/big", Reply::generated(size));
    auto client = make_client();
    auto response = client.get(server.url("/big"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->content_length(), size);

    // A reader that starts late: a client that buffered without bound would take in the whole body now.
    const long before = resident_kib();
    std::this_thread::sleep_for(1s);
    const long after_pause = resident_kib();

    std::vector<std::byte> buffer(65536), expected(65536);
    uint64_t offset = 0;
    bool same = true;
    for (;;) {
        auto n = response->read_chunk(buffer);
        ASSERT_TRUE(n) << n.error() << " at " << offset;
        if (*n == 0) break;
        LoopbackHttpServer::generated_bytes(offset, std::span(expected).first(*n));
        same = same && std::memcmp(buffer.data(), expected.data(), *n) == 0;
        offset += *n;
    }
    const long after_read = resident_kib();
    EXPECT_EQ(offset, size);
    EXPECT_TRUE(same) << "the body differs from what was sent";
    EXPECT_LT(after_pause - before, 32 * 1024) << "KiB held while the reader waited";
    EXPECT_LT(after_read - before, 32 * 1024) << "KiB held after reading";
}

TEST_F(HttpClientTest, ABoundedClientHoldsNoMoreThanItsBoundWhateverTheServerSends) {
    constexpr uint64_t kMiB = 1 << 20;
    {
        // What a first transfer sets up once (libsoup's and GIO's types and modules) is not the body's.
        server.serve("/small", Reply::text(200, "warm"));
        auto client = make_client(10s, "KavoTest/1.0", kMiB);
        auto response = client.get(server.url("/small"));
        ASSERT_TRUE(response) << response.error();
        ASSERT_TRUE(response->read_all(5s));
    }
    for (auto framing :
         {Reply::Framing::content_length, Reply::Framing::chunked, Reply::Framing::until_close}) {
        SCOPED_TRACE(static_cast<int>(framing));
        server.serve("/huge", Reply::generated(3ull << 30).with_framing(framing));
        auto client = make_client(10s, "KavoTest/1.0", kMiB);
        ASSERT_TRUE(reset_peak_resident());
        const long before = peak_resident_kib();
        auto response = client.get(server.url("/huge"));
        ASSERT_TRUE(response) << response.error();
        // A reader that starts late: a transfer that read on past the bound would fill its buffer meanwhile.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(text_of(response->read_all(60s)), "error: error decoding response body");
        // About 2 MiB here (the bound and a new client's worker thread); a transfer that filled its 8 MiB
        // buffer, or a reader that took in the body, goes far past this.
        EXPECT_LT(peak_resident_kib() - before, 6 * 1024) << "KiB at the peak";
    }
}

TEST_F(HttpClientTest, AResponseThatOutlivesItsClientFailsItsReads) {
    server.serve("/slow", Reply::text(200, "abcdef").with_pieces(3, 10s));
    std::optional<Response> response;
    {
        auto client = make_client();
        auto got = client.get(server.url("/slow"));
        ASSERT_TRUE(got) << got.error();
        response.emplace(std::move(got).value());
    }
    auto body = response->read_all(5s);
    // The first piece may have arrived before the client ended; the body can never complete.
    EXPECT_EQ(text_of(body), "error: error decoding response body");
}

TEST_F(HttpClientTest, DroppingAResponseEndsItsTransfer) {
    server.serve("/endless", Reply::generated(1ull << 40));
    auto client = make_client();
    {
        auto response = client.get(server.url("/endless"));
        ASSERT_TRUE(response) << response.error();
        std::vector<std::byte> buffer(1024);
        ASSERT_TRUE(response->read_chunk(buffer));
    }
    // The client is still usable, and the abandoned transfer holds nothing up.
    server.serve("/next", Reply::text(200, "next"));
    auto next = client.get(server.url("/next"));
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(text_of(next->read_all(5s)), "ok: next");
}

// ---- TLS and proxies

TEST(HttpClientTls, RefusesACertificateNoTrustedAuthoritySigned) {
    clear_proxy_environment();
    test_support::SelfSignedTlsServer tls;
    auto client = make_client(10s);
    auto response = client.get(tls.url("/installer.dmg"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (https://127.0.0.1:" +
                                    std::to_string(tls.port()) + "/installer.dmg)");
}

class ProxyEnvironment : public HttpClientTest {
  protected:
    void TearDown() override { clear_proxy_environment(); }
};

TEST_F(ProxyEnvironment, HttpRequestsGoThroughTheProxyNamedByTheEnvironment) {
    // The loopback server plays the proxy: it receives the absolute URL in the request line.
    server.serve("http://service.invalid/api", Reply::text(200, "via proxy"));
    ::setenv("http_proxy", server.origin().c_str(), 1);
    auto client = make_client();
    auto response = client.get("http://service.invalid/api");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: via proxy");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, "http://service.invalid/api");
}

TEST_F(ProxyEnvironment, AllProxyServesWhenNoProxyIsNamedForTheScheme) {
    server.serve("http://service.invalid/any", Reply::text(200, "via all_proxy"));
    ::setenv("ALL_PROXY", server.origin().c_str(), 1);
    auto client = make_client();
    auto response = client.get("http://service.invalid/any");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: via all_proxy");
}

TEST_F(ProxyEnvironment, NoProxyLeavesTheNamedHostsDirect) {
    LoopbackHttpServer proxy;
    server.serve("/direct", Reply::text(200, "direct"));
    ::setenv("http_proxy", proxy.origin().c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    auto client = make_client();
    auto response = client.get(server.url("/direct"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->read_all(5s)), "ok: direct");
    EXPECT_EQ(proxy.request_count(), 0u);
}

}  // namespace
}  // namespace support::http
