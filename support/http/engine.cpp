#include "support/http/engine.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "support/http/chunked_body_end.h"
#include "support/http/proxy_environment.h"

namespace support::http {
namespace {

using support::glib::GErrorPtr;
using support::glib::GObjectPtr;

// Body bytes asked of the connection at a time.
constexpr std::size_t kReadSize = 256 * 1024;
// Redirects followed before the exchange fails, as common clients do.
constexpr int kMaxRedirects = 10;
// Connections the session may hold open; high enough that concurrent requests never wait for each other.
constexpr int kMaxConnections = 256;

bool is_followed_redirect(unsigned status, const char* location) {
    // Every 3xx answer with a non-empty Location is followed, as curl does.
    return status >= 300 && status < 400 && location != nullptr && *location != '\0';
}

std::optional<uint64_t> announced_length(SoupMessage* message) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
    return static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
}

GObjectPtr<GProxyResolver> proxy_resolver(const ProxySettings& settings) {
    if (settings.all_direct) {
        return GObjectPtr<GProxyResolver>(g_simple_proxy_resolver_new(nullptr, nullptr));
    }
    std::vector<gchar*> ignore;
    for (const std::string& host : settings.direct_hosts) ignore.push_back(const_cast<gchar*>(host.c_str()));
    ignore.push_back(nullptr);
    GObjectPtr<GProxyResolver> resolver(
        g_simple_proxy_resolver_new(settings.any ? settings.any->c_str() : nullptr, ignore.data()));
    auto* simple = G_SIMPLE_PROXY_RESOLVER(resolver.get());
    if (settings.http) g_simple_proxy_resolver_set_uri_proxy(simple, "http", settings.http->c_str());
    if (settings.https) g_simple_proxy_resolver_set_uri_proxy(simple, "https", settings.https->c_str());
    return resolver;
}

std::string basic_authorization(const Credentials& credentials) {
    const std::string pair = credentials.username + ":" + credentials.password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    std::string header = std::string("Basic ") + encoded;
    g_free(encoded);
    return header;
}

}  // namespace

// One transfer as the worker thread runs it.
struct Engine::Flight {
    Engine* engine = nullptr;
    std::shared_ptr<Transfer> transfer;
    RequestTarget target;
    std::string user_agent;
    std::string url;  // of the request in flight: the first one's, then each redirect's
    int redirects = 0;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> body;
    std::unique_ptr<std::byte[]> buffer;
    std::optional<uint64_t> announced;  // the final response's Content-Length
    uint64_t received = 0;              // body bytes read so far
    bool operation_pending = false;     // libsoup or GIO holds this flight for a callback
    bool ended = false;                 // the transfer has ended; only the pending callback is awaited
};

std::shared_ptr<Engine> Engine::start() {
    std::shared_ptr<Engine> engine(new Engine());
    // Read here, on the caller's thread: the environment is not safe to read while another thread may set it.
    engine->proxy_settings_ = proxy_settings_from_environment();
    try {
        engine->worker_ = std::thread([raw = engine.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return engine;
}

Engine::Engine() : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {}

Engine::~Engine() { stop(); }

void Engine::add(std::shared_ptr<Transfer> transfer, RequestTarget target, std::string user_agent) {
    post(Add{std::move(transfer), std::move(target), std::move(user_agent)});
}

void Engine::cancel(std::shared_ptr<Transfer> transfer) { post(Cancel{std::move(transfer)}); }

void Engine::resume(std::shared_ptr<Transfer> transfer) { post(Resume{std::move(transfer)}); }

void Engine::attach_idle(GSourceFunc function) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, this, nullptr);
    g_source_attach(source, context_.get());
    g_source_unref(source);
}

void Engine::post(Command command) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            commands_.push_back(std::move(command));
            command = Cancel{};
            schedule = !commands_scheduled_;
            commands_scheduled_ = true;
        }
    }
    if (auto* refused = std::get_if<Add>(&command)) {
        // The engine has stopped: the transfer can never start.
        refused->transfer->finish(false);
    } else if (schedule) {
        attach_idle(&Engine::on_commands);
    }
}

gboolean Engine::on_commands(gpointer self) {
    auto& engine = *static_cast<Engine*>(self);
    std::vector<Command> batch;
    {
        std::lock_guard lock(engine.mutex_);
        engine.commands_scheduled_ = false;
        // Once stopping, the commands are stop()'s: nothing new may start while the session winds down.
        if (engine.stopping_) return G_SOURCE_REMOVE;
        batch.swap(engine.commands_);
    }
    for (auto& command : batch) engine.apply(command);
    return G_SOURCE_REMOVE;
}

gboolean Engine::on_quit(gpointer self) {
    g_main_loop_quit(static_cast<Engine*>(self)->loop_.get());
    return G_SOURCE_REMOVE;
}

void Engine::stop() {
    std::lock_guard stop_lock(stop_mutex_);
    if (stopped_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (worker_.joinable()) {
        // A source rather than g_main_loop_quit(), which would be lost if the loop had not started yet.
        attach_idle(&Engine::on_quit);
        worker_.join();
    }

    // The worker has ended; what it left is ours now.
    std::vector<Command> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(commands_);
    }
    for (auto& command : left) {
        if (auto* add = std::get_if<Add>(&command)) add->transfer->finish(false);
    }
    stopped_ = true;
}

void Engine::run() {
    g_main_context_push_thread_default(context_.get());
    // Proxies, redirects, content encodings and authentication are the client's own business: the session
    // gets its proxies from the environment as the client reads it, follows no redirect, decodes nothing
    // and answers no challenge. Its I/O has no time limit of its own; the callers' waits bound it.
    session_ = GObjectPtr<SoupSession>(soup_session_new_with_options(
        "max-conns", kMaxConnections, "max-conns-per-host", kMaxConnections, "timeout", 0u, "proxy-resolver",
        proxy_resolver(proxy_settings_).get(), nullptr));
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_AUTH_MANAGER);

    g_main_loop_run(loop_.get());

    cancel_all_flights();
    session_.reset();
    // Let what the session's end scheduled run before the context goes.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
}

void Engine::cancel_all_flights() {
    std::vector<Transfer*> keys;
    for (auto& [key, flight] : flights_) keys.push_back(key);
    for (Transfer* key : keys) end_flight(key, false);
    // A cancelled operation still reports back, through this context; the flight must live until then.
    while (!flights_.empty()) g_main_context_iteration(context_.get(), TRUE);
}

void Engine::apply(Command& command) {
    if (auto* add = std::get_if<Add>(&command)) {
        Transfer* key = add->transfer.get();
        auto flight = std::make_unique<Flight>();
        flight->engine = this;
        flight->transfer = std::move(add->transfer);
        flight->url = add->target.transfer_url;
        flight->target = std::move(add->target);
        flight->user_agent = std::move(add->user_agent);
        Flight& started = *flight;
        flights_.emplace(key, std::move(flight));
        send(started);
    } else if (auto* cancel = std::get_if<Cancel>(&command)) {
        if (cancel->transfer) end_flight(cancel->transfer.get(), false);
    } else if (auto* resume = std::get_if<Resume>(&command)) {
        auto it = flights_.find(resume->transfer.get());
        if (it == flights_.end() || it->second->ended || it->second->operation_pending) return;
        it->second->transfer->resumed();
        read_body(*it->second);
    }
}

void Engine::send(Flight& flight) {
    flight.body.reset();
    flight.message = GObjectPtr<SoupMessage>(soup_message_new(SOUP_METHOD_GET, flight.url.c_str()));
    if (!flight.message) {
        // A URL that the WHATWG parser accepts and libsoup cannot send.
        end_flight(flight.transfer.get(), false);
        return;
    }
    SoupMessage* message = flight.message.get();
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    soup_message_headers_replace(headers, "Accept", "*/*");
    if (!flight.user_agent.empty())
        soup_message_headers_replace(headers, "User-Agent", flight.user_agent.c_str());
    // Credentials go only to the origin they were given for, never on to another one after a redirect.
    if (flight.target.credentials && same_origin(flight.url, flight.target.transfer_url)) {
        soup_message_headers_replace(headers, "Authorization",
                                     basic_authorization(*flight.target.credentials).c_str());
    }
    flight.operation_pending = true;
    soup_session_send_async(session_.get(), message, G_PRIORITY_DEFAULT, flight.cancellable.get(),
                            &Engine::on_sent, &flight);
}

void Engine::on_sent(GObject* session, GAsyncResult* result, gpointer data) {
    auto& flight = *static_cast<Flight*>(data);
    Engine& engine = *flight.engine;
    flight.operation_pending = false;
    GError* raw_error = nullptr;
    GObjectPtr<GInputStream> body(soup_session_send_finish(SOUP_SESSION(session), result, &raw_error));
    GErrorPtr error(raw_error);
    Transfer* key = flight.transfer.get();
    if (flight.ended || !body) {
        engine.end_flight(key, false);
        return;
    }

    SoupMessage* message = flight.message.get();
    const unsigned status = soup_message_get_status(message);
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    if (is_followed_redirect(status, location)) {
        auto next = redirect_url(flight.url, location);
        if (!next || ++flight.redirects > kMaxRedirects) {
            engine.end_flight(key, false, true);
            return;
        }
        // The redirect's own body is not wanted; dropping its stream lets libsoup end that exchange.
        body.reset();
        flight.url = std::move(*next);
        engine.send(flight);
        return;
    }

    flight.announced = announced_length(message);
    flight.transfer->publish_head(static_cast<uint16_t>(status), flight.announced);
    flight.body = std::move(body);
    const auto& limit = flight.transfer->body_limit;
    if (limit && flight.announced && *flight.announced > *limit) {
        // Announced longer than the reader takes: the body is not read at all.
        engine.end_flight(key, false);
        return;
    }
    flight.buffer = std::make_unique_for_overwrite<std::byte[]>(kReadSize);
    engine.read_body(flight);
}

void Engine::read_body(Flight& flight) {
    // With a bound, a read goes at most a byte or two past it: one byte past is enough to know the body
    // is too long, but libsoup's chunked reader cannot read the line that ends the body into a buffer of
    // one byte (it fails without an error), so no read asks for less than two.
    std::size_t size = kReadSize;
    if (const auto& limit = flight.transfer->body_limit) {
        const uint64_t room = *limit - flight.received;  // a flight past its bound has ended
        if (room < size) size = std::max<std::size_t>(static_cast<std::size_t>(room) + 1, 2);
    }
    flight.operation_pending = true;
    g_input_stream_read_async(flight.body.get(), flight.buffer.get(), size, G_PRIORITY_DEFAULT,
                              flight.cancellable.get(), &Engine::on_read, &flight);
}

void Engine::on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    auto& flight = *static_cast<Flight*>(data);
    Engine& engine = *flight.engine;
    flight.operation_pending = false;
    GError* raw_error = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &raw_error);
    GErrorPtr error(raw_error);
    Transfer* key = flight.transfer.get();
    if (flight.ended || count < 0) {
        // A chunked body cut short inside a chunk ends here too, as an error.
        engine.end_flight(key, false);
        return;
    }
    if (count == 0) {
        // The connection may close before the announced length, or before a chunked body's last chunk:
        // libsoup reports both as the end.
        const bool whole = flight.announced ? flight.received == *flight.announced
                                            : chunked_body_reached_its_end(G_INPUT_STREAM(stream));
        engine.end_flight(key, whole);
        return;
    }
    flight.received += static_cast<uint64_t>(count);
    if (const auto& limit = flight.transfer->body_limit; limit && flight.received > *limit) {
        // Longer than the reader takes; what was read past the bound is not handed on.
        engine.end_flight(key, false);
        return;
    }
    if (flight.transfer->deliver(std::span(flight.buffer.get(), static_cast<std::size_t>(count)),
                                 kReadSize)) {
        engine.read_body(flight);
    }
}

void Engine::end_flight(Transfer* key, bool complete, bool redirect_failed) {
    auto it = flights_.find(key);
    if (it == flights_.end()) return;
    Flight& flight = *it->second;
    if (!flight.ended) {
        flight.ended = true;
        flight.transfer->finish(complete, redirect_failed);
        if (flight.operation_pending) {
            // The operation reports back as cancelled, maybe from within this call: keep what it uses.
            auto cancellable = flight.cancellable;
            g_cancellable_cancel(cancellable.get());
            it = flights_.find(key);
            if (it == flights_.end()) return;
        }
    }
    if (!it->second->operation_pending) flights_.erase(it);
}

}  // namespace support::http
