/*
 * Registers the asset scheme on a WebKit context and answers each request through a handler kept
 * in shared state. The constructor gives WebKit a heap copy of the shared_ptr as user data, so the
 * state lives as long as the context rather than this object. The destructor only clears the
 * handler, and serve then answers not found. serve builds an AssetRequest from the URI and the
 * Origin header, calls the handler, and wraps the body, status, type and headers in a WebKit
 * response.
 */
#include "shell/gtk/asset_scheme.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/asset_protocol.h"
#include "support/glib/glib_ptr.h"

namespace shell::gtk {

using support::glib::GBytesPtr;
using support::glib::GErrorPtr;
using support::glib::GObjectPtr;
using support::glib::GUniquePtr;

// Reached both through this object and through the context's user data, which is why it sits
// behind a shared_ptr.
struct AssetScheme::Shared {
    AssetHandler handler;
};

AssetScheme::AssetScheme(WebKitWebContext* context) : shared_(std::make_shared<Shared>()) {
    const std::string scheme(kAssetScheme);
    // WebKit keeps the user data for the life of the context; it holds the shared state, not this object.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), &AssetScheme::serve, new std::shared_ptr<Shared>(shared_),
        [](gpointer p) { delete static_cast<std::shared_ptr<Shared>*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// Clearing rather than freeing: the context's copy still holds Shared, so later requests find no
// handler and fail as not found.
AssetScheme::~AssetScheme() { shared_->handler = nullptr; }

void AssetScheme::set_handler(AssetHandler handler) { shared_->handler = std::move(handler); }

void AssetScheme::serve(WebKitURISchemeRequest* request, gpointer data) {
    // `data` is the heap shared_ptr given at registration; the two dereferences reach the Shared
    // itself.
    const Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
    if (!shared.handler) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page store"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    AssetRequest asset_request;
    asset_request.url = webkit_uri_scheme_request_get_uri(request);
    // A request may carry no headers; the origin then stays empty.
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* origin = soup_message_headers_get_one(headers, "Origin"))
            asset_request.origin = origin;
    }
    AssetResponse answer = shared.handler(asset_request);

    // The body moves into the GBytes, which frees it when WebKit has read it.
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    const auto length = static_cast<gint64>(body->size());
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
        body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          soup_status_get_phrase(static_cast<guint>(answer.status)));
    if (!answer.mime_type.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), answer.mime_type.c_str());
    GUniquePtr<SoupMessageHeaders, soup_message_headers_unref> headers(
        soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    // The type goes into the headers too: pages read it from there (fetch's Response.headers).
    if (!answer.mime_type.empty())
        soup_message_headers_replace(headers.get(), "Content-Type", answer.mime_type.c_str());
    // Append keeps repeated names, so a handler's own Content-Type is added beside the one set
    // above.
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    // release() hands the headers over to the response, which takes ownership of them.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace shell::gtk
