// Clients one after another in one process, each torn down with its GTK back end, as App::run returning
// and the App going away allow. Run in a process of its own: when the teardown leaves WebKit's heap
// damaged, that process crashes, not this one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/src/updater/update_window.h"
#include "tests/app_gtk/gtk_client.h"
#include "tests/app_gtk/update_page_fixture.h"

namespace app_gtk_test {
namespace {

// Each client shows the update page, which calls its commands as it loads, and is asked to exit as soon as
// the page has loaded; the next client starts after the previous one is gone.
[[noreturn]] void run_clients_one_after_another() {
    for (int round = 0; round < 6; ++round) {
        GtkClient client;
        bool loaded = false;
        client.run([&](Session& session) {
            store_offer(session, client_kavo_lib::PendingUpdate{"标题", "内容", "升级",
                                                                "https://dl.example.test/a.dmg"});
            client_kavo_lib::show_update_window(session.handle.clone());
            loaded = wait_loaded(webview_of(wait_for_window(update_window)), "app://localhost/update.html");
            session.handle.request_exit(0);
            session.wait_for_exit();
        });
        if (!loaded) std::exit(3);
    }
    std::exit(0);
}

TEST(GtkBackendLifetime, ClientsOneAfterAnotherInOneProcessEachWithItsOwnBackEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_clients_one_after_another(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app_gtk_test
