// The scripts the shell injects into pages, and the pieces of the page protocol.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The name of the global object ("window.__SHELL__") and of the script message channel.
inline constexpr std::string_view kGlobalObjectName = "__SHELL__";
inline constexpr std::string_view kMessageHandlerName = "__shell_ipc";
// The shell's own script world: it holds the message channel and the key, out of every page's reach.
inline constexpr std::string_view kBridgeWorldName = "__shell_bridge";
// Stands for the per-process key in the bridge world's script until the shell injects it.
inline constexpr std::string_view kKeyPlaceholder = "__SHELL_IPC_KEY__";

// The core page API, in the page's own world: window.__SHELL__ with core.invoke(cmd, args) -> Promise and
// event.listen(name, handler) -> Promise<id> / event.unlisten(name, id). It carries no secret; it reaches
// the bridge world's script through a private port handed over at document start.
std::string_view core_page_api_script();
// Adds window.__SHELL__.opener (openUrl, openPath, revealItemInDir) when the global object exists.
std::string_view launcher_page_api_script();
// The bridge world's script: takes the page API's messages, puts the key into each and posts it to the
// channel, hands the answers back. A template (see kKeyPlaceholder).
std::string_view bridge_world_script();

// The script with every key placeholder replaced by `key`.
std::string fill_key(std::string_view script, std::string_view key);

// The script that hands one event to the listeners `ids` of a page:
//   window.__SHELL__&&window.__SHELL__.__deliver(<name as JSON string>,<ids as JSON array>,<payload>)
std::string event_delivery_script(std::string_view name, std::span<const std::uint64_t> ids,
                                  std::string_view payload_json);

}  // namespace shell
