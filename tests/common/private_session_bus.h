// A D-Bus session bus of the test program's own, and a stand-in for the desktop's file manager on it.
//
// FakeFileManager owns org.freedesktop.FileManager1 on such a bus, records the URIs of every ShowItems
// call, and answers as it was told: at once, with an error, or never.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// A dbus-daemon on an abstract socket (nothing is left on disk), one per test program, started on first
// use. It is never stopped while the program runs: GLib keeps one process-wide connection to the session
// bus for whoever asks (GSettings does, for the proxy settings of every HTTP session), and that connection
// ends the program with SIGTERM when its bus goes away. The daemon is sent SIGTERM when the program ends.
class PrivateSessionBus {
  public:
    // Throws std::runtime_error when the daemon cannot be started.
    static const PrivateSessionBus& shared();

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The address to put into DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

  private:
    PrivateSessionBus();

    std::string address_;
};

class FakeFileManager {
  public:
    enum class Answer { Shows, Refuses, Never };

    // The text of the error a refusing file manager answers with.
    static constexpr const char* kRefusal = "the file manager refuses";

    // Connects to the bus and takes the name (replacing an earlier owner); throws std::runtime_error when
    // it cannot.
    FakeFileManager(const std::string& bus_address, Answer answer);
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // The URIs of each ShowItems call so far, in order. Any thread.
    std::vector<std::vector<std::string>> calls() const;

  private:
    void disconnect();
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                    gpointer self);

    Answer answer_;
    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

}  // namespace test_support
