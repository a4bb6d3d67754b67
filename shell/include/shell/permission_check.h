// The permission check of page command calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "support/core/result.h"
#include "support/url/url.h"

namespace shell {

// The page that makes a call: one of the shell's own local pages (asset scheme), or a remote page with its
// URL (none when the webview's URL could not be read or parsed: such a page matches no remote grant).
struct CallingPage {
    bool local = false;
    std::optional<support::url::Url> url;

    static CallingPage local_page() { return CallingPage{true, std::nullopt}; }
    static CallingPage remote(support::url::Url page_url) { return CallingPage{false, std::move(page_url)}; }
};

// "Command {key} not allowed by ACL".
std::string command_not_allowed_text(std::string_view key);

// Whether a grant's page context covers the page: a local grant covers local pages, a remote grant remote
// pages whose URL matches its pattern.
bool page_context_matches(const PageContext& context, const CallingPage& page);

// Decides one call. Keys with the "plugin:" prefix are always checked; other keys when the page is remote,
// and when it is local only if data.check_own_commands. A call that is not checked is allowed with no
// grants. A checked call is refused when a denied grant covers the page (labels play no part there), when
// the key has no allowed grants, or when no allowed grant covers the page together with the webview label
// (webview globs) or the window label (window globs). Allowed: the matching grants, in table order,
// pointing into `data`. Refused: command_not_allowed_text(key).
support::Result<std::vector<const CommandGrant*>> check_command_access(const PermissionData& data,
                                                                       std::string_view key,
                                                                       std::string_view webview_label,
                                                                       std::string_view window_label,
                                                                       const CallingPage& page);

}  // namespace shell
