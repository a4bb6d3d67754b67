// The application-data directory from the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

// user_home is the third fallback after XDG_DATA_HOME and HOME; a missing expected value means no
// directory can be found.
struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::optional<std::string> user_home;
    std::optional<std::string> expected;
};

TEST(AppDataDir, FollowsTheEnvironment) {
    // Per the table, XDG_DATA_HOME is used only when absolute; otherwise HOME, even a relative
    // one, gets .local/share appended. An empty or unset HOME falls back to user_home, and if
    // every source is unusable there is no result.
    const Case cases[] = {
        {"xdg set", "/data", "/home/u", "/home/db", "/data/org.example.app"},
        {"xdg relative", "data", "/home/u", "/home/db", "/home/u/.local/share/org.example.app"},
        {"xdg empty", "", "/home/u", std::nullopt, "/home/u/.local/share/org.example.app"},
        {"xdg unset", std::nullopt, "/home/u", "/home/db", "/home/u/.local/share/org.example.app"},
        {"home empty", std::nullopt, "", "/home/db", "/home/db/.local/share/org.example.app"},
        {"home unset", std::nullopt, std::nullopt, "/home/db", "/home/db/.local/share/org.example.app"},
        {"relative home used as set", std::nullopt, "rel", "/home/db", "rel/.local/share/org.example.app"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"database home empty", std::nullopt, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = app_data_dir_for("org.example.app", c.xdg_data_home, c.home, c.user_home);
        if (!c.expected) {
            EXPECT_FALSE(dir);
        } else {
            ASSERT_TRUE(dir);
            EXPECT_EQ(dir->string(), *c.expected);
        }
    }
}

// Restores an environment variable when the test ends.
class EnvVar {
  public:
    // Saves the current value, if any, so the destructor can restore it or remove the variable if
    // it was unset.
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~EnvVar() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    void set(const char* value) { setenv(name_, value, 1); }
    void unset() { unsetenv(name_); }

  private:
    // Not owned; the name must outlive the object, as the string literals used here do.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(AppDataDir, HandleReadsTheProcessEnvironmentAndTheIdentifier) {
    EnvVar xdg("XDG_DATA_HOME");
    EnvVar home("HOME");
    // The app is built before the variables change, so the later results show the directory being
    // read from the environment at each call.
    auto app = testing::make_app(testing::make_context());
    xdg.set("/xdg");
    EXPECT_EQ(app.handle().app_data_dir(), std::filesystem::path("/xdg/org.example.sample"));
    xdg.unset();
    home.set("/somewhere");
    EXPECT_EQ(app.handle().app_data_dir(),
              std::filesystem::path("/somewhere/.local/share/org.example.sample"));
    home.unset();
    auto from_database = app.handle().app_data_dir();
    ASSERT_TRUE(from_database);  // the test user has an entry with a home directory
    EXPECT_EQ(from_database->filename(), "org.example.sample");
    // With both variables unset the result comes from the user database, which the earlier table
    // shows as the last fallback.
    EXPECT_TRUE(from_database->is_absolute());
}

}  // namespace
}  // namespace shell
