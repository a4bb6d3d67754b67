// Runs the real client code on the headless back end, with the real application context, a loopback
// service for the version interface, a temporary home directory and a recording system opener.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/src/context/generated_context.h"
#include "app/src/run.h"
#include "shell/headless_backend.h"
#include "tests/app/fake_opener.h"
#include "tests/common/env_override.h"
#include "tests/common/headless_loop.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/temp_dir.h"

using test_support::EnvOverride;
using test_support::pump_until;

inline constexpr const char* kNoUpdateAnswer = R"({"success":true,"data":{"force_update":false}})";

class ClientHarness {
  public:
    explicit ClientHarness(int opener_status = 0, bool hold_opener = false)
        : opener(opener_status, hold_opener),
          home_env("HOME", home.path().string()),
          xdg_env("XDG_DATA_HOME", std::nullopt),
          base_env("CLIENT_BASE_URL", service.url("/index.html?from=client")),
          // No file manager: revealing a file fails and the folder is opened with the (fake) opener.
          bus_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavo-test-bus") {
        service.serve("/api/client/version",
                      test_support::Reply::text(200, kNoUpdateAnswer, "application/json"));
    }

    // The client's download folder under the temporary home.
    std::filesystem::path download_dir() const {
        return home.path() / ".local" / "share" / "com.kavo.client" / "Downloads";
    }

    // Assembles and runs the client; `driver` runs on the main thread once setup has run. Returns the
    // loop's status (HeadlessBackend::kIdleExit when nothing asked for an exit).
    int run(const std::function<void(shell::HeadlessBackend&, const shell::ClientHandle&)>& driver) {
        auto owned = std::make_unique<shell::HeadlessBackend>();
        backend = owned.get();
        shell::Builder builder = client_kavo_lib::assemble_client(std::move(owned));
        auto app =
            builder.build(client_kavo_lib::create_generated_context(client_kavo_lib::PageAssetTable{}));
        if (!app) throw std::runtime_error(app.error());
        shell::ClientHandle handle = app->handle();
        backend->set_driver([&](shell::HeadlessBackend& b) { driver(b, handle); });
        return app->run();
    }

    // Waits, pumping the main thread, until the version interface has been asked and the check is over.
    bool wait_for_version_request(shell::HeadlessBackend& b) {
        return pump_until(
            b, [&] { return service.request_count() > 0; }, std::chrono::seconds(10));
    }

    test_support::LoopbackHttpServer service;
    TempDir home;
    FakeOpener opener;
    shell::HeadlessBackend* backend = nullptr;

  private:
    EnvOverride home_env;
    EnvOverride xdg_env;
    EnvOverride base_env;
    EnvOverride bus_env;
};
