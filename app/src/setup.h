// The setup hook: decides the service's base URL, opens the main window on it and starts the version check.
#pragma once

#include <optional>
#include <string>

#include "app/src/diagnostic_tag.h"
#include "shell/client_handle.h"
#include "support/core/result.h"
#include "support/url/url.h"

namespace client_kavo_lib {

inline constexpr std::string_view kMainWindowLabel = "main";
// The environment variable that names another base URL for the service.
inline constexpr const char* kBaseUrlVariable = "CLIENT_BASE_URL";
// The start line on standard error, followed by the base URL (its password shown as kHiddenPassword).
inline constexpr std::string_view kBaseUrlLine = tagged_line<"CLIENT_BASE_URL => ">;
inline constexpr std::string_view kHiddenPassword = "***";

// The base URL from the raw value of CLIENT_BASE_URL (nothing when unset): the value unchanged when it is
// valid UTF-8 and parses as an absolute URL, else default_base_url().
support::url::Url resolve_base_url(const std::optional<std::string>& raw_value);

// The URL's text with its password, when it has one, shown as "***": standard error is no place for it.
std::string href_with_password_hidden(const support::url::Url& url);

// Called once by the shell on the main thread when the event loop is ready.
support::Status setup(shell::ClientHandle& app);

}  // namespace client_kavo_lib
