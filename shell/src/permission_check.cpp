#include "shell/permission_check.h"

#include "support/url/url.h"
#include "support/urlpattern/url_pattern.h"

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool any_glob_matches(const std::vector<support::glob::Glob>& globs, std::string_view label) {
    for (const auto& glob : globs) {
        if (glob.matches(label)) return true;
    }
    return false;
}

// Whether a component's pattern text is plain fixed text (no wildcard, group, modifier or escape), so that it
// matches exactly the component equal to it.
bool is_fixed_text(std::string_view pattern) {
    if (pattern.empty()) return false;
    for (char c : pattern) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

// A cheap early answer for the usual patterns: a fixed scheme or host that differs from the page's cannot
// match, whatever the rest of the pattern says. Anything else goes to the full match.
bool surely_differs(const support::urlpattern::UrlPattern& pattern, const support::url::Url& url) {
    const std::string& protocol = pattern.protocol();
    if (is_fixed_text(protocol) && protocol != url.scheme_view()) return true;
    const std::string& hostname = pattern.hostname();
    if (is_fixed_text(hostname) && hostname != url.hostname_view()) return true;
    return false;
}

}  // namespace

std::string command_not_allowed_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

bool page_context_matches(const PageContext& context, const CallingPage& page) {
    if (context.local) return page.local;
    if (page.local || !page.url || !context.pattern) return false;
    if (surely_differs(*context.pattern, *page.url)) return false;
    return context.pattern->test(*page.url);
}

support::Result<std::vector<const CommandGrant*>> check_command_access(const PermissionData& data,
                                                                       std::string_view key,
                                                                       std::string_view webview_label,
                                                                       std::string_view window_label,
                                                                       const CallingPage& page) {
    const bool plugin_command = key.starts_with(kPluginPrefix);
    if (!plugin_command && page.local && !data.check_own_commands) return std::vector<const CommandGrant*>{};

    if (auto denied = data.denied.find(key); denied != data.denied.end()) {
        for (const auto& grant : denied->second) {
            if (page_context_matches(grant.page_context, page))
                return support::fail(command_not_allowed_text(key));
        }
    }

    auto allowed = data.allowed.find(key);
    if (allowed == data.allowed.end()) return support::fail(command_not_allowed_text(key));

    std::vector<const CommandGrant*> matched;
    for (const auto& grant : allowed->second) {
        if (!page_context_matches(grant.page_context, page)) continue;
        if (any_glob_matches(grant.webview_globs, webview_label) ||
            any_glob_matches(grant.window_globs, window_label)) {
            matched.push_back(&grant);
        }
    }
    if (matched.empty()) return support::fail(command_not_allowed_text(key));
    return matched;
}

}  // namespace shell
