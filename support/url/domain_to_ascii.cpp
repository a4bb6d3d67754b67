#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "support/url/host.h"
#include "support/url/url.h"

namespace support::url {
namespace {

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void append_lower_ascii(std::string_view text, std::string& out) {
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

// Length of a label separator at text[i]: "." or one of the three dots that UTS #46 maps to ".".
size_t separator_length(std::string_view text, size_t i) {
    if (text[i] == '.') return 1;
    if (i + 2 >= text.size()) return 0;
    const std::string_view three = text.substr(i, 3);
    if (three == "\xE3\x80\x82" || three == "\xEF\xBC\x8E" || three == "\xEF\xBD\xA1") return 3;
    return 0;
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// One label through the library's UTS #46 processing (mapping, normalisation, validity, Punycode).
bool label_to_ascii(std::string_view label, std::string& out) {
    const std::string label_z(label);
    char* raw = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label_z.c_str()),
                                  reinterpret_cast<uint8_t**>(&raw), IDN2_NONTRANSITIONAL);
    std::unique_ptr<char, FreeDeleter> result(raw);
    if (rc != IDN2_OK || !result) return false;
    out += result.get();
    return true;
}

}  // namespace

support::Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    if (is_ascii(domain)) {
        // An ASCII domain needs no mapping beyond lower case, whatever its labels look like.
        append_lower_ascii(domain, out);
    } else {
        // Label by label, so that ASCII labels are taken as they are (no hyphen or length rules apply to
        // them) and only labels that need it meet the library.
        size_t start = 0;
        size_t i = 0;
        while (true) {
            const size_t sep = i < domain.size() ? separator_length(domain, i) : 0;
            if (i < domain.size() && sep == 0) {
                ++i;
                continue;
            }
            const std::string_view label = domain.substr(start, i - start);
            if (!label.empty()) {
                if (is_ascii(label) && !starts_with_ace_prefix(label)) {
                    append_lower_ascii(label, out);
                } else if (!label_to_ascii(label, out)) {
                    return support::fail(std::string(kInvalidIdn));
                }
            }
            if (i >= domain.size()) break;
            out.push_back('.');
            i += sep;
            start = i;
        }
    }
    if (out.empty()) return support::fail(std::string(kEmptyHost));
    return out;
}

}  // namespace support::url
