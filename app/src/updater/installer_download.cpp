/*
 * Downloads an installer and hands it to the system opener. download_phase streams the HTTP body
 * into a newly created file in the download folder, and ProgressCounter decides when progress is
 * emitted. hand_over then sends the done event, opens the installer and requests exit with status
 * 0. If download_phase fails, the failure is logged and sent to the page as an update error, and
 * the client keeps running.
 */
#include "app/src/updater/installer_download.h"

#include <cmath>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

#include "app/src/client_identity.h"
#include "app/src/download_folder.h"
#include "app/src/updater/update_events.h"
#include "shell/launcher.h"
#include "support/http/http_client.h"
#include "support/process/log_line.h"
#include "support/unicode/utf8.h"
#include "support/url/url.h"

namespace client_kavo_lib {
namespace {

// Downloads into the folder; the complete file's path, or the failure text.
support::Result<std::filesystem::path> download_phase(const shell::ClientHandle& handle,
                                                      const std::string& download_url,
                                                      std::chrono::milliseconds timeout) {
    // No bound on the body: it goes to the file as it arrives, never whole into memory.
    auto client = support::http::Client::build({timeout, client_user_agent(), std::nullopt});
    // Each failure up to and including the status check returns before any file is created.
    if (!client) return support::fail(std::move(client).error());
    auto response = client->get(download_url);
    if (!response) return support::fail(std::move(response).error());
    // Only a 2xx status is accepted; any other is reported with its status text.
    if (response->status() < 200 || response->status() > 299) {
        return support::fail(std::string(kInstallerHttpFailure) +
                             support::http::status_text(response->status()));
    }
    // An unknown length counts as 0, which keeps every reported percent at 0 until finish()
    // reports 100.
    const std::uint64_t total = response->content_length().value_or(0);

    // Created exclusively: another download of the same installer gets a file of its own.
    auto file = create_download_file(resolve_download_dir(handle), installer_file_name(download_url));
    // From here on, the file stays in the folder whatever happens; nothing below removes it.
    if (!file) return support::fail(std::move(file).error());

    std::vector<std::byte> buffer(kInstallerBufferBytes);
    ProgressCounter progress(total);
    for (;;) {
        auto read = response->read_chunk(buffer);
        if (!read) return support::fail(std::move(read).error());
        // A zero-length read marks the end of the body.
        if (*read == 0) break;
        if (auto written = file->write_all(std::span(buffer.data(), *read)); !written)
            return support::fail(written.error());
        if (auto due = progress.add(*read)) (void)emit_update_progress(handle, *due);
    }
    (void)emit_update_progress(handle, progress.finish());
    return file->path();
}

// The done event goes out before the opener is tried. When opening fails, the page is told where
// the installer was saved and the thread sleeps. Exit is requested in both cases.
void hand_over(const shell::ClientHandle& handle, const std::filesystem::path& installer) {
    (void)emit_update_done(handle);
    std::string path_text;
    // The native path becomes UTF-8 with invalid sequences replaced, and the opener and the
    // message both get this text.
    support::unicode::append_utf8_replacing_errors(installer.native(), path_text);
    auto opened = handle.state<shell::SystemLauncher>().open_with_system(path_text);
    if (!opened) {
        support::process::log_line(std::string(kOpenInstallerFailedLine) + opened.error());
        (void)emit_update_error(handle, std::string(kInstallerSavedAtMessage) + path_text +
                                            std::string(kOpenInstallerYourselfMessage) + opened.error());
        std::this_thread::sleep_for(kPauseAfterFailedHandOver);
    }
    handle.request_exit(0);
}

}  // namespace

std::string installer_file_name(std::string_view download_url) {
    auto url = support::url::Url::parse(download_url);
    if (!url) return std::string(kDefaultInstallerName);
    std::string path = url->pathname();
    if (path.empty() || path.front() != '/') return std::string(kDefaultInstallerName);
    std::string segment = path.substr(path.rfind('/') + 1);
    if (segment.empty()) return std::string(kDefaultInstallerName);
    return segment;
}

// Rounds half up: 1 of 3 is 33.3 and gives 33, and 2 of 3 is 66.7 and gives 67. Anything from 100
// up is capped at 100, and a zero total gives 0.
std::uint32_t progress_percent(std::uint64_t downloaded, std::uint64_t total) {
    if (total == 0) return 0;
    double percent = std::floor(static_cast<double>(downloaded) / static_cast<double>(total) * 100.0 + 0.5);
    return percent >= 100.0 ? 100 : static_cast<std::uint32_t>(percent);
}

// Reports the first chunk, because reported_ is still 0, and the chunk that reaches the announced
// total. After that it reports whenever kProgressStepBytes or more have arrived since the last
// report.
std::optional<UpdateProgress> ProgressCounter::add(std::uint64_t n) {
    downloaded_ += n;
    if (downloaded_ == total_ || reported_ == 0 || downloaded_ - reported_ >= kProgressStepBytes) {
        reported_ = downloaded_;
        return UpdateProgress{downloaded_, total_, progress_percent(downloaded_, total_)};
    }
    return std::nullopt;
}

// Always 100 percent; when the total is unknown, the bytes received are given as the total.
UpdateProgress ProgressCounter::finish() const {
    return UpdateProgress{downloaded_, total_ > 0 ? total_ : downloaded_, 100};
}

// The same download with kInstallerTimeout for the HTTP client.
void download_installer(shell::ClientHandle handle, std::string download_url) {
    download_installer(handle, download_url, kInstallerTimeout);
}

void download_installer(const shell::ClientHandle& handle, const std::string& download_url,
                        std::chrono::milliseconds timeout) {
    auto installer = download_phase(handle, download_url, timeout);
    if (!installer) {
        support::process::log_line(std::string(kInstallerDownloadFailedLine) + installer.error());
        (void)emit_update_error(handle, std::string(kInstallerDownloadFailedMessage) + installer.error());
        return;
    }
    hand_over(handle, *installer);
}

}  // namespace client_kavo_lib
