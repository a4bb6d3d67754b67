/*
 * Builds the user-agent and home-page texts once each, on first call, as function-local statics.
 * Callers may therefore keep the returned references for as long as the process runs.
 */
#include "app/src/client_identity.h"

namespace client_kavo_lib {

const std::string& client_user_agent() {
    static const std::string text =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.0 Safari/605.1.15 KAVOClient/" +
        std::string(kClientVersion);
    return text;
}

const std::string& default_base_url() {
    static const std::string text = "https://" + std::string(kServiceHost) + "/?from=client";
    return text;
}

}  // namespace client_kavo_lib
