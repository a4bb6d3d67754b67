/*
 * Starts one private dbus-daemon for the test program and serves org.freedesktop.FileManager1 on
 * it. The PrivateSessionBus constructor writes a bus configuration into a temporary folder and
 * starts the daemon with its standard output on a pipe. It reads the address line the daemon
 * prints, then removes the folder. FakeFileManager connects to that address and installs a message
 * filter before it requests the name. The filter runs on GDBus's worker thread, which is why
 * calls_ is guarded by a mutex.
 */
#include "tests/common/private_session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace {

// execvp looks this name up on PATH; it is also the daemon's argv[0].
constexpr const char* kDaemon = "dbus-daemon";

// What GLib's own test bus allows: everybody may own and call anything.
std::string bus_config(const std::string& abstract_name) {
    // The name goes after unix:abstract=, so the listening socket has no file; only the
    // configuration file touches the disk.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:abstract=)" +
           abstract_name + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// Reads the address line the daemon prints when it is ready.
std::string read_address(int fd, std::chrono::milliseconds timeout) {
    // Gathers chunks until a newline arrives. It returns an empty string on timeout, on a read
    // error, or on end of file, which the constructor treats as failure.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        // The time left is recomputed on every pass, so retries after EINTR never stretch the
        // total wait beyond the timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char chunk[256];
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

// Takes ownership of `error` and frees it, so the caller must not touch it afterwards; a null
// error gives "unknown error".
std::string error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

// If the constructor throws, the C++ rules for a function-local static leave it uninitialised, so
// the next call tries to start the daemon again. The object is never deleted, so the daemon is not
// stopped at exit.
const PrivateSessionBus& PrivateSessionBus::shared() {
    static const PrivateSessionBus* const bus = new PrivateSessionBus();  // lives as long as the program
    return *bus;
}

PrivateSessionBus::PrivateSessionBus() {
    // mkdtemp rewrites the XXXXXX in place, so after the call `pattern` holds the real folder
    // name.
    std::string pattern = (std::filesystem::temp_directory_path() / "test-bus-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    const std::filesystem::path dir = pattern;
    const auto config = dir / "bus.conf";
    // For pid 4242 and folder test-bus-a1B2c3, the socket name is
    // "test-session-bus-4242-test-bus-a1B2c3", so concurrent test programs never share a bus.
    std::ofstream(config) << bus_config("test-session-bus-" + std::to_string(::getpid()) + "-" +
                                        dir.filename().string());

    int pipe_fds[2];
    // The copy that dup2 makes on fd 1 does not carry FD_CLOEXEC, so the daemon keeps the pipe as
    // its output while both original ends close at exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    std::string config_arg = "--config-file=" + config.string();
    const char* argv[] = {kDaemon,       config_arg.c_str(),  "--nofork",
                          "--nopidfile", "--print-address=1", nullptr};
    // Read before fork so the child can tell whether this process died before prctl took effect.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The daemon ends with the test program.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent has already gone, no death signal would ever arrive, so the child gives up
        // instead of running unowned.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipe_fds[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::execvp(kDaemon, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The write end was closed just before, so a daemon that exits early gives end of file at once
    // instead of a 20 s wait. A failed fork (pid < 0) leaves the text empty and ends in
    // runtime_error.
    std::string printed;
    if (pid > 0) printed = read_address(pipe_fds[0], std::chrono::seconds(20));
    ::close(pipe_fds[0]);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);  // the daemon has read its configuration once it is ready
    if (printed.empty()) {
        // The waitpid loop reaps the killed child, so no zombie stays behind.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        throw std::runtime_error("dbus-daemon did not start (is the dbus-daemon package installed?)");
    }
    address_ = printed;
}

FakeFileManager::FakeFileManager(const std::string& bus_address, Answer answer) : answer_(answer) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) throw std::runtime_error("cannot reach the test bus: " + error_text(error));
    // The filter receives a raw `this`, so it must be removed before the object goes; disconnect()
    // does that first.
    filter_ = g_dbus_connection_add_filter(connection_, &FakeFileManager::on_message, this, nullptr);

    // Allow replacement, replace an existing owner, do not queue.
    constexpr guint32 kTakeOver = 1 | 2 | 4;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", kTakeOver), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    // A constructor that throws runs no destructor, so every failure path calls disconnect()
    // itself.
    if (!reply) {
        std::string text = error_text(error);
        disconnect();
        throw std::runtime_error("cannot own org.freedesktop.FileManager1: " + text);
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1 && result != 4) {  // primary owner, or already the owner
        disconnect();
        throw std::runtime_error("org.freedesktop.FileManager1 is owned by another connection");
    }
}

FakeFileManager::~FakeFileManager() { disconnect(); }

// Does nothing once connection_ is null, so both the failing constructor and the destructor may
// call it.
void FakeFileManager::disconnect() {
    if (!connection_) return;
    if (filter_) g_dbus_connection_remove_filter(connection_, filter_);
    filter_ = 0;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
}

// Returns a copy taken under the lock, because the filter may append on another thread meanwhile.
std::vector<std::vector<std::string>> FakeFileManager::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Sees every message in both directions. Anything but an incoming ShowItems call is returned
// unchanged, so GDBus handles it normally, including the RequestName reply. With Answer::Never no
// reply is sent, and the caller waits until its own timeout.
GDBusMessage* FakeFileManager::on_message(GDBusConnection* connection, GDBusMessage* message,
                                          gboolean incoming, gpointer data) {
    auto& self = *static_cast<FakeFileManager*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.FileManager1") != 0 ||
        g_strcmp0(g_dbus_message_get_member(message), "ShowItems") != 0) {
        return message;
    }
    std::vector<std::string> uris;
    GVariant* body = g_dbus_message_get_body(message);
    // A call with another signature is still recorded, as an empty list, and still gets the
    // configured answer.
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ass)"))) {
        GVariantIter* items = nullptr;
        const gchar* startup_id = nullptr;
        g_variant_get(body, "(as&s)", &items, &startup_id);
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(items, "&s", &uri)) uris.emplace_back(uri);
        g_variant_iter_free(items);
    }
    {
        std::lock_guard lock(self.mutex_);
        // The call is recorded before the reply is sent, so a client that has its answer already
        // finds the call in calls().
        self.calls_.push_back(std::move(uris));
    }
    GDBusMessage* reply = nullptr;
    if (self.answer_ == Answer::Shows) {
        reply = g_dbus_message_new_method_reply(message);
    } else if (self.answer_ == Answer::Refuses) {
        reply =
            g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.Failed", kRefusal);
    }
    if (reply) {
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    // GDBus gives the filter ownership of the message; returning null after the unref drops it.
    g_object_unref(message);  // handled here: nothing else sees it
    return nullptr;
}

}  // namespace test_support
