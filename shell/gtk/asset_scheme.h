// The shell's asset scheme ("app") on a WebKit web context.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/backend.h"

namespace shell::gtk {

// Registers the scheme on the context (as secure and CORS-enabled, so that the local pages are a secure
// context and may fetch one another) and answers its requests with the handler set here. Requests that
// arrive while no handler is set, or after this object is gone, fail as not found.
class AssetScheme {
  public:
    explicit AssetScheme(WebKitWebContext* context);
    ~AssetScheme();
    AssetScheme(const AssetScheme&) = delete;
    AssetScheme& operator=(const AssetScheme&) = delete;

    // Main thread only.
    void set_handler(AssetHandler handler);

  private:
    struct Shared;
    static void serve(WebKitURISchemeRequest* request, gpointer data);

    std::shared_ptr<Shared> shared_;
};

}  // namespace shell::gtk
