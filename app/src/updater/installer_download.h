// Downloads the installer that a forced update names, reports progress to the pages, hands the file to
// the system opener and ends the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/diagnostic_tag.h"
#include "app/src/updater/update_events.h"
#include "shell/client_handle.h"

namespace client_kavo_lib {

inline constexpr std::chrono::milliseconds kInstallerTimeout = std::chrono::seconds(600);
inline constexpr std::size_t kInstallerBufferBytes = 65536;
inline constexpr std::uint64_t kProgressStepBytes = 262144;
// A disk image, as the version interface names a macOS installer: it offers macOS and Windows ones only.
inline constexpr std::string_view kDefaultInstallerName = "KAVO-update.dmg";
inline constexpr std::chrono::milliseconds kPauseAfterFailedHandOver{1200};

// What the update page shows ("update-error") when the download fails: this, then the failure.
inline constexpr std::string_view kInstallerDownloadFailedMessage = "下载更新失败：";
// ... when the system opener refused the installer: where the installer is, to open it by hand, and the
// opener's failure, on lines of their own.
inline constexpr std::string_view kInstallerSavedAtMessage = "安装包已下载到：\n";
inline constexpr std::string_view kOpenInstallerYourselfMessage = "\n请手动打开安装。\n";
// The failure of an answer outside 200 to 299: this, then the status ("404 Not Found").
inline constexpr std::string_view kInstallerHttpFailure = "download http ";
// Lines written to standard error, each followed by the failure.
inline constexpr std::string_view kInstallerDownloadFailedLine = tagged_line<"download installer failed: ">;
inline constexpr std::string_view kOpenInstallerFailedLine = tagged_line<"open installer failed: ">;

// The file name for an installer URL: its last path segment as the normalised URL spells it, or
// "KAVO-update.dmg" when the URL does not parse, has no path segments or ends in "/".
std::string installer_file_name(std::string_view download_url);

// downloaded / total * 100, rounded half up and capped at 100; 0 when total is 0.
std::uint32_t progress_percent(std::uint64_t downloaded, std::uint64_t total);

// Decides which written chunks are reported: the first one, then whenever at least 262,144 bytes have
// been written since the last report, or the announced length is reached; and the final report.
class ProgressCounter {
  public:
    explicit ProgressCounter(std::uint64_t total) : total_(total) {}

    // Counts n written bytes; the progress to report now, if any.
    std::optional<UpdateProgress> add(std::uint64_t n);
    // The report once the body has ended: percent 100, and the count as total when none was announced.
    UpdateProgress finish() const;

  private:
    std::uint64_t total_;
    std::uint64_t downloaded_ = 0;
    std::uint64_t reported_ = 0;
};

// Body of an installer-download thread; owns its handle and URL.
void download_installer(shell::ClientHandle handle, std::string download_url);

// The same with a chosen time limit per wait, for tests.
void download_installer(const shell::ClientHandle& handle, const std::string& download_url,
                        std::chrono::milliseconds timeout);

}  // namespace client_kavo_lib
