// The scripts the shell injects into pages, and the pieces of the page protocol.
#pragma once

#include <cstddef>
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

// The largest message a page may send through the bridge, in bytes of UTF-8, before the key goes in.
// Commands carry URLs, flags and small event payloads; a message of this size is read in a few
// milliseconds, so no page holds the window up or swells the client with one.
inline constexpr std::size_t kMaxBridgeMessageBytes = 64 * 1024;
// The rejection of a larger message, by the page API, the web process's port and the shell alike.
inline constexpr std::string_view kBridgeMessageTooLargeText = "the command message is larger than 64 KiB";

// The most bytes of one page's messages (as kMaxBridgeMessageBytes counts them) that may wait for the
// shell's answer at once, counted by the web process's port per page, whichever of its documents sent them.
// The shell reads messages one at a time on its main thread and a page can post far faster: what waits is
// held by the client's process. The smallest messages cost it most for their size (several hundred bytes
// each besides their text); this bound keeps a flood of them to a few MiB there, and one of the largest
// messages to 8 at a time. A page's ordinary burst, hundreds of small calls at once, takes a small part of
// it.
inline constexpr std::size_t kMaxBridgeBytesInFlight = 512 * 1024;
static_assert(kMaxBridgeBytesInFlight >= kMaxBridgeMessageBytes,
              "a lone message within its bound always goes");
// The port's answer to a message that would pass it.
inline constexpr std::string_view kBridgeBudgetExceededText =
    "the page's command messages waiting for an answer would pass 512 KiB";

// The message as the port sends it to the shell: kKeyedMessageStart, the key, kKeyedMessageKeyEnd, then
// the page API's message ({"id":…}) without its opening brace.
inline constexpr std::string_view kKeyedMessageStart = R"({"key":")";
inline constexpr std::string_view kKeyedMessageKeyEnd = R"(",)";
inline std::string keyed_bridge_message(std::string_view key, std::string_view message) {
    std::string keyed;
    keyed.reserve(kKeyedMessageStart.size() + key.size() + kKeyedMessageKeyEnd.size() + message.size());
    keyed.append(kKeyedMessageStart).append(key).append(kKeyedMessageKeyEnd).append(message.substr(1));
    return keyed;
}
// The largest keyed message the shell reads: the largest page message with the key put in.
inline constexpr std::size_t max_keyed_bridge_message_bytes(std::size_t key_size) {
    return kKeyedMessageStart.size() + key_size + kKeyedMessageKeyEnd.size() + kMaxBridgeMessageBytes - 1;
}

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
