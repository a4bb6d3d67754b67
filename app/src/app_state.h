// The client's one shared state record, registered with the shell at start-up and looked up by type.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/src/guarded_slot.h"

namespace client_kavo_lib {

// The update offer that the version check found. All four texts are always present;
// `download_url` is never empty and has no white space at either end.
struct PendingUpdate {
    std::string title;
    std::string content;
    std::string button_title;
    std::string download_url;
};

struct AppState {
    // Download URL text -> the file path chosen for it, while the download runs. Main thread only.
    GuardedSlot<std::unordered_map<std::string, std::filesystem::path>> downloads;
    // Written once by the version check, read by the update commands.
    GuardedSlot<std::optional<PendingUpdate>> pending_update;
};

}  // namespace client_kavo_lib
