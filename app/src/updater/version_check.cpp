/*
 * Asks the service's version interface whether this client must be replaced and acts on the
 * answer. fetch_envelope does the HTTP exchange and reads the envelope. decide_update then turns
 * the envelope into one of four outcomes, and check_version logs failures and skips. On an offer,
 * check_version stores it in the AppState slot before it posts show_update_window to the main
 * thread.
 */
#include "app/src/updater/version_check.h"

#include "app/src/client_identity.h"
#include "app/src/updater/update_window.h"
#include "support/http/error_text.h"
#include "support/http/http_client.h"
#include "support/process/log_line.h"
#include "support/unicode/white_space.h"

namespace client_kavo_lib {
namespace {

using support::http::kDecodeError;

// The exchange, from the request to the read envelope. The HTTP client is released before this returns.
support::Result<ApiEnvelope> fetch_envelope(const std::string& url, std::chrono::milliseconds timeout) {
    // The time limit bounds each wait, and the answer size is capped at kMaxVersionAnswerBytes.
    auto client = support::http::Client::build({timeout, client_user_agent(), kMaxVersionAnswerBytes});
    if (!client) return support::fail(std::move(client).error());
    auto response = client->get(url);
    if (!response) return support::fail(std::move(response).error());
    // Any status outside 200 to 299 fails with "version api http " and the status text, for
    // example after a 503.
    if (response->status() < 200 || response->status() > 299) {
        return support::fail(std::string(kVersionHttpFailure) +
                             support::http::status_text(response->status()));
    }
    // A body that cannot be read, including one over the size cap, and a body that does not form a
    // valid envelope both fail with the same decode text.
    auto body = response->read_all(timeout);
    if (!body) return support::fail(std::string(kDecodeError));
    auto envelope = read_api_envelope(*body);
    if (!envelope) return support::fail(std::string(kDecodeError));
    return std::move(envelope).value();
}

std::string text_or(const std::optional<std::string>& text, std::string_view fallback) {
    return text ? *text : std::string(fallback);
}

}  // namespace

// The URL is taken by value, so the caller's base URL keeps its own path, query and fragment.
std::string version_url(support::url::Url base_url) {
    base_url.set_path("/api/client/version");
    base_url.clear_query();
    base_url.remove_fragment();
    base_url.append_query_pair("version", kClientVersion);
    // Also on Linux: the service's version interface offers macOS and Windows installers only.
    base_url.append_query_pair("platform", "macos");
    return base_url.href();
}

VersionDecision decide_update(const ApiEnvelope& envelope) {
    // Only an explicit false fails; an envelope without "success" is treated like a successful
    // one.
    if (envelope.success == false) return {VersionDecision::Failed, std::string(kVersionUnsuccessful), {}};
    if (!envelope.data) return {VersionDecision::Failed, std::string(kVersionMissingData), {}};
    const ClientVersionData& data = *envelope.data;
    // Without force_update there is nothing to do, even when download URLs are present.
    if (!data.force_update) return {VersionDecision::NoUpdate, {}, {}};

    std::string_view macos;
    // Only the macOS URL is used, with white space trimmed. A missing or null download record, or
    // a URL that is empty or only white space, leads to Skipped.
    if (data.download && data.download->macos) {
        macos = support::unicode::trim_white_space(*data.download->macos);
    }
    if (macos.empty()) return {VersionDecision::Skipped, {}, {}};

    // Defaults apply only to members that are absent or null; a present empty string is kept as it
    // is.
    PendingUpdate offer{text_or(data.title, kDefaultUpdateTitle),
                        text_or(data.content, kDefaultUpdateContent),
                        text_or(data.button_title, kDefaultUpdateButtonTitle), std::string(macos)};
    return {VersionDecision::Offer, {}, std::move(offer)};
}

// Uses the default 12-second limit per wait.
void check_version_task(shell::ClientHandle handle, support::url::Url base_url) {
    check_version(handle, base_url);
}

void check_version(const shell::ClientHandle& handle, const support::url::Url& base_url,
                   std::chrono::milliseconds timeout) {
    auto envelope = fetch_envelope(version_url(base_url), timeout);
    if (!envelope) {
        support::process::log_line(std::string(kVersionCheckFailedLine) + envelope.error());
        return;
    }

    VersionDecision decision = decide_update(*envelope);
    switch (decision.kind) {
        case VersionDecision::Failed:
            support::process::log_line(std::string(kVersionCheckFailedLine) + decision.failure);
            return;
        case VersionDecision::NoUpdate:
            return;
        case VersionDecision::Skipped:
            support::process::log_line(kUpdateSkippedLine);
            return;
        case VersionDecision::Offer:
            break;
    }

    AppState& state = handle.state<AppState>();
    {
        auto slot = state.pending_update.lock();
        if (!slot.intact()) return;  // an abandoned slot: drop the offer, open nothing
        *slot = std::move(decision.offer);
    }
    // A loop that is gone means the client is quitting; the offer stays stored and nothing is said.
    (void)handle.run_on_main_thread([task_handle = handle.clone()]() { show_update_window(task_handle); });
}

}  // namespace client_kavo_lib
