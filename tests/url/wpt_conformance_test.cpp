// The web-platform-tests conformance data for URLs: urltestdata.json (parsing), setters_tests.json (the URL
// API setters) and toascii.json (domain to ASCII through the host parser). Every case must pass except the
// few listed below, each for a difference of the IDNA library.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "support/url/url.h"

namespace {

using nlohmann::json;
using support::url::Url;

// Cases whose expected result depends on UTS #46 details that libidn2 (IDNA2008 with the UTS #46 mapping)
// decides differently. Keyed by the test input (for setters: the new value).
const std::map<std::string, std::string>& idna_library_differences() {
    static const std::map<std::string, std::string> known = {
        // IDNA2008's derived property values, which libidn2 applies after the UTS #46 mapping, disallow
        // symbols and a few letters that UTS #46 lets through.
        {"ftp://%e2%98%83", "U+2603 is disallowed by IDNA2008, valid in UTS #46"},
        {"https://%e2%98%83", "U+2603 is disallowed by IDNA2008, valid in UTS #46"},
        {"\u2665.net", "U+2665 is disallowed by IDNA2008, valid in UTS #46"},
        {"\u2183.com", "U+2183 is disallowed by IDNA2008, valid in UTS #46"},
        {"\u04c0.com", "U+04C0 maps to U+04CF, which libidn2 rejects"},
        {"\U0002f868.com", "U+2F868 maps to U+36FC, which libidn2 rejects"},
        {"www.lookout\u2027net", "U+2027 is disallowed by IDNA2008, valid in UTS #46"},
        // libidn2 checks hyphens even with CheckHyphens off, and these also hold U+2020, disallowed in
        // IDNA2008.
        {"a\u2020--", "hyphens in places 3 and 4 and U+2020 (IDNA2008 rules in libidn2)"},
        {"-\u2020", "leading hyphen and U+2020 (IDNA2008 rules in libidn2)"},
        {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
         "U+2020 is disallowed by IDNA2008, valid in UTS #46"},
        // libidn2's Unicode tables are older than the ones the expectations come from.
        {"look\u180eout.net", "U+180E is ignored by newer UTS #46 tables, disallowed in libidn2's"},
        {"look\u206bout.net", "U+206B is ignored by newer UTS #46 tables, disallowed in libidn2's"},
        {"\u1e9e.com", "libidn2 maps U+1E9E to \"ss\", newer UTS #46 tables to U+00DF"},
        {"\u1e9e.foo.com", "libidn2 maps U+1E9E to \"ss\", newer UTS #46 tables to U+00DF"},
    };
    return known;
}

struct Tally {
    int passed = 0;
    int skipped = 0;

    // Counts one case; `key` is what the list of library differences is keyed by, `diff` empty when it
    // passed.
    void count(const std::string& key, const std::string& diff, const std::string& description) {
        const auto known = idna_library_differences().find(key);
        if (known != idna_library_differences().end()) {
            ++skipped;
            if (diff.empty())
                std::printf("note: %s passes now; its entry (%s) can go\n", description.c_str(),
                            known->second.c_str());
        } else if (diff.empty()) {
            ++passed;
        } else {
            ADD_FAILURE() << description << ": " << diff;
        }
    }
};

std::optional<json> load_wpt(const std::string& name) {
    std::ifstream in(std::string(KAVO_WPT_DATA_DIR) + "/url/resources/" + name);
    if (!in) return std::nullopt;
    return json::parse(in);
}

#define LOAD_OR_SKIP(var, name)                                                                     \
    auto var = load_wpt(name);                                                                      \
    if (!var)                                                                                       \
        GTEST_SKIP() << name << " not found: set WPT_DATA_DIR to the web-platform-tests data (now " \
                     << KAVO_WPT_DATA_DIR << ")";

std::string component(const Url& url, const std::string& key) {
    if (key == "href") return url.href();
    if (key == "origin") return url.origin();
    if (key == "protocol") return url.protocol();
    if (key == "username") return url.username();
    if (key == "password") return url.password();
    if (key == "host") return url.host();
    if (key == "hostname") return url.hostname();
    if (key == "port") return url.port();
    if (key == "pathname") return url.pathname();
    if (key == "search") return url.search();
    if (key == "hash") return url.hash();
    ADD_FAILURE() << "unknown component " << key;
    return {};
}

const char* const kComponents[] = {"href",     "origin", "protocol", "username", "password", "host",
                                   "hostname", "port",   "pathname", "search",   "hash"};

// Tells the differences between a case's expectation and what the parser gives; empty when they agree.
std::string check_parse_case(const json& c) {
    const std::string input = c.at("input").get<std::string>();
    const bool expect_failure = c.value("failure", false);
    std::optional<Url> base;
    if (!c.at("base").is_null()) {
        auto parsed_base = Url::parse(c.at("base").get<std::string>());
        if (!parsed_base) return expect_failure ? "" : "base failed: " + parsed_base.error();
        base = std::move(*parsed_base);
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (expect_failure) return url ? "expected failure, got " + url->href() : "";
    if (!url) return "failed: " + url.error();
    std::ostringstream diff;
    for (const char* key : kComponents) {
        if (!c.contains(key)) continue;
        const std::string got = component(*url, key);
        const std::string want = c.at(key).get<std::string>();
        if (got != want) diff << key << ": got \"" << got << "\", want \"" << want << "\"; ";
    }
    // Parsing the serialisation again must give it back unchanged.
    auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) diff << "href does not parse back to itself; ";
    return diff.str();
}

TEST(UrlWpt, UrlTestDataParsesEveryCase) {
    LOAD_OR_SKIP(data, "urltestdata.json");
    Tally tally;
    for (const json& c : *data) {
        if (c.is_string()) continue;
        const std::string input = c.at("input").get<std::string>();
        tally.count(input, check_parse_case(c),
                    "input " + json(input).dump() + " base " + c.at("base").dump());
    }
    std::printf("urltestdata: %d passed, %d skipped\n", tally.passed, tally.skipped);
    EXPECT_GT(tally.passed, 0);
}

void apply_setter(Url& url, const std::string& setter, const std::string& value) {
    if (setter == "href") {
        (void)url.set_href(value);
    } else if (setter == "protocol") {
        url.set_protocol(value);
    } else if (setter == "username") {
        url.set_username(value);
    } else if (setter == "password") {
        url.set_password(value);
    } else if (setter == "host") {
        url.set_host(value);
    } else if (setter == "hostname") {
        url.set_hostname(value);
    } else if (setter == "port") {
        url.set_port(value);
    } else if (setter == "pathname") {
        url.set_pathname(value);
    } else if (setter == "search") {
        url.set_search(value);
    } else if (setter == "hash") {
        url.set_hash(value);
    } else {
        ADD_FAILURE() << "unknown setter " << setter;
    }
}

TEST(UrlWpt, SettersTestsApplyEveryCase) {
    LOAD_OR_SKIP(data, "setters_tests.json");
    Tally tally;
    for (const auto& [setter, cases] : data->items()) {
        if (setter == "comment") continue;
        for (const json& c : cases) {
            const std::string href = c.at("href").get<std::string>();
            const std::string value = c.at("new_value").get<std::string>();
            auto url = Url::parse(href);
            ASSERT_TRUE(url) << href << ": " << url.error();
            apply_setter(*url, setter, value);
            std::ostringstream diff;
            for (const auto& [key, want] : c.at("expected").items()) {
                const std::string got = component(*url, key);
                if (got != want.get<std::string>())
                    diff << key << ": got \"" << got << "\", want " << want << "; ";
            }
            auto again = Url::parse(url->href());
            if (!again || again->href() != url->href()) diff << "href does not parse back to itself; ";
            tally.count(value, diff.str(), setter + " = " + json(value).dump() + " on " + href);
        }
    }
    std::printf("setters_tests: %d passed, %d skipped\n", tally.passed, tally.skipped);
    EXPECT_GT(tally.passed, 0);
}

TEST(UrlWpt, ToAsciiThroughTheHostParser) {
    LOAD_OR_SKIP(data, "toascii.json");
    Tally tally;
    for (const json& c : *data) {
        if (c.is_string()) continue;
        const std::string input = c.at("input").get<std::string>();
        const std::optional<std::string> output =
            c.at("output").is_null() ? std::nullopt : std::optional(c.at("output").get<std::string>());
        std::ostringstream diff;
        auto url = Url::parse("https://" + input + "/x");
        if (!output) {
            if (url) diff << "parse: expected failure, got " << url->href() << "; ";
        } else if (!url) {
            diff << "parse failed: " << url.error() << "; ";
        } else if (url->host() != *output || url->hostname() != *output || url->pathname() != "/x" ||
                   url->href() != "https://" + *output + "/x") {
            diff << "parse: got " << url->href() << "; ";
        }
        for (const bool whole_host : {true, false}) {
            auto edited = Url::parse("https://x/x");
            ASSERT_TRUE(edited);
            if (whole_host) {
                edited->set_host(input);
            } else {
                edited->set_hostname(input);
            }
            const std::string got = whole_host ? edited->host() : edited->hostname();
            if (got != output.value_or("x"))
                diff << (whole_host ? "host" : "hostname") << " setter: got " << got << "; ";
        }
        tally.count(input, diff.str(), json(input).dump());
    }
    std::printf("toascii: %d passed, %d skipped\n", tally.passed, tally.skipped);
    EXPECT_GT(tally.passed, 0);
}

}  // namespace
