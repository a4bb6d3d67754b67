// Scripts the client runs in its pages: the main window's print and link patches, and the download notice.
#pragma once

#include <string>
#include <string_view>

namespace client_kavo_lib {

// Routes the page's window.print() to the native print command when the page runs inside the client.
extern const std::string_view print_patch_script;

// Sends links that would open a new browsing context to the system browser through open_external_url.
extern const std::string_view link_patch_script;

// Calls the page's own showMessage(), when it has one, with `message`.
std::string download_notice_script(std::string_view message);

}  // namespace client_kavo_lib
