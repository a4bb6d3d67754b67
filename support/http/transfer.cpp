#include "support/http/transfer.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace support::http {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char t) { return p == (t >= 'A' && t <= 'Z' ? char(t - 'A' + 'a') : t); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<uint64_t> parse_length(std::string_view value) {
    if (value.empty() || value.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

// "HTTP/1.1 404 Not Found" and "HTTP/2 404" -> 404.
uint16_t parse_status(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    uint16_t code = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = static_cast<uint16_t>(code * 10 + (c - '0'));
    }
    return code;
}

}  // namespace

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);

    if (starts_with_ignoring_case(line, "http/")) {
        // A new response begins: an interim one, a redirect, or the final one.
        t.parsing_status_ = parse_status(line);
        t.parsing_location_ = false;
        t.parsing_length_.reset();
        t.parsing_chunked_ = false;
        t.redirect_pending_ = false;
    } else if (line == "\r\n" || line == "\n") {
        const uint16_t code = t.parsing_status_;
        if (code >= 100 && code < 200) return line.size();  // interim; the real head follows
        // curl follows exactly the 3xx answers that carry a non-empty Location.
        if (code >= 300 && code < 400 && t.parsing_location_) {
            t.redirect_pending_ = true;
            return line.size();
        }
        std::lock_guard lock(t.mutex);
        t.publish_head_locked(code);
    } else if (starts_with_ignoring_case(line, "location:")) {
        t.parsing_location_ = !trim(line.substr(9)).empty();
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        t.parsing_length_ = parse_length(trim(line.substr(15)));
    } else if (starts_with_ignoring_case(line, "transfer-encoding:")) {
        std::string_view value = trim(line.substr(18));
        for (std::size_t i = 0; i + 7 <= value.size(); ++i) {
            if (starts_with_ignoring_case(value.substr(i), "chunked")) t.parsing_chunked_ = true;
        }
    }
    return line.size();
}

void Transfer::publish_head_locked(uint16_t code) {
    if (head_ready) return;
    head_ready = true;
    status = code;
    // A chunked body's length is not announced, whatever Content-Length says.
    content_length = parsing_chunked_ ? std::nullopt : parsing_length_;
    changed.notify_all();
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    const size_t n = size * count;
    std::lock_guard lock(t.mutex);
    if (!t.head_ready) t.publish_head_locked(t.parsing_status_);
    if (t.ring.empty()) t.ring.grow_empty(n);  // never refuse a piece that could not fit even when empty
    if (t.ring.free_space() < n) {
        t.paused = true;
        t.refused = n;
        return CURL_WRITEFUNC_PAUSE;
    }
    const bool was_empty = t.ring.empty();
    t.ring.write(std::span(reinterpret_cast<const std::byte*>(data), n));
    if (was_empty) t.changed.notify_all();
    return n;
}

void Transfer::finish(CURLcode code, long response_code) {
    std::lock_guard lock(mutex);
    if (end != End::running) return;
    if (code == CURLE_OK && !head_ready) publish_head_locked(static_cast<uint16_t>(response_code));
    result = code;
    end = code == CURLE_OK ? End::complete : End::failed;
    redirect_failed = redirect_pending_ && (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_URL_MALFORMAT ||
                                            code == CURLE_UNSUPPORTED_PROTOCOL);
    changed.notify_all();
}

bool Transfer::should_resume_locked() {
    if (!paused || resume_requested) return false;
    if (ring.free_space() < std::max(refused, ring.capacity() / 2)) return false;
    resume_requested = true;
    return true;
}

}  // namespace support::http
