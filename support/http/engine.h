// The client's transfer thread: one libsoup session driven by its own GLib main loop, on one worker thread
// for the client's whole life.
//
// Callers hand it transfers and ask it to cancel or resume them; every libsoup call happens on the worker
// thread, which owns the session. Redirects are followed here, not by libsoup, so that their number, their
// schemes and where credentials go are the client's own rules. Stopping ends every open transfer as
// failed, wakes its reader and joins the thread.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "support/glib/glib_ptr.h"
#include "support/http/proxy_environment.h"
#include "support/http/request_target.h"
#include "support/http/transfer.h"

namespace support::http {

class Engine {
  public:
    // Makes the main context and starts the worker thread; null when the thread cannot be started.
    static std::shared_ptr<Engine> start();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts a GET of `target` that feeds `transfer`; `user_agent` empty sends no User-Agent.
    // After stop() the transfer ends as failed at once.
    void add(std::shared_ptr<Transfer> transfer, RequestTarget target, std::string user_agent);
    // Ends the transfer; nothing more reaches it. Harmless when it has already ended.
    void cancel(std::shared_ptr<Transfer> transfer);
    // Lets a transfer that paused for want of room go on.
    void resume(std::shared_ptr<Transfer> transfer);
    // Ends every open transfer as failed and joins the worker thread. Idempotent.
    void stop();

  private:
    Engine();

    struct Add {
        std::shared_ptr<Transfer> transfer;
        RequestTarget target;
        std::string user_agent;
    };
    struct Cancel {
        std::shared_ptr<Transfer> transfer;
    };
    struct Resume {
        std::shared_ptr<Transfer> transfer;
    };
    using Command = std::variant<Add, Cancel, Resume>;

    struct Flight;

    void post(Command command);
    void run();
    static gboolean on_commands(gpointer self);
    static gboolean on_quit(gpointer self);
    void attach_idle(GSourceFunc function);
    void apply(Command& command);

    void send(Flight& flight);
    static void on_sent(GObject* session, GAsyncResult* result, gpointer flight);
    void read_body(Flight& flight);
    static void on_read(GObject* stream, GAsyncResult* result, gpointer flight);
    // Ends the flight's transfer (a no-op when it has ended) and lets the flight go once no operation of
    // its own is outstanding.
    void end_flight(Transfer* key, bool complete, bool redirect_failed = false);
    void cancel_all_flights();

    ProxySettings proxy_settings_;  // read when the engine starts
    support::glib::GUniquePtr<GMainContext, g_main_context_unref> context_;
    support::glib::GMainLoopPtr loop_;
    std::mutex mutex_;
    std::vector<Command> commands_;    // under mutex_
    bool commands_scheduled_ = false;  // under mutex_
    bool stopping_ = false;            // under mutex_
    bool stopped_ = false;             // stop() has finished; under stop_mutex_
    std::mutex stop_mutex_;
    std::thread worker_;
    // The worker thread's, until it is joined.
    support::glib::GObjectPtr<SoupSession> session_;
    std::unordered_map<Transfer*, std::unique_ptr<Flight>> flights_;
};

}  // namespace support::http
