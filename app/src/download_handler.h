// Downloads of the main window: saved under free names in the client's folder, shown in the file manager,
// and announced to the page.
#pragma once

#include <filesystem>

#include "app/src/diagnostic_tag.h"
#include "shell/client_handle.h"
#include "shell/window.h"

namespace client_kavo_lib {

inline constexpr std::string_view kDownloadSucceededMessage = "下载完成";
inline constexpr std::string_view kDownloadFailedMessage = "下载失败，请重试";
// Written to standard error when the folder cannot be shown from the main thread, followed by why.
inline constexpr std::string_view kScheduleOpenFolderFailedLine =
    tagged_line<"schedule open folder failed: ">;

// The main webview's download handler; always allows.
bool handle_download_event(const shell::Webview& webview, shell::DownloadSignal signal);

// Shows `path` in the file manager from the main thread (the request starts at once when called there).
void schedule_open_folder(const shell::ClientHandle& handle, const std::filesystem::path& path);

// Reveals an existing file, else opens its folder with the system opener, else starts the opener on the
// folder without waiting. Silent. Returns once the first step has started: each later step runs on the
// main thread when the answer to the one before has come, so neither the file manager nor the opener is
// ever waited for.
void open_folder(const shell::ClientHandle& handle, const std::filesystem::path& path);

}  // namespace client_kavo_lib
