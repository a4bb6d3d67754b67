/*
 * Builds JSON text by appending to one string. append_json_string writes a quoted, escaped literal
 * and repairs text that is not UTF-8. Writer keeps one flag per open container, saying whether it
 * holds a value yet, plus after_key_, set between a key and its value. before_value reads that
 * state to decide whether a comma goes in front of each value. Containers push a flag on begin and
 * pop it on end, so begin and end calls must balance; only assertions check this.
 */
#include "support/json/json_writer.h"

#include <cassert>

#include "support/unicode/utf8.h"

namespace support::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up are handled as a whole UTF-8 sequence. A valid one is copied
        // unchanged, an invalid run becomes one replacement character, and i then moves past the
        // length the decoder reported, so the loop resumes at the next sequence.
        if (c >= 0x80) {
            const unicode::Utf8Sequence sequence = unicode::decode_utf8_sequence(text.substr(i));
            if (sequence.valid) {
                out.append(text.substr(i, sequence.length));
            } else {
                out.append(unicode::kReplacementCharacterUtf8);
            }
            i += sequence.length;
            continue;
        }
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

std::string json_string(std::string_view text) {
    std::string out;
    // The two quotation marks plus the text are reserved up front; escapes or replacement
    // characters may still grow the string.
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

Writer::Writer(std::size_t reserve_bytes) { out_.reserve(reserve_bytes); }

// After a key, the value follows the key's colon directly, so the flag is only cleared and no
// comma is added. Inside a container a comma goes before every value except the first. At top
// level, with no container open, nothing is added.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_member_.empty()) {
        if (has_member_.back()) out_.push_back(',');
        has_member_.back() = true;
    }
}

Writer& Writer::begin_object() {
    before_value();
    out_.push_back('{');
    // The new container's own flag is pushed only after before_value has marked the enclosing
    // container as holding a value.
    has_member_.push_back(false);
    return *this;
}

Writer& Writer::end_object() {
    assert(!has_member_.empty() && !after_key_);
    has_member_.pop_back();
    out_.push_back('}');
    return *this;
}

Writer& Writer::key(std::string_view name) {
    assert(!has_member_.empty() && !after_key_);
    // The key places its own comma, so the value that follows must not add another; after_key_
    // tells before_value to skip it.
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

Writer& Writer::begin_array() {
    before_value();
    out_.push_back('[');
    has_member_.push_back(false);
    return *this;
}

Writer& Writer::end_array() {
    assert(!has_member_.empty() && !after_key_);
    has_member_.pop_back();
    out_.push_back(']');
    return *this;
}

Writer& Writer::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
    return *this;
}

Writer& Writer::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_.append("null");
    return *this;
}

// Counts as one value for comma placement; the text itself is appended without any check.
Writer& Writer::raw(std::string_view json_text) {
    before_value();
    out_.append(json_text);
    return *this;
}

}  // namespace support::json
