// The scripts the shell injects into pages, and the pieces of the page protocol.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The name of the global object ("window.__SHELL__").
inline constexpr std::string_view kGlobalObjectName = "__SHELL__";
// The native port the web process gives each document of the main frame before any script runs, as a
// property of the window that the core page API takes off at once (see core_page_api_script).
inline constexpr std::string_view kBridgePortName = "__shell_bridge_port";
// The name of the messages between the port and the shell: a page API message with the key put in, and
// the answer's JSON text.
inline constexpr std::string_view kBridgeMessageName = "shell-bridge-message";

// The core page API, in the page's own world: window.__SHELL__ with core.invoke(cmd, args) -> Promise and
// event.listen(name, handler) -> Promise<id> / event.unlisten(name, id). It carries no secret; it reaches
// the shell through the port (kBridgePortName), which it takes before any page script runs.
std::string_view core_page_api_script();
// Adds window.__SHELL__.opener (openUrl, openPath, revealItemInDir) when the global object exists.
std::string_view launcher_page_api_script();
// The script that hands one event to the listeners `ids` of a page:
//   window.__SHELL__&&window.__SHELL__.__deliver(<name as JSON string>,<ids as JSON array>,<payload>)
std::string event_delivery_script(std::string_view name, std::span<const std::uint64_t> ids,
                                  std::string_view payload_json);

}  // namespace shell
