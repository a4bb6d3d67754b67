// Showing files selected in the desktop's file manager, without waiting for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "support/core/result.h"

namespace shell::detail {

// How long the file manager has to answer. One that runs answers at once; one that the bus starts for
// the request needs a few seconds. Past this the caller goes on with its fallback, and a file manager
// that answers very late may still show the file: better than leaving the user with nothing for the
// 25 s of GDBus's default.
inline constexpr std::chrono::milliseconds kFileManagerAnswerTimeout{5000};

// "the file manager did not answer within 5 s".
std::string file_manager_silent_text();

// Asks org.freedesktop.FileManager1.ShowItems on the session bus for the files' file:// URIs (relative
// paths are made absolute first) over a connection of its own, and returns at once. `answered` is
// called exactly once, on the launch watch's thread (or before this returns, when the request cannot be
// made): success when the file manager answered; else the D-Bus error's text, file_manager_silent_text(),
// or the reason the request could not be made.
//
// The bus is DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in XDG_RUNTIME_DIR, both read here on the
// caller's thread; no bus is started for the request.
void show_items_in_file_manager(std::span<const std::filesystem::path> paths,
                                std::function<void(support::Status)> answered);

}  // namespace shell::detail
