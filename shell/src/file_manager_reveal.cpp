/*
 * Reveals files in the desktop's file manager by calling org.freedesktop.FileManager1.ShowItems
 * over a private D-Bus connection. show_items_in_file_manager resolves the URIs and the bus
 * address on the caller's thread, takes a ticket from the launch watch, and hands a
 * ShowItemsRequest to the watch thread. There the request arms its deadline, connects and calls
 * ShowItems. Whichever comes first (the deadline, a connection failure, the reply or a call error)
 * calls answered once, cancels the rest and releases the ticket. Callbacks that arrive later find
 * the request ended and only close the connection.
 */
#include "shell/src/file_manager_reveal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/src/launch_watch.h"
#include "support/glib/glib_ptr.h"

namespace shell::detail {

namespace {

using support::glib::GCharPtr;
using support::glib::GErrorPtr;
using support::glib::GObjectPtr;
using support::glib::VariantPtr;

std::string error_text(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

// Uses the environment's address when it is set and non-empty. Otherwise it uses
// $XDG_RUNTIME_DIR/bus if that is a socket, escaped for a D-Bus address; for example,
// /run/user/1000/bus becomes unix:path=/run/user/1000/bus.
support::Result<std::string> session_bus_address() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given && *given) return std::string(given);
    if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR"); runtime_dir && *runtime_dir) {
        std::string socket = std::string(runtime_dir) + "/bus";
        struct stat info;
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            GCharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
            return "unix:path=" + std::string(escaped.get());
        }
    }
    // The error names only the variable, even when the fallback socket was also tried.
    return support::fail("no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
}

support::Result<std::vector<std::string>> file_uris(std::span<const std::filesystem::path> paths) {
    std::vector<std::string> uris;
    uris.reserve(paths.size());
    for (const auto& path : paths) {
        std::error_code ignored;
        // If absolute() fails, it yields an empty path and the path is used as given;
        // g_filename_to_uri then fails if that path is relative.
        std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
        if (absolute.empty()) absolute = path;
        GError* raw = nullptr;
        GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw));
        GErrorPtr error(raw);
        // The first path that cannot become a URI fails the whole request.
        if (!uri) return support::fail(error_text(error.get()));
        uris.emplace_back(uri.get());
    }
    return uris;
}

// One ShowItems request, on the watch's thread. Each GIO operation and the deadline hold a reference;
// the request ends at its first outcome, and the object lives on until the last of them has reported.
class ShowItemsRequest : public std::enable_shared_from_this<ShowItemsRequest> {
  public:
    ShowItemsRequest(std::string address, std::vector<std::string> uris, WatchTicket ticket,
                     std::function<void(support::Status)> answered)
        : address_(std::move(address)),
          uris_(std::move(uris)),
          ticket_(std::move(ticket)),
          answered_(std::move(answered)) {}

    // The deadline is attached before connecting, so it also bounds the connection attempt. The
    // deadline and the connection both use the calling thread's default main context, and each
    // takes its own hold.
    void start() {
        deadline_ = support::glib::GSourcePtr(
            g_timeout_source_new(static_cast<guint>(kFileManagerAnswerTimeout.count())));
        g_source_set_callback(deadline_.get(), &ShowItemsRequest::on_deadline, hold(), release_hold);
        g_source_attach(deadline_.get(), g_main_context_get_thread_default());
        g_dbus_connection_new_for_address(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable_.get(), &ShowItemsRequest::on_connected, hold());
    }

  private:
    using Hold = std::shared_ptr<ShowItemsRequest>;

    // hold() heap-allocates a copy of the shared_ptr to pass through GLib as user data.
    // release_hold frees it when the deadline source is destroyed, and take_hold moves it back out
    // in a one-shot async callback. Because of this, the request outlives every callback that may
    // still fire.
    gpointer hold() { return new Hold(shared_from_this()); }
    static void release_hold(gpointer data) { delete static_cast<Hold*>(data); }
    static Hold take_hold(gpointer data) {
        std::unique_ptr<Hold> held(static_cast<Hold*>(data));
        return std::move(*held);
    }

    static gboolean on_deadline(gpointer data) {
        // finish destroys this source, so the deadline fires only while the request is still
        // pending.
        static_cast<Hold*>(data)->get()->finish(support::fail(file_manager_silent_text()));
        return G_SOURCE_REMOVE;
    }

    static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
        Hold self = take_hold(data);
        GError* raw = nullptr;
        // A connection cancelled by finish also arrives here with an error; finish then sees
        // ended_ and only closes.
        GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_finish(result, &raw));
        GErrorPtr error(raw);
        if (!connection) return self->finish(support::fail(error_text(error.get())));
        self->connection_ = std::move(connection);
        // The connection can complete after the request has ended, when the cancel came too late;
        // it is then closed without calling ShowItems.
        if (self->ended_) return self->close_connection();

        // ShowItems takes (as uris, s startup id); the startup id is left empty.
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const auto& uri : self->uris_) g_variant_builder_add(&uris, "s", uri.c_str());
        // No time limit of the call's own: the request's deadline covers connecting and calling.
        g_dbus_connection_call(self->connection_.get(), "org.freedesktop.FileManager1",
                               "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                               g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT,
                               self->cancellable_.get(), &ShowItemsRequest::on_reply, self->hold());
    }

    static void on_reply(GObject* connection, GAsyncResult* result, gpointer data) {
        Hold self = take_hold(data);
        GError* raw = nullptr;
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw));
        GErrorPtr error(raw);
        // A call cancelled by finish also arrives here with an error, which finish ignores because
        // the request has already ended.
        if (!reply) return self->finish(support::fail(error_text(error.get())));
        self->finish({});
    }

    // Only the first call reports: it stops the deadline, cancels pending GIO work, releases the
    // watch ticket and calls answered. answered is moved out first, so it runs once and is then
    // freed. Every call closes the connection.
    void finish(support::Status status) {
        if (!ended_) {
            ended_ = true;
            if (deadline_) g_source_destroy(deadline_.get());
            g_cancellable_cancel(cancellable_.get());
            ticket_.release();
            auto answered = std::move(answered_);
            answered(std::move(status));
        }
        close_connection();
    }

    void close_connection() {
        if (connection_) g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
        connection_.reset();
    }

    std::string address_;
    std::vector<std::string> uris_;
    WatchTicket ticket_;
    std::function<void(support::Status)> answered_;
    GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
    GObjectPtr<GDBusConnection> connection_;
    support::glib::GSourcePtr deadline_;
    // Set by the first finish; every later outcome, and any connection that arrives after it, is
    // only closed.
    bool ended_ = false;
};

}  // namespace

std::string file_manager_silent_text() {
    return "the file manager did not answer within " +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(kFileManagerAnswerTimeout).count()) +
           " s";
}

void show_items_in_file_manager(std::span<const std::filesystem::path> paths,
                                std::function<void(support::Status)> answered) {
    // Each check here answers on the caller's thread, before any work reaches the watch.
    if (paths.empty()) return answered(support::fail("no items to reveal"));
    auto uris = file_uris(paths);
    if (!uris) return answered(support::fail(std::move(uris).error()));
    auto address = session_bus_address();
    if (!address) return answered(support::fail(std::move(address).error()));
    auto& watch = LaunchWatch::get();
    // admit may refuse. A ticket it grants travels with the request and is released in finish.
    auto ticket = watch.admit();
    if (!ticket) return answered(support::fail(std::move(ticket).error()));
    auto request = std::make_shared<ShowItemsRequest>(std::move(*address), std::move(*uris),
                                                      std::move(*ticket), std::move(answered));
    // The request is built here but started on the watch thread, and its GIO callbacks then run on
    // that thread.
    watch.run_on_watch_thread([request = std::move(request)] { request->start(); });
}

}  // namespace shell::detail
