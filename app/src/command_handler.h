// The client's page commands: print_page, open_external_url, get_update_info, start_update_download,
// resize_update_window.
#pragma once

#include "shell/command.h"

namespace client_kavo_lib {

inline constexpr std::string_view kUpdateWindowLabel = "update";
inline constexpr double kUpdateWindowWidth = 400;
inline constexpr double kUpdateWindowHeight = 220;
inline constexpr double kUpdateWindowHeightWithProgress = 248;

// What a page's call gets back when the command cannot be carried out.
inline constexpr std::string_view kMainWindowNotFound = "main window not found";
inline constexpr std::string_view kUpdateWindowNotFound = "update window not found";
inline constexpr std::string_view kUnsupportedUrlScheme = "unsupported url scheme";
inline constexpr std::string_view kUpdateStateLockFailed = "update state lock failed";
inline constexpr std::string_view kNoPendingUpdate = "no pending update";
// start_update_download before an offer: shown to the user on the update page.
inline constexpr std::string_view kNoInstallerForPlatform = "暂无本平台安装包下载地址";

// Answers each of the five commands exactly once and returns true; declines any other name.
bool dispatch_command(shell::CommandCall& call);

}  // namespace client_kavo_lib
