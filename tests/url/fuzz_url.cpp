// libFuzzer target: arbitrary bytes as a URL, alone, against fixed bases and against a base taken from the
// bytes themselves; then the setters and the client's edits with the bytes as their value. Every URL that
// comes out must parse back to the same serialisation, and nothing may crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/url/url.h"

namespace {

using support::url::Url;

void check_stable(const Url& url, const char* what) {
    auto again = Url::parse(url.href());
    if (!again || again->href() != url.href()) {
        std::fprintf(stderr, "%s: \"%s\" reads back as %s\n", what, url.href().c_str(),
                     again ? again->href().c_str() : again.error().c_str());
        std::abort();
    }
    // Reading every part must be possible too.
    (void)url.origin();
    (void)url.host();
    (void)url.path_segments();
    (void)url.without_credentials();
}

void check_parse(std::string_view input, const Url* base, const char* what) {
    auto url = Url::parse(input, base);
    if (url) check_stable(*url, what);
}

const Url& fixed_base(int i) {
    static const Url bases[] = {
        *Url::parse("https://user:pass@www.kavo.example:8443/a/b/c?q=1#f"),
        *Url::parse("sc://host/p/q?x#y"),
        *Url::parse("file:///C:/dir/file"),
        *Url::parse("mailto:someone@example.com"),
        *Url::parse("sc:/a/b"),
    };
    return bases[i];
}

void check_edits(std::string_view value) {
    for (int i = 0; i < 5; ++i) {
        for (int setter = 0; setter < 13; ++setter) {
            Url url = fixed_base(i);
            switch (setter) {
                case 0:
                    url.set_protocol(value);
                    break;
                case 1:
                    url.set_username(value);
                    break;
                case 2:
                    url.set_password(value);
                    break;
                case 3:
                    url.set_host(value);
                    break;
                case 4:
                    url.set_hostname(value);
                    break;
                case 5:
                    url.set_port(value);
                    break;
                case 6:
                    url.set_pathname(value);
                    break;
                case 7:
                    url.set_search(value);
                    break;
                case 8:
                    url.set_hash(value);
                    break;
                case 9:
                    url.set_path(value);
                    break;
                case 10:
                    url.append_query_pair(value, value);
                    break;
                case 11:
                    url.clear_query();
                    url.remove_fragment();
                    url.set_path(value);
                    break;
                case 12:
                    (void)url.set_href(value);
                    break;
            }
            check_stable(url, "edit");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_parse(input, nullptr, "parse");
    for (int i = 0; i < 5; ++i) check_parse(input, &fixed_base(i), "parse with base");
    // "base\0input": both from the bytes.
    const size_t nul = input.find('\0');
    if (nul != std::string_view::npos) {
        auto base = Url::parse(input.substr(0, nul));
        if (base) check_parse(input.substr(nul + 1), &*base, "parse with own base");
    }
    check_edits(input);
    return 0;
}
