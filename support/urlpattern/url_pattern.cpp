/*
 * Builds a URL pattern from pattern text or an init record and matches URLs against it.
 * Construction processes the init, turns each missing part into the wildcard "*", drops a scheme's
 * default port, and compiles all eight parts into components, each with its own canonicalizer and
 * options. The pathname's kind follows the compiled protocol. Matching takes a URL string with an
 * optional base, an init record, or a parsed URL. Strings are parsed first, init records are
 * processed as URLs, and each form ends in per-part tests or executions over the compiled parts.
 */
#include "support/urlpattern/url_pattern.h"

#include <charconv>

#include "support/urlpattern/canonicalize.h"
#include "support/urlpattern/component.h"
#include "support/urlpattern/constructor_string_parser.h"
#include "support/urlpattern/url_pattern_init.h"

namespace support::urlpattern {

// The eight compiled parts, reached through compiled_; every matching method reads them through
// const access only.
struct UrlPattern::Compiled {
    Component protocol;
    Component username;
    Component password;
    Component hostname;
    Component port;
    Component pathname;
    Component search;
    Component hash;
};

namespace {

// The eight parts of a URL, in the form the components are matched against.
struct UrlParts {
    std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

// Detects a bracketed IPv6 hostname pattern: "[::1]" begins with '[', while "{[" and "\[" begin
// one inside a group or behind an escape. A lone "[" is shorter than two and counts as not IPv6.
bool hostname_pattern_is_ipv6(std::string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// Compiles one part and prefixes any failure with the part's name and its pattern text, in the
// form: hostname pattern "a(b": followed by the component's own message.
support::Result<Component> compile_part(const char* name, const std::string& pattern,
                                        const EncodingCallback& encode, const Options& options) {
    auto component = Component::compile(pattern, encode, options);
    if (!component) return fail(std::string(name) + " pattern \"" + pattern + "\": " + component.error());
    return component;
}

// Short-circuits, so parts after the first one that fails are never tested.
bool test_parts(const UrlPattern::Compiled& c, const UrlParts& p) {
    // Protocol, host and port first: they tell most URLs apart.
    return c.protocol.test(p.protocol) && c.hostname.test(p.hostname) && c.port.test(p.port) &&
           c.pathname.test(p.pathname) && c.username.test(p.username) && c.password.test(p.password) &&
           c.search.test(p.search) && c.hash.test(p.hash);
}

// Executes the parts in URL order, keeping each matched part's input text and groups. The first
// part that does not match discards everything and yields nothing, and inputs is stored only after
// all eight have matched.
std::optional<UrlPatternResult> exec_parts(const UrlPattern::Compiled& c, const UrlParts& p,
                                           std::vector<UrlPatternInput> inputs) {
    UrlPatternResult result;
    // Each step pairs a component with the text it reads and the result slot it fills, so that one
    // loop covers all eight parts.
    const std::pair<const Component*, std::pair<std::string_view, UrlPatternComponentResult*>> steps[] = {
        {&c.protocol, {p.protocol, &result.protocol}},
        {&c.username, {p.username, &result.username}},
        {&c.password, {p.password, &result.password}},
        {&c.hostname, {p.hostname, &result.hostname}},
        {&c.port, {p.port, &result.port}},
        {&c.pathname, {p.pathname, &result.pathname}},
        {&c.search, {p.search, &result.search}},
        {&c.hash, {p.hash, &result.hash}},
    };
    for (const auto& [component, target] : steps) {
        auto groups = component->exec(target.first);
        if (!groups) return std::nullopt;
        target.second->input = std::string(target.first);
        target.second->groups = std::move(*groups);
    }
    result.inputs = std::move(inputs);
    return result;
}

// Holds the parts of a parsed URL that are not views into it.
struct UrlPartsOf {
    // parts views username, password and port here, so a copy or move of this object leaves those
    // views on the source's strings. The other views point into the URL, which must outlive parts.
    std::string username, password, port;
    UrlParts parts;

    explicit UrlPartsOf(const support::url::Url& url)
        : username(url.username()), password(url.password()), port(url.port()) {
        parts.protocol = url.scheme_view();
        parts.username = username;
        parts.password = password;
        parts.hostname = url.hostname_view();
        parts.port = port;
        parts.pathname = url.pathname_view();
        // An absent query or fragment is matched as the empty string, the same as an empty one.
        parts.search = url.query_view().value_or(std::string_view());
        parts.hash = url.fragment_view().value_or(std::string_view());
    }
};

// Dereferences each of the eight fields, so the processed init must have every one of them set.
UrlParts parts_of(const UrlPatternInit& processed) {
    UrlParts p;
    p.protocol = *processed.protocol;
    p.username = *processed.username;
    p.password = *processed.password;
    p.hostname = *processed.hostname;
    p.port = *processed.port;
    p.pathname = *processed.pathname;
    p.search = *processed.search;
    p.hash = *processed.hash;
    return p;
}

// Parses a URL string against an optional base; nothing when either does not parse.
std::optional<support::url::Url> parse_input(std::string_view input,
                                             std::optional<std::string_view> base_url) {
    std::optional<support::url::Url> base;
    if (base_url) {
        auto parsed = support::url::Url::parse(*base_url);
        // An unparsable base fails the whole call, even when input is an absolute URL that needs
        // no base.
        if (!parsed) return std::nullopt;
        base = std::move(*parsed);
    }
    auto url = support::url::Url::parse(input, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return std::move(*url);
}

}  // namespace

support::Result<UrlPattern> UrlPattern::create(std::string_view pattern, const UrlPatternOptions& options) {
    auto init = parse_constructor_string(pattern);
    if (!init) return fail(std::move(init).error());
    // With no base URL nothing can supply a protocol, so pattern text such as "/books/:id" alone
    // is refused.
    if (!init->protocol) {
        return fail("the pattern \"" + std::string(pattern) + "\" has no protocol and no base URL was given");
    }
    return create(*init, options);
}

support::Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::string_view base_url,
                                               const UrlPatternOptions& options) {
    auto init = parse_constructor_string(pattern);
    if (!init) return fail(std::move(init).error());
    // Leaves resolving against the base to the init overload's processing, and skips the protocol
    // check of the one-argument form.
    init->base_url = std::string(base_url);
    return create(*init, options);
}

support::Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, const UrlPatternOptions& options) {
    auto processed = process_init(init, InitType::Pattern);
    if (!processed) return fail(std::move(processed).error());
    UrlPatternInit& p = *processed;
    for (auto* part :
         {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
        // A part still absent after processing matches anything: it becomes the wildcard "*".
        if (!*part) *part = std::string("*");
    }
    // A default port given for a special scheme becomes an empty port pattern, for example "https"
    // with "443", so that the pattern also matches URLs that omit the port.
    if (is_special_scheme(*p.protocol) && is_default_port(*p.protocol, *p.port)) *p.port = std::string();

    auto compiled = std::make_shared<Compiled>();
    // The first five parts ignore options.ignore_case and are compiled with their fixed options.
    auto protocol = compile_part("protocol", *p.protocol, canonicalize_protocol, kDefaultOptions);
    if (!protocol) return fail(std::move(protocol).error());
    compiled->protocol = std::move(*protocol);
    auto username = compile_part("username", *p.username, canonicalize_username, kDefaultOptions);
    if (!username) return fail(std::move(username).error());
    compiled->username = std::move(*username);
    auto password = compile_part("password", *p.password, canonicalize_password, kDefaultOptions);
    if (!password) return fail(std::move(password).error());
    compiled->password = std::move(*password);
    auto hostname = compile_part(
        "hostname", *p.hostname,
        hostname_pattern_is_ipv6(*p.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
        kHostnameOptions);
    if (!hostname) return fail(std::move(hostname).error());
    compiled->hostname = std::move(*hostname);
    auto port = compile_part(
        "port", *p.port, [](std::string_view v) { return canonicalize_port(v); }, kDefaultOptions);
    if (!port) return fail(std::move(port).error());
    compiled->port = std::move(*port);

    Options compile_options = kDefaultOptions;
    compile_options.ignore_case = options.ignore_case;
    // The initial failure is only a placeholder, because both branches below assign pathname.
    support::Result<Component> pathname = fail(std::string());
    // The pathname rules depend on the compiled protocol, which is why protocol is compiled first.
    // A protocol pattern matching a special scheme gets the hierarchical path canonicalizer and
    // kPathnameOptions; any other gets the opaque one.
    if (protocol_matches_special_scheme(compiled->protocol)) {
        Options path_options = kPathnameOptions;
        path_options.ignore_case = options.ignore_case;
        pathname = compile_part("pathname", *p.pathname, canonicalize_pathname, path_options);
    } else {
        pathname = compile_part("pathname", *p.pathname, canonicalize_opaque_pathname, compile_options);
    }
    if (!pathname) return fail(std::move(pathname).error());
    compiled->pathname = std::move(*pathname);
    auto search = compile_part("search", *p.search, canonicalize_search, compile_options);
    if (!search) return fail(std::move(search).error());
    compiled->search = std::move(*search);
    auto hash = compile_part("hash", *p.hash, canonicalize_hash, compile_options);
    if (!hash) return fail(std::move(hash).error());
    compiled->hash = std::move(*hash);
    return UrlPattern(std::move(compiled));
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    // A string that does not parse, alone or against its base, matches nothing.
    auto url = parse_input(input, base_url);
    return url && test(*url);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
    // The init is processed as a URL, not as a pattern; failed processing counts as no match.
    auto processed = process_init(input, InitType::Url);
    return processed && test_parts(*compiled_, parts_of(*processed));
}

bool UrlPattern::test(const support::url::Url& url) const {
    // Reads each part only when the parts before it have matched, and then without allocating: this runs
    // for every page command call.
    const Compiled& c = *compiled_;
    if (!c.protocol.test(url.scheme_view()) || !c.hostname.test(url.hostname_view())) return false;
    // An absent port tests as the empty string; port 8080 is written as "8080", giving port_size
    // 4.
    char port[8];
    size_t port_size = 0;
    if (auto number = url.port_number()) {
        port_size = static_cast<size_t>(std::to_chars(port, port + sizeof port, *number).ptr - port);
    }
    if (!c.port.test(std::string_view(port, port_size)) || !c.pathname.test(url.pathname_view()))
        return false;
    if (!c.search.test(url.query_view().value_or(std::string_view())) ||
        !c.hash.test(url.fragment_view().value_or(std::string_view()))) {
        return false;
    }
    // Username and password come last, and unlike the other parts they are not read through view
    // accessors.
    return c.username.test(url.username()) && c.password.test(url.password());
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    auto url = parse_input(input, base_url);
    if (!url) return std::nullopt;
    // inputs records the string and then, when given, the base.
    std::vector<UrlPatternInput> inputs{std::string(input)};
    if (base_url) inputs.emplace_back(std::string(*base_url));
    return exec_parts(*compiled_, UrlPartsOf(*url).parts, std::move(inputs));
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    auto processed = process_init(input, InitType::Url);
    if (!processed) return std::nullopt;
    // The result keeps the original, unprocessed init as its recorded input.
    return exec_parts(*compiled_, parts_of(*processed), {input});
}

std::optional<UrlPatternResult> UrlPattern::exec(const support::url::Url& url) const {
    // The URL's href is the recorded input.
    return exec_parts(*compiled_, UrlPartsOf(url).parts, {url.href()});
}

// Each accessor returns the pattern string held by its compiled component.
const std::string& UrlPattern::protocol() const { return compiled_->protocol.pattern_string(); }
const std::string& UrlPattern::username() const { return compiled_->username.pattern_string(); }
const std::string& UrlPattern::password() const { return compiled_->password.pattern_string(); }
const std::string& UrlPattern::hostname() const { return compiled_->hostname.pattern_string(); }
const std::string& UrlPattern::port() const { return compiled_->port.pattern_string(); }
const std::string& UrlPattern::pathname() const { return compiled_->pathname.pattern_string(); }
const std::string& UrlPattern::search() const { return compiled_->search.pattern_string(); }
const std::string& UrlPattern::hash() const { return compiled_->hash.pattern_string(); }

// True as soon as any of the eight parts has a regular expression group.
bool UrlPattern::has_regexp_groups() const {
    const Compiled& c = *compiled_;
    for (const Component* component :
         {&c.protocol, &c.username, &c.password, &c.hostname, &c.port, &c.pathname, &c.search, &c.hash}) {
        if (component->has_regexp_groups()) return true;
    }
    return false;
}

}  // namespace support::urlpattern
