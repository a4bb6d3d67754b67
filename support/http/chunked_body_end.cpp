#include "support/http/chunked_body_end.h"

#include <libsoup/soup.h>

#include <array>

#include "support/glib/glib_ptr.h"

namespace support::http {
namespace {

// libsoup's HTTP/1.1 body reader (the chunk decoder), the base of the stream that the session hands out
// when no content processor wraps it (the client's session has none). An HTTP/2 body is another type:
// its end is framed by the protocol, and libsoup reports a stream that ends early as an error.
GInputStream* http1_body_reader(GInputStream* response_body) {
    if (!G_IS_FILTER_INPUT_STREAM(response_body)) return nullptr;
    GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(response_body));
    const GType reader_type = g_type_from_name("SoupBodyInputStream");
    if (base == nullptr || reader_type == 0 || !G_TYPE_CHECK_INSTANCE_TYPE(base, reader_type)) return nullptr;
    return base;
}

}  // namespace

bool chunked_body_reached_its_end(GInputStream* response_body) {
    GInputStream* reader = http1_body_reader(response_body);
    if (reader == nullptr) return true;
    SoupEncoding encoding = SOUP_ENCODING_NONE;
    g_object_get(reader, "encoding", &encoding, nullptr);
    if (encoding != SOUP_ENCODING_CHUNKED) return true;

    // One more read, with a cancellable that is already cancelled. A reader that has read the last chunk
    // answers 0 from its own state without touching the connection. A reader short of it (libsoup ended
    // the body on the connection's end of file) reads the connection stream, which refuses a cancelled
    // read before it does anything: the read fails at once, and nothing is waited for or taken from the
    // connection. The buffer is larger than a line's end, which the reader needs to look for one.
    support::glib::GObjectPtr<GCancellable> cancelled(g_cancellable_new());
    g_cancellable_cancel(cancelled.get());
    std::array<std::byte, 64> probe{};
    GError* raw_error = nullptr;
    const gssize read = g_input_stream_read(reader, probe.data(), probe.size(), cancelled.get(), &raw_error);
    support::glib::GErrorPtr error(raw_error);
    return read == 0;
}

}  // namespace support::http
