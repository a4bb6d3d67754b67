#include "tests/common/self_signed_tls_server.h"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace test_support {
namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "self-signed TLS server: %s\n", what.c_str());
    std::abort();
}

std::string find_openssl() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = (folder.empty() ? "." : folder) + "/openssl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    die("the openssl command is not on PATH");
}

// Starts `program` with `args`, its output going to `output_path` (or nowhere), in `folder`. The child
// is ended when the test program dies, so no server outlives a crashed test.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::string& output_path) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const char* out = output_path.empty() ? "/dev/null" : output_path.c_str();
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        int null_in = ::open("/dev/null", O_RDONLY);
        int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null_in < 0 || fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(null_in, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The clients that talk TLS to this server use GIO's TLS, which loads GnuTLS at run time. A library loaded
// at run time keeps its thread-locals in blocks that LeakSanitizer's scan at exit crashes on; linking
// GnuTLS into the test program (this call makes it a real dependency) puts them among the static ones.
void link_gnutls_at_start() { (void)gnutls_check_version(nullptr); }

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
    link_gnutls_at_start();
    std::string pattern = (std::filesystem::temp_directory_path() / "loopback-tls-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die(std::string("mkdtemp: ") + std::strerror(errno));
    folder_ = pattern;

    const std::string openssl = find_openssl();
    pid_t maker = spawn(openssl,
                        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                         "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                         "-keyout", "key.pem", "-out", "cert.pem"},
                        folder_, "");
    int status = 0;
    if (::waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        die("openssl req could not make a certificate");
    }

    const std::string log = folder_ + "/server.log";
    pid_ =
        spawn(openssl, {"s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "key.pem", "-www"},
              folder_, log);

    // The tool names its port on a line "ACCEPT 127.0.0.1:<port>" once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port_ == 0) {
        std::string text = read_file(log);
        auto at = text.find("ACCEPT 127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ =
                static_cast<std::uint16_t>(std::atoi(text.c_str() + at + std::strlen("ACCEPT 127.0.0.1:")));
            break;
        }
        if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, &status, WNOHANG) == pid_) {
            die("openssl s_server did not start: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string SelfSignedTlsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string SelfSignedTlsServer::url(std::string_view target) const { return origin() + std::string(target); }

std::string SelfSignedTlsServer::certificate_pem() const { return read_file(certificate_path()); }

std::string SelfSignedTlsServer::certificate_path() const { return folder_ + "/cert.pem"; }

}  // namespace test_support
