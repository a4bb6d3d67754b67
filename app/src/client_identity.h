// How the client names itself: its version text, its user agent, and the service's home page.
#pragma once

#include <string>
#include <string_view>

namespace client_kavo_lib {

// The configured version; it ends the user-agent token and is sent to the version interface.
inline constexpr std::string_view kClientVersion = KAVO_CLIENT_VERSION;

// The service's web host, a build-time setting.
inline constexpr std::string_view kServiceHost = KAVO_SERVICE_HOST;

// "Mozilla/5.0 (Macintosh; ...) Safari/605.1.15 KAVOClient/0.2.0": sent by the main webview and by every
// HTTP request of the updater. The service recognises the client by /KAVOClient/i.
const std::string& client_user_agent();

// "https://<service host>/?from=client": the base URL when CLIENT_BASE_URL gives none.
const std::string& default_base_url();

}  // namespace client_kavo_lib
