// Managed state: one record per type, looked up by type.
#include <gtest/gtest.h>

#include "shell/launcher.h"
#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

// Checks that the builder keeps one shared record per C++ type and that handles find it by type:
// state<T>() hands back the very object given to manage_state, try_state<T>() gives null for an
// unregistered type, and a registered plugin is reachable as its own state. A missing type, or a
// second record of one type, ends the process with a message naming the type.
struct Counter {
    int value = 0;
};
struct Settings {
    std::string name;
};
struct Missing {};

TEST(ManagedState, LookedUpByType) {
    auto counter = std::make_shared<Counter>();
    auto app = testing::make_app(testing::make_context(), [&](Builder& builder) {
        builder.manage_state(counter).manage_state(std::make_shared<Settings>(Settings{"kept"}));
    });
    auto handle = app.handle();
    handle.state<Counter>().value = 5;
    EXPECT_EQ(counter->value, 5);
    // A clone of the handle reaches the same object, not a copy.
    EXPECT_EQ(&handle.clone().state<Counter>(), counter.get());
    EXPECT_EQ(handle.state<Settings>().name, "kept");
    EXPECT_EQ(handle.try_state<Missing>(), nullptr);
    EXPECT_EQ(handle.try_state<Settings>(), &handle.state<Settings>());
}

TEST(ManagedState, LauncherPluginIsItsOwnState) {
    auto launcher = std::make_shared<SystemLauncher>();
    auto app = testing::make_app(testing::make_context(),
                                 [&](Builder& builder) { builder.register_plugin(launcher); });
    EXPECT_EQ(&app.handle().state<SystemLauncher>(), launcher.get());
}

TEST(ManagedStateDeathTest, MissingRecordIsFatalNamingTheType) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto app = testing::make_app(testing::make_context());
    // The expected message is a regular expression, so the parentheses of the anonymous namespace
    // are escaped.
    EXPECT_DEATH(app.handle().state<Missing>(), "shell::\\(anonymous namespace\\)::Missing");
}

TEST(ManagedStateDeathTest, SecondRecordOfATypeIsFatalNamingTheType) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Builder builder(std::make_unique<HeadlessBackend>());
            builder.manage_state(std::make_shared<Counter>()).manage_state(std::make_shared<Counter>());
        },
        "Counter' is already being managed");
}

}  // namespace
}  // namespace shell
