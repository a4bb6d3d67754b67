// The web-platform-tests conformance data for URL patterns (urlpatterntestdata.json), run the way the
// web-platform-tests harness (urlpatterntests.js) runs it: construct, compare the pattern strings, then
// test() and exec(). Every case must pass or be skipped for one of these reasons, each printed with its
// count:
// - an init record given together with a separate base URL argument, which the C++ API has no form for
//   (the harness expects the TypeError that form raises);
// - a regular-expression feature std::regex lacks (lookbehind, Unicode property escapes, back-references,
//   modifier groups, strings in classes), refused by name when the pattern is made;
// - a difference of the IDNA library under the URL parser, listed with the case.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "support/url/url.h"
#include "support/urlpattern/regexp_translator.h"
#include "support/urlpattern/url_pattern.h"

namespace {

using nlohmann::json;
using support::urlpattern::UrlPattern;
using support::urlpattern::UrlPatternComponentResult;
using support::urlpattern::UrlPatternInit;
using support::urlpattern::UrlPatternInput;
using support::urlpattern::UrlPatternOptions;
using support::urlpattern::UrlPatternResult;

// Cases whose expectation rests on a difference of the IDNA library under the URL parser (libidn2 applies
// IDNA2008's rules after the UTS #46 mapping), keyed by the pattern arguments.
const std::map<std::string, std::string>& idna_library_differences() {
    static const std::map<std::string, std::string> known = {
        {R"(["http://\ud83d\udeb2.com/"])", "U+1F6B2 is disallowed by IDNA2008 (libidn2), valid in UTS #46"},
    };
    return known;
}

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// JSON escapes of unpaired UTF-16 surrogates stand, in the JavaScript harness, for text that becomes U+FFFD
// when it reaches the API (its strings are USVStrings). The JSON reader rejects them, so they are replaced
// with that character's escape before reading.
std::string replace_lone_surrogates(const std::string& text) {
    auto code_unit_at = [&](size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out += text[i++];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] != 'u') {
            out += text.substr(i, 2);
            i += 2;
            continue;
        }
        const long unit = code_unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = code_unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out += text.substr(i, 12);
                i += 12;
                continue;
            }
            out += "\\uFFFD";
            i += 6;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out += text.substr(i, 6);
            i += 6;
        }
    }
    return out;
}

std::optional<json> load_data() {
    std::ifstream in(std::string(KAVO_WPT_DATA_DIR) + "/urlpattern/resources/urlpatterntestdata.json");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(replace_lone_surrogates(text.str()));
}

UrlPatternInit init_from(const json& j) {
    UrlPatternInit init;
    auto take = [&](const char* key, std::optional<std::string>& slot) {
        if (j.contains(key)) slot = j.at(key).get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

const std::string& component_of(const UrlPattern& p, const std::string& name) {
    if (name == "protocol") return p.protocol();
    if (name == "username") return p.username();
    if (name == "password") return p.password();
    if (name == "hostname") return p.hostname();
    if (name == "port") return p.port();
    if (name == "pathname") return p.pathname();
    if (name == "search") return p.search();
    return p.hash();
}

const UrlPatternComponentResult& component_of(const UrlPatternResult& r, const std::string& name) {
    if (name == "protocol") return r.protocol;
    if (name == "username") return r.username;
    if (name == "password") return r.password;
    if (name == "hostname") return r.hostname;
    if (name == "port") return r.port;
    if (name == "pathname") return r.pathname;
    if (name == "search") return r.search;
    return r.hash;
}

const std::optional<std::string>& component_of(const UrlPatternInit& i, const std::string& name) {
    if (name == "protocol") return i.protocol;
    if (name == "username") return i.username;
    if (name == "password") return i.password;
    if (name == "hostname") return i.hostname;
    if (name == "port") return i.port;
    if (name == "pathname") return i.pathname;
    if (name == "search") return i.search;
    return i.hash;
}

// A URL API getter of the base URL, without the separators some of them include.
std::string base_component(const support::url::Url& url, const std::string& name) {
    if (name == "protocol") return url.scheme();
    if (name == "hostname") return url.hostname();
    if (name == "port") return url.port();
    if (name == "pathname") return url.pathname();
    if (name == "search") return url.query().value_or("");
    if (name == "hash") return url.fragment().value_or("");
    return "";
}

bool contains(const json& list, const std::string& value) {
    if (!list.is_array()) return false;
    for (const json& item : list) {
        if (item == value) return true;
    }
    return false;
}

std::string skip_for_unsupported_regexp(const std::string& error) {
    const auto at = error.find(support::urlpattern::kUnsupportedRegexpFeature);
    if (at == std::string::npos) return "";
    return "regular-expression feature std::regex lacks:" +
           error.substr(at + support::urlpattern::kUnsupportedRegexpFeature.size() + 1);
}

// The differences found in one case.
class Diffs {
  public:
    template <class A, class B>
    void expect_eq(const A& actual, const B& expected, const std::string& what) {
        if (actual == expected) return;
        std::ostringstream text;
        text << what << ": got " << ::testing::PrintToString(actual) << ", expected "
             << ::testing::PrintToString(expected);
        list.push_back(text.str());
    }
    void add(const std::string& what) { list.push_back(what); }

    std::vector<std::string> list;
};

// Runs one case. Returns the reason it is skipped, or "" when it ran; differences go to `diffs`.
std::string run_case(const json& entry, Diffs& diffs) {
    const json& pattern_args = entry.at("pattern");
    const bool expect_error = entry.contains("expected_obj") && entry.at("expected_obj") == "error";

    // The C++ API takes a base URL only together with a pattern string; an init record carries its own.
    if (pattern_args.size() >= 2 && pattern_args[0].is_object() && pattern_args[1].is_string()) {
        return "an init record with a separate base URL argument has no form in the C++ API";
    }

    UrlPatternOptions options;
    for (const json& arg : pattern_args) {
        if (arg.is_object() && arg.contains("ignoreCase"))
            options.ignore_case = arg.at("ignoreCase").get<bool>();
    }
    support::Result<UrlPattern> created = support::fail(std::string("no pattern"));
    if (pattern_args.empty()) {
        created = UrlPattern::create(UrlPatternInit{}, options);
    } else if (pattern_args[0].is_string()) {
        const std::string text = pattern_args[0].get<std::string>();
        if (pattern_args.size() >= 2 && pattern_args[1].is_string()) {
            created = UrlPattern::create(text, pattern_args[1].get<std::string>(), options);
        } else {
            created = UrlPattern::create(text, options);
        }
    } else {
        created = UrlPattern::create(init_from(pattern_args[0]), options);
    }

    if (expect_error) {
        if (created) diffs.add("construction should fail");
        return "";
    }
    if (!created) {
        if (auto skip = skip_for_unsupported_regexp(created.error()); !skip.empty()) return skip;
        diffs.add("construction failed: " + created.error());
        return "";
    }
    const UrlPattern& pattern = *created;

    // The pattern strings, from expected_obj or derived from the arguments as the JavaScript harness does.
    const json expected_obj = entry.value("expected_obj", json::object());
    std::optional<support::url::Url> base_url;
    if (!pattern_args.empty() && pattern_args[0].is_object() && pattern_args[0].contains("baseURL")) {
        auto parsed = support::url::Url::parse(pattern_args[0].at("baseURL").get<std::string>());
        if (parsed) base_url = *parsed;
    } else if (pattern_args.size() > 1 && pattern_args[1].is_string()) {
        auto parsed = support::url::Url::parse(pattern_args[1].get<std::string>());
        if (parsed) base_url = *parsed;
    }
    static const std::map<std::string, std::vector<std::string>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    const json empty_components = entry.value("exactly_empty_components", json::array());
    for (const std::string component : kComponents) {
        std::string expected;
        if (expected_obj.contains(component)) {
            expected = expected_obj.at(component).get<std::string>();
        } else if (contains(empty_components, component)) {
            expected = "";
        } else if (!pattern_args.empty() && pattern_args[0].is_object() &&
                   !pattern_args[0].value(component, std::string()).empty()) {
            expected = pattern_args[0].at(component).get<std::string>();
        } else if (!pattern_args.empty() && pattern_args[0].is_object() && [&] {
                       for (const auto& c : earlier.at(component)) {
                           if (pattern_args[0].contains(c)) return true;
                       }
                       return false;
                   }()) {
            expected = "*";
        } else if (base_url && component != "username" && component != "password") {
            expected = base_component(*base_url, component);
        } else {
            expected = "*";
        }
        diffs.expect_eq(component_of(pattern, component), expected, "pattern string of " + component);
    }

    // test() and exec().
    const json inputs = entry.value("inputs", json::array());
    const json expected_match = entry.value("expected_match", json());
    if (inputs.size() >= 2 && inputs[0].is_object()) {
        return "an init record with a separate base URL argument has no form in the C++ API";
    }
    bool tested = false;
    std::optional<UrlPatternResult> result;
    if (inputs.empty()) {
        tested = pattern.test(UrlPatternInit{});
        result = pattern.exec(UrlPatternInit{});
    } else if (inputs[0].is_string()) {
        std::optional<std::string> base;
        if (inputs.size() >= 2) base = inputs[1].get<std::string>();
        tested = pattern.test(inputs[0].get<std::string>(), base);
        result = pattern.exec(inputs[0].get<std::string>(), base);
    } else {
        tested = pattern.test(init_from(inputs[0]));
        result = pattern.exec(init_from(inputs[0]));
    }
    diffs.expect_eq(tested, !expected_match.is_null(), "test() result");
    if (expected_match.is_null()) {
        if (result) diffs.add("exec() should not match");
        return "";
    }
    if (!result) {
        diffs.add("exec() did not match");
        return "";
    }

    const json expected_inputs = expected_match.value("inputs", inputs);
    diffs.expect_eq(result->inputs.size(), expected_inputs.size(), "exec() inputs");
    for (size_t i = 0; i < result->inputs.size() && i < expected_inputs.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&result->inputs[i])) {
            diffs.expect_eq(json(*text), expected_inputs[i], "exec() inputs[" + std::to_string(i) + "]");
            continue;
        }
        const auto& init = std::get<UrlPatternInit>(result->inputs[i]);
        for (const std::string component : kComponents) {
            const auto& value = component_of(init, component);
            const json expected = expected_inputs[i].value(component, json());
            diffs.expect_eq(value ? json(*value) : json(), expected,
                            "exec() inputs[" + std::to_string(i) + "]." + component);
        }
    }

    for (const std::string component : kComponents) {
        json expected = expected_match.value(component, json());
        if (expected.is_null()) {
            expected = json{{"input", ""}, {"groups", json::object()}};
            if (!contains(empty_components, component)) expected["groups"]["0"] = "";
        }
        const UrlPatternComponentResult& actual = component_of(*result, component);
        diffs.expect_eq(actual.input, expected.at("input").get<std::string>(),
                        "exec() " + component + " input");
        json groups = json::object();
        for (const auto& [name, value] : actual.groups) groups[name] = value ? json(*value) : json();
        diffs.expect_eq(groups.dump(), expected.at("groups").dump(), "exec() " + component + " groups");
    }
    return "";
}

TEST(UrlPatternWpt, UrlPatternTestData) {
    const auto data = load_data();
    if (!data) {
        GTEST_SKIP() << "urlpattern/resources/urlpatterntestdata.json not found: set WPT_DATA_DIR to the "
                        "web-platform-tests data (now "
                     << KAVO_WPT_DATA_DIR << ")";
    }
    int passed = 0;
    std::map<std::string, int> skipped;
    int skipped_total = 0;
    for (const json& entry : *data) {
        Diffs diffs;
        std::string skip = run_case(entry, diffs);
        const std::string key = entry.at("pattern").dump(-1, ' ', true);
        const auto known = idna_library_differences().find(key);
        if (skip.empty() && known != idna_library_differences().end()) {
            if (diffs.list.empty()) {
                std::printf("note: %s passes now; its entry (%s) can go\n", key.c_str(),
                            known->second.c_str());
            } else {
                skip = "URL parser's IDNA library: " + known->second;
            }
        }
        if (!skip.empty()) {
            ++skipped[skip];
            ++skipped_total;
        } else if (diffs.list.empty()) {
            ++passed;
        } else {
            std::string text =
                "Pattern: " + entry.at("pattern").dump() + " Inputs: " + entry.value("inputs", json()).dump();
            for (const std::string& diff : diffs.list) text += "\n  " + diff;
            ADD_FAILURE() << text;
        }
    }
    for (const auto& [reason, count] : skipped) std::printf("skipped %d: %s\n", count, reason.c_str());
    std::printf("urlpatterntestdata: %d passed, %d skipped\n", passed, skipped_total);
}

}  // namespace
