// Once per run, right after start-up: asks the service whether this client version must be replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/app_state.h"
#include "app/src/diagnostic_tag.h"
#include "app/src/updater/version_records.h"
#include "shell/client_handle.h"
#include "support/url/url.h"

namespace client_kavo_lib {

inline constexpr std::chrono::milliseconds kVersionCheckTimeout = std::chrono::seconds(12);
// The longest version answer read. The answer is a small record; a longer body is not read further and
// fails as every unreadable body does ("error decoding response body").
inline constexpr std::uint64_t kMaxVersionAnswerBytes = 1024 * 1024;

inline constexpr std::string_view kDefaultUpdateTitle = "发现新版本";
inline constexpr std::string_view kDefaultUpdateContent = "有可用的新版本，更新后体验更好，建议现在升级。";
inline constexpr std::string_view kDefaultUpdateButtonTitle = "立即升级";

// Why a check found no answer to act on.
inline constexpr std::string_view kVersionHttpFailure = "version api http ";  // then the status
inline constexpr std::string_view kVersionUnsuccessful = "version api success=false";
inline constexpr std::string_view kVersionMissingData = "version api missing data";
// Lines written to standard error.
inline constexpr std::string_view kVersionCheckFailedLine =
    tagged_line<"version check failed: ">;  // then why
inline constexpr std::string_view kUpdateSkippedLine =
    tagged_line<"force update skipped: no platform download url">;

// The base URL with its path replaced by "/api/client/version", its query by
// "version=<client version>&platform=macos", and no fragment.
std::string version_url(support::url::Url base_url);

// What an answer of the version interface leads to.
struct VersionDecision {
    enum Kind { Failed, NoUpdate, Skipped, Offer };
    Kind kind = NoUpdate;
    std::string failure;  // Failed
    PendingUpdate offer;  // Offer
};
VersionDecision decide_update(const ApiEnvelope& envelope);

// Body of the detached version-check thread; owns the handle and the base URL.
void check_version_task(shell::ClientHandle handle, support::url::Url base_url);

// Asks the version interface; stores an offer and posts show_update_window, or writes at most one line.
void check_version(const shell::ClientHandle& handle, const support::url::Url& base_url,
                   std::chrono::milliseconds timeout = kVersionCheckTimeout);

}  // namespace client_kavo_lib
