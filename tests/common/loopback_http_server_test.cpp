// The test server's wire behaviour, checked with a raw socket client so that no HTTP library hides a fault.
#include "tests/common/loopback_http_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/self_signed_tls_server.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Sends `data` on a new connection, ends the sending side (unless told not to) and returns everything read
// until the server closes.
std::string exchange(std::uint16_t port, const std::string& data, bool half_close = true) {
    // A plain blocking socket, so the test sees exactly the bytes the server writes, in order.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
    // Half-closing lets the server's next read see the end, so a kept-alive connection closes
    // after the last reply and the recv loop ends; without it the loop ends only when the server
    // closes on its own.
    if (half_close) ::shutdown(fd, SHUT_WR);
    std::string received;
    char buffer[65536];
    ssize_t n;
    // Reads until recv returns 0 (server closed) or fails.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return received;
}

// Everything after the first blank line; meaningful only for a response with no interim heads.
std::string body_of(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

TEST(LoopbackHttpServer, RecordsRequestsAndKeepsTheConnectionAlive) {
    LoopbackHttpServer server;
    server.serve("/a", Reply::text(200, "first"));
    server.serve("/b", Reply::text(201, "second!"));
    // Both requests go in one send, so the server must keep the POST's bytes in pending after
    // parsing the GET.
    std::string response = exchange(server.port(),
                                    "GET /a?x=1 HTTP/1.1\r\nHost: h\r\nX-Test:  padded \r\n\r\n"
                                    "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody");

    // Both replies come back in order on one connection, which stays open between them because
    // neither reply closes.
    EXPECT_EQ(response,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\nfirst"
              "HTTP/1.1 201 Created\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
              "7\r\n\r\nsecond!");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a?x=1");
    EXPECT_EQ(requests[0].path(), "/a");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    // The lookup ignores case, and the spaces around "padded" were trimmed.
    EXPECT_EQ(requests[0].header("x-test"), "padded");
    EXPECT_EQ(requests[0].header_count("HOST"), 1u);
    EXPECT_EQ(requests[0].header("Missing"), std::nullopt);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "body");
    // Both requests carry the same connection number, and only one connection was accepted.
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_EQ(server.connection_count(), 1u);
}

TEST(LoopbackHttpServer, AnswersUnknownPathsWith404AndRunsHandlers) {
    LoopbackHttpServer server;
    server.handle("/echo", [](const RecordedRequest& request) {
        return Reply::text(200, request.header("User-Agent").value_or("none"));
    });
    // The first 22 characters are exactly the status line "HTTP/1.1 404 Not Found".
    EXPECT_EQ(exchange(server.port(), "GET /nothing HTTP/1.1\r\n\r\n").substr(0, 22),
              "HTTP/1.1 404 Not Found");
    // The query is stripped before the handler lookup, so "/echo?q" reaches the "/echo" handler.
    EXPECT_EQ(body_of(exchange(server.port(), "GET /echo?q HTTP/1.1\r\nUser-Agent: probe/1\r\n\r\n")),
              "probe/1");
}

struct FramingCase {
    const char* name;
    Reply reply;
    std::string expected;  // the whole response
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, PutsExactlyTheseBytesOnTheWire) {
    LoopbackHttpServer server;
    server.serve("/x", GetParam().reply);
    std::string response = exchange(server.port(), "GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response, GetParam().expected);
}

// A Reply with only a body, so each case shows just what its with_ calls add; the expected bytes
// show the default status 200 and Content-Length framing.
Reply plain(std::string text) {
    Reply reply;
    reply.body = std::move(text);
    return reply;
}

// chunked: 10 bytes in pieces of 4 give chunks of 4, 4 and 2, then the zero chunk. chunked_cut:
// the cut at 6 ends inside the second chunk after "ef", with no CRLF or zero chunk. length_cut:
// Content-Length still says 10 though only 5 bytes go out. announced_longer keeps its connection,
// which ends only through the client's half-close.
INSTANTIATE_TEST_SUITE_P(
    Replies, Framing,
    testing::Values(
        FramingCase{"chunked", plain("abcdefghij").with_framing(Reply::Framing::chunked).with_pieces(4),
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n4\r\nabcd\r\n4\r\nefgh\r\n2\r\nij\r\n0\r\n\r\n"},
        FramingCase{
            "chunked_cut",
            plain("abcdefghij").with_framing(Reply::Framing::chunked).with_pieces(4).with_cut_after(6),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nabcd\r\n4\r\nef"},
        FramingCase{
            "chunked_cut_before_last_chunk",
            plain("abcd").with_framing(Reply::Framing::chunked).with_cut_after(4),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n4\r\nabcd\r\n"},
        FramingCase{"length_cut", plain("abcdefghij").with_pieces(3).with_cut_after(5),
                    "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabcde"},
        FramingCase{"announced_longer", plain("abc").with_announced_length(9),
                    "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"},
        FramingCase{"until_close", plain("abc").with_framing(Reply::Framing::until_close),
                    "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc"},
        FramingCase{"closing", plain("abc").with_close().with_header("X-A", "b"),
                    "HTTP/1.1 200 OK\r\nX-A: b\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
        FramingCase{"interim", plain("ab").with_interim(100).with_interim(103),
                    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"},
        FramingCase{"redirect", Reply::redirect(302, "/next"),
                    "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"},
        FramingCase{"reason", plain("").with_status(299, "Odd"),
                    "HTTP/1.1 299 Odd\r\nContent-Length: 0\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackHttpServer, GeneratesLargeBodiesThatMatchTheirByteFunction) {
    LoopbackHttpServer server;
    // 2'500'000 exceeds 2 × 1048583 = 2097166, so the body spans two whole periods and part of a
    // third.
    const std::uint64_t size = 2'500'000;  // more than two periods of the sequence
    server.serve("/big", Reply::generated(size));
    std::string body = body_of(exchange(server.port(), "GET /big HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(body.size(), size);
    std::vector<std::byte> expected(size);
    LoopbackHttpServer::generated_bytes(0, expected);
    EXPECT_EQ(0, std::memcmp(body.data(), expected.data(), size));
    // 1048582 is the last offset of the first period and 1048583 the first of the second, whose
    // byte must equal offset 0's.
    for (std::uint64_t i : {0ull, 1ull, 1048582ull, 1048583ull, 2'499'999ull}) {
        EXPECT_EQ(static_cast<std::byte>(body[i]), LoopbackHttpServer::generated_byte(i)) << i;
    }
    // Not a short cycle: the first period has no repeated 8-byte window at the usual buffer strides.
    for (std::size_t stride : {4096u, 16384u, 65536u, 262144u}) {
        EXPECT_NE(body.substr(0, 8), body.substr(stride, 8)) << stride;
    }
}

TEST(LoopbackHttpServer, StopsPromptlyWhileRepliesWaitOrTrickle) {
    auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    {
        // The server lives in this block so its destructor runs while all three replies are still
        // pending.
        LoopbackHttpServer server;
        server.serve("/silent", Reply::silent());
        // Each delay is 60 s, far past the 10 s bound below, so the test passes only if stopping
        // cuts them short.
        server.serve("/late", Reply::text(200, "late").with_head_delay(60s));
        server.serve("/slow", Reply::text(200, "abcdef").with_pieces(1, 60s));
        for (const char* path : {"/silent", "/late", "/slow"}) {
            clients.emplace_back([port = server.port(), path] {
                // No half-close: each client waits for the server to close, which happens only
                // when the server stops.
                exchange(port, std::string("GET ") + path + " HTTP/1.1\r\n\r\n", false);
            });
        }
        // Requests are recorded before their replies start, so all three count although none has
        // been answered.
        ASSERT_TRUE(server.wait_for_requests(3, 5s));
    }
    for (auto& client : clients) client.join();  // each ends because the server closed its connection
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The https helper really serves TLS: with its certificate as the only root a transfer succeeds, and with
// the system's roots it is refused as unverifiable.
TEST(SelfSignedTlsServer, ServesTlsWithItsOwnCertificateOnly) {
    SelfSignedTlsServer tls;
    // Runs one transfer against the server and returns curl's result code together with the HTTP
    // status.
    auto fetch = [&](const char* ca_file) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, tls.url("/").c_str());
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t n, void*) { return n; });
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        // Without CAINFO, curl checks against its default roots, which do not contain the server's
        // certificate.
        if (ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        return std::pair(code, status);
    };
    EXPECT_EQ(fetch(tls.certificate_path().c_str()), std::pair(CURLE_OK, 200L));
    EXPECT_EQ(fetch(nullptr).first, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(tls.certificate_pem().find("BEGIN CERTIFICATE"), std::string::npos);
}

}  // namespace
}  // namespace test_support
