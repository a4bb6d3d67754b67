#include "app/src/download_handler.h"

#include <sys/stat.h>

#include <system_error>
#include <variant>

#include "app/src/app_state.h"
#include "app/src/download_folder.h"
#include "app/src/page_scripts.h"
#include "shell/launcher.h"
#include "support/process/log_line.h"

namespace client_kavo_lib {
namespace {

// The last component of the proposed destination when it is a plain name; else "download.bin".
std::string proposed_file_name(const std::filesystem::path& destination) {
    std::string name = destination.filename().string();
    if (name.empty() || name == "." || name == "..") return "download.bin";
    return name;
}

void on_requested(const shell::Webview& webview, shell::DownloadRequested& requested) {
    shell::ClientHandle handle = webview.handle();
    std::filesystem::path folder = resolve_download_dir(handle);
    const std::string name = proposed_file_name(requested.destination);
    std::filesystem::path path;
    // The file is created now, empty, so that downloads of one name started together each get a name of
    // their own; the webview writes over it. When no file can be created here, the name is only looked
    // up, and the webview's own attempt to write there reports the failure.
    if (auto created = create_download_file(folder, name)) {
        path = created->path();
        requested.destination_reserved = true;
    } else {
        path = unique_download_path(folder, name);
    }
    requested.destination = path;

    auto downloads = handle.state<AppState>().downloads.lock();
    if (!downloads.intact()) return;
    (*downloads)[requested.url.href()] = std::move(path);
}

void on_finished(const shell::Webview& webview, const shell::DownloadFinished& finished) {
    shell::ClientHandle handle = webview.handle();
    std::optional<std::filesystem::path> path = finished.path;
    if (!path) {
        auto downloads = handle.state<AppState>().downloads.lock();
        if (downloads.intact()) {
            auto entry = downloads->find(finished.url.href());
            if (entry != downloads->end()) {
                path = std::move(entry->second);
                downloads->erase(entry);
            }
        }
    }

    if (finished.success) schedule_open_folder(handle, path ? *path : resolve_download_dir(handle));

    std::string_view message = finished.success ? kDownloadSucceededMessage : kDownloadFailedMessage;
    (void)webview.eval_script(download_notice_script(message));  // a page that cannot be reached is not told
}

bool names_regular_file(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool names_directory(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool has_metadata(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Last resort: the opener with the client's own standard streams, not waited for; a failure to start it
// is ignored.
void start_opener_without_waiting(const shell::ClientHandle& handle, const std::filesystem::path& folder) {
    (void)handle.state<shell::SystemLauncher>().start_opener(folder.string());
}

// Steps 2 to 4 of open_folder: the folder with the system opener, else the last resort.
void open_containing_folder(const shell::ClientHandle& handle, const std::filesystem::path& path) {
    std::filesystem::path folder = path;
    if (!names_directory(path) && path.has_parent_path()) folder = path.parent_path();
    if (!has_metadata(folder)) return start_opener_without_waiting(handle, folder);
    handle.state<shell::SystemLauncher>().open_with_system_async(
        handle, folder.string(), [handle = handle.clone(), folder](support::Status opened) {
            if (!opened) start_opener_without_waiting(handle, folder);
        });
}

}  // namespace

bool handle_download_event(const shell::Webview& webview, shell::DownloadSignal signal) {
    if (auto* requested = std::get_if<shell::DownloadRequested*>(&signal)) {
        on_requested(webview, **requested);
    } else if (auto* finished = std::get_if<const shell::DownloadFinished*>(&signal)) {
        on_finished(webview, **finished);
    }
    return true;
}

void schedule_open_folder(const shell::ClientHandle& handle, const std::filesystem::path& path) {
    std::filesystem::path kept = path;
    auto posted = handle.run_on_main_thread([handle = handle.clone(), path]() { open_folder(handle, path); });
    if (!posted) {
        support::process::log_line(std::string(kScheduleOpenFolderFailedLine) + posted.error());
        open_folder(handle, kept);
    }
}

void open_folder(const shell::ClientHandle& handle, const std::filesystem::path& path) {
    if (names_regular_file(path)) {
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::canonical(path, error);
        if (!error) {
            handle.state<shell::SystemLauncher>().reveal_in_file_manager_async(
                handle, std::span(&canonical, 1), [handle = handle.clone(), path](support::Status revealed) {
                    if (!revealed) open_containing_folder(handle, path);
                });
            return;
        }
    }
    open_containing_folder(handle, path);
}

}  // namespace client_kavo_lib
