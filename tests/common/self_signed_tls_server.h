// An https server on 127.0.0.1 with a freshly made self-signed certificate, for tests of certificate checks.
//
// It runs the `openssl` command-line tool: `openssl req` makes a P-256 key and a certificate for the IP
// address 127.0.0.1 (valid for two days) in a private temporary folder, and `openssl s_server -www` listens
// on 127.0.0.1 on a port the system picks and answers every GET with its status page. No trusted authority
// signed the certificate, so a client that verifies certificates against the system's roots must refuse
// it; a client given certificate_pem() as its only root accepts it.
//
//     test_support::SelfSignedTlsServer tls;
//     auto result = fetch(tls.url("/file.bin"));   // expect a certificate failure
//
// The server process is stopped in the destructor (and also when the test program dies). Construction
// aborts the test program when `openssl` is missing or does not start within ten seconds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

class SelfSignedTlsServer {
  public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string origin() const;                      // "https://127.0.0.1:<port>"
    std::string url(std::string_view target) const;  // origin() + target
    std::string certificate_pem() const;             // the server's certificate, PEM text
    std::string certificate_path() const;            // the same, as a file

  private:
    std::string folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace test_support
