// Showing files selected in the desktop's file manager.
#pragma once

#include <filesystem>
#include <span>

#include "support/core/result.h"

namespace shell::detail {

// org.freedesktop.FileManager1.ShowItems on the session bus with the files' file:// URIs (relative paths
// are made absolute first). Fails with the D-Bus error's text.
support::Status show_items_in_file_manager(std::span<const std::filesystem::path> paths);

}  // namespace shell::detail
