#include "support/http/curl_request.h"

#include <algorithm>

namespace support::http {
namespace {

// Body bytes curl reads from the socket at a time (and hands to the body callback at most).
constexpr long kReceiveBufferSize = 256 * 1024;
// Redirects followed before the exchange fails, as common clients do.
constexpr long kMaxRedirects = 10;

}  // namespace

support::Result<CurlRequest> make_curl_request(const RequestTarget& target, std::chrono::milliseconds timeout,
                                               const std::string& user_agent, Transfer& transfer) {
    CurlRequest request{CurlEasy(curl_easy_init()), nullptr};
    CURL* easy = request.easy.get();
    if (easy == nullptr) return support::fail("curl_easy_init");

    // curl sends "Accept: */*" on its own; say it explicitly so that it never depends on curl's defaults.
    // No Accept-Encoding is set, so no compressed content encoding is asked for.
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    if (headers == nullptr) return support::fail("curl_slist_append");
    request.headers.reset(headers);

    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, target.transfer_url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects: followed up to the limit, only to http and https. curl sends the credentials only to the
    // host, port and scheme of the first request, never onward to another host.
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTPHEADER, headers);
    if (!user_agent.empty()) set(CURLOPT_USERAGENT, user_agent.c_str());
    if (target.credentials) {
        set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_USERNAME, target.credentials->username.c_str());
        set(CURLOPT_PASSWORD, target.credentials->password.c_str());
    }
    // Certificates are checked against the system's roots (curl's built-in CA bundle path).
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Proxies come from the standard environment variables, which curl reads by default.
    // A proxy's CONNECT answer must not look like the final response head.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The caller's wait bounds the whole exchange up to the head; this only keeps curl from giving up on
    // a connection sooner or later than that.
    set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1)));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
    if (!ok) return support::fail("curl_easy_setopt");
    return request;
}

}  // namespace support::http
