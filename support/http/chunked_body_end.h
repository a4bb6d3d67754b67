// Whether a chunked response body that libsoup reported as ended really reached its last chunk.
//
// libsoup 3.2's HTTP/1.1 chunked reader reports the end of the body when the connection closes where a
// chunk-size line would begin (after a whole chunk, or instead of the last, zero-size chunk): a cut body
// and a whole one both read to 0. The reader marks itself at its end only once it has read the last chunk
// and its trailer; short of that, every further read goes down to the connection stream beneath it.
#pragma once

#include <gio/gio.h>

namespace support::http {

// Call once a read of `response_body` (the stream soup_session_send gave) has returned 0. False when the
// body is chunked and ended before its last chunk; true when it reached it, and for every other framing
// (a Content-Length body is checked by its count, a body that ends with the connection has no end to
// miss). Neither waits nor consumes anything: see the definition.
bool chunked_body_reached_its_end(GInputStream* response_body);

}  // namespace support::http
