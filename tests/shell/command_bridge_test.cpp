// Page command calls through the bridge: key, permission check, routing, exactly one answer.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "shell/command.h"
#include "shell/launcher.h"
#include "shell/page_api.h"
#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Builds an app whose context allows the listed command names, wrapping the given handler to count
// the calls reaching it and record the calling webview's label. Plugin commands and refused calls
// never pass through that wrapper.
class CommandBridge : public ::testing::Test {
  protected:
    void start(CommandHandler handler) {
        app_ = testing::make_app(
            testing::make_context({"answer", "reject", "decline", "drop", "later", "twice",
                                   "decline_after_answer", "echo_url", "plugin:image|new",
                                   "plugin:event|nope", "plugin:nobar", "plugin:app|name",
                                   "plugin:app|version", "plugin:app|identifier",
                                   "plugin:app|toolkit_version", "plugin:app|bundle_type"}),
            [&](Builder& builder) {
                builder.set_command_handler([this, handler = std::move(handler)](CommandCall& call) {
                    ++handler_calls_;
                    last_webview_ = call.webview.label();
                    return handler(call);
                });
            });
        // A single window "main" on the local index page; tests that need another window build it
        // themselves.
        testing::build_window(app_.handle(), "main", WebviewUrl::local("index.html"));
    }

    HeadlessBackend& backend() { return *app_.backend; }

    testing::HeadlessApp app_;
    int handler_calls_ = 0;
    std::string last_webview_;
};

// Returning true means the command was handled, even if no answer was given; false makes the
// bridge answer "not found".
CommandHandler sample_handler() {
    return [](CommandCall& call) {
        if (call.command == "answer") {
            call.responder.resolve(R"({"n":1})");
        } else if (call.command == "reject") {
            call.responder.reject("it failed");
        } else if (call.command == "decline") {
            return false;
        } else if (call.command == "drop") {
            // Handled, but the responder goes away unanswered.
        } else if (call.command == "twice") {
            // Only the first answer counts; the later resolve and reject are dropped.
            call.responder.resolve("1");
            call.responder.resolve("2");
            call.responder.reject("3");
        } else if (call.command == "decline_after_answer") {
            // An answer already given stands even though the handler then declines.
            call.responder.resolve("true");
            return false;
        } else if (call.command == "echo_url") {
            auto url = command_arg_string(call, "url");
            // A found argument is sent back JSON-encoded; a failed read passes the reader's error
            // text on as the call's error.
            resolve_command(call, url ? support::Result<std::string>(nlohmann::json(*url).dump())
                                      : support::Result<std::string>(support::fail(url.error())));
        } else if (call.command == "later") {
            // The responder is moved into the thread, so it outlives the handler's return and
            // answers 10 ms later.
            std::thread([responder = std::move(call.responder)]() mutable {
                std::this_thread::sleep_for(10ms);
                responder.resolve("\"late\"");
            }).detach();
        } else {
            return false;
        }
        return true;
    };
}

TEST_F(CommandBridge, EveryCallIsAnsweredExactlyOnce) {
    start(sample_handler());
    struct Expectation {
        const char* command;
        bool ok;
        const char* text;  // the value as JSON, or the error
    };
    const Expectation expectations[] = {
        {"answer", true, R"({"n":1})"},
        {"reject", false, "it failed"},
        {"decline", false, "Command decline not found"},
        {"drop", false, "Command drop ended without an answer"},
        {"twice", true, "1"},
        {"decline_after_answer", true, "true"},
        {"plugin:image|new", false, "Command plugin:image|new not found"},
        {"plugin:event|nope", false, "Command plugin:event|nope not found"},
        {"plugin:nobar", false, "Command plugin:nobar not found"},
        {"plugin:app|bundle_type", false, "Command plugin:app|bundle_type not found"},
    };
    for (const auto& expected : expectations) {
        SCOPED_TRACE(expected.command);
        auto played = backend().play_command("main", expected.command);
        // Replies are delivered by the main loop, so pending work is run before counting them.
        backend().run_pending();
        ASSERT_TRUE(played->answered_once()) << played->replies.size();
        EXPECT_EQ(played->ok(), expected.ok);
        if (expected.ok) {
            EXPECT_EQ(played->value(), nlohmann::json::parse(expected.text));
        } else {
            EXPECT_EQ(played->error(), expected.text);
        }
    }
}

TEST_F(CommandBridge, AnswerFromAnotherThreadArrivesOnTheMainThreadOnce) {
    start(sample_handler());
    auto played = backend().play_command("main", "later");
    // An answer from another thread is queued for the main loop instead of being delivered at
    // once.
    EXPECT_TRUE(played->replies.empty());
    ASSERT_TRUE(backend().run_until([&] { return !played->replies.empty(); }, 5s));
    // Running the loop again after the first reply would expose a second one before answered_once
    // is checked.
    backend().run_pending();
    ASSERT_TRUE(played->answered_once());
    EXPECT_EQ(played->value(), "late");
}

TEST_F(CommandBridge, RefusedCallsNeverReachTheHandler) {
    start(sample_handler());
    // The permission check is case-sensitive: "Answer" is not the listed "answer".
    auto not_in_table = backend().play_command("main", "Answer");
    EXPECT_EQ(not_in_table->error(), "Command Answer not allowed by ACL");

    backend().navigate("main", "https://elsewhere.example/");
    auto foreign_page = backend().play_command("main", "answer");
    EXPECT_EQ(foreign_page->error(), "Command answer not allowed by ACL");

    // The same local page in a window labelled settings is refused, so permission depends on the
    // window as well as the command and URL.
    testing::build_window(app_.handle(), "settings", WebviewUrl::local("index.html"));
    auto other_window = backend().play_command("settings", "answer");
    EXPECT_EQ(other_window->error(), "Command answer not allowed by ACL");

    // Refused calls are still answered exactly once with the ACL text.
    for (const auto* played : {&not_in_table, &foreign_page, &other_window})
        EXPECT_TRUE((*played)->answered_once());
    EXPECT_EQ(handler_calls_, 0);
}

TEST_F(CommandBridge, RemotePageIsCheckedWithItsCurrentUrl) {
    start(sample_handler());
    // The permission check uses the page's URL at the time of the call, and this remote origin is
    // one the context allows.
    backend().navigate("main", "https://www.site.test/page");
    auto played = backend().play_command("main", "answer");
    EXPECT_TRUE(played->ok());
    EXPECT_EQ(handler_calls_, 1);
    EXPECT_EQ(last_webview_, "main");
}

TEST_F(CommandBridge, MessagesWithoutTheKeyAreDroppedUnanswered) {
    start(sample_handler());
    // A key that is not the window's, a missing or non-string key, text that is not JSON and a
    // JSON array are all dropped with no reply at all.
    const std::string messages[] = {
        R"({"key":"00000000000000000000000000000000","id":1,"cmd":"answer","args":{}})",
        R"({"id":1,"cmd":"answer","args":{}})",
        R"({"key":1,"cmd":"answer"})",
        "not json",
        R"(["answer"])",
    };
    for (const auto& message : messages) {
        auto played = backend().play_message("main", message);
        backend().run_pending();
        EXPECT_TRUE(played->replies.empty()) << message;
    }
    EXPECT_EQ(handler_calls_, 0);
}

// The key goes to the web process's port only: no script injected into a page carries it.
TEST_F(CommandBridge, KeyIsThirtyTwoHexDigitsAndInNoPageScript) {
    start(sample_handler());
    const auto* window = backend().window("main");
    ASSERT_NE(window, nullptr);
    const std::string& key = window->spec.ipc_key;
    // 32 lowercase hex digits; the key reaches the page through the page port, and none of the
    // document-start scripts contains it.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(window->spec.page_port);
    ASSERT_FALSE(window->spec.document_start_scripts.empty());
    for (const auto& script : window->spec.document_start_scripts)
        EXPECT_EQ(script.find(key), std::string::npos);
}

TEST_F(CommandBridge, MessageWithTheKeyButNoCommandIsRejected) {
    start(sample_handler());
    const std::string key = backend().window("main")->spec.ipc_key;
    // Once the key matches, a malformed message is answered with an error instead of being dropped
    // as above.
    auto played = backend().play_message("main", R"({"key":")" + key + R"(","id":3})");
    ASSERT_TRUE(played->answered_once());
    EXPECT_FALSE(played->ok());
    EXPECT_EQ(handler_calls_, 0);
}

TEST_F(CommandBridge, ArgumentsReachTheHandlerWithTheReaderTexts) {
    start(sample_handler());
    EXPECT_EQ(backend().play_command("main", "echo_url", R"({"url":"https://x.test/"})")->value(),
              "https://x.test/");
    // Argument errors name the key and the command, followed by the JSON reader's own text.
    EXPECT_EQ(backend().play_command("main", "echo_url", "{}")->error(),
              "invalid args `url` for command `echo_url`: command echo_url missing required key url");
    EXPECT_EQ(backend().play_command("main", "echo_url", R"({"url":5})")->error(),
              "invalid args `url` for command `echo_url`: invalid type: integer `5`, expected a string");
}

// Arguments nest at most as deep as the JSON reader reads (128 levels, the arguments' own object being the
// first); deeper ones are refused before any handler sees them, however deep the largest message lets a
// page make them.
TEST_F(CommandBridge, ArgumentsNestedTooDeepAreRefusedWithTheArgumentText) {
    start(sample_handler());
    const std::string key = backend().window("main")->spec.ipc_key;
    // nested(n) is n opening brackets followed by n closing ones, so n levels deep.
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto message = [&](std::string_view command, const std::string& args) {
        return R"({"key":")" + key + R"(","id":1,"cmd":")" + std::string(command) + R"(","args":)" + args +
               "}";
    };
    struct Case {
        const char* name;
        std::string command;
        std::string args;
        std::optional<std::string> error;  // nothing: the call reaches the handler
    };
    const Case cases[] = {
        {"deepest allowed", "echo_url", R"({"url":"https://x.test/","deep":)" + nested(127) + "}",
         std::nullopt},
        {"one level more", "echo_url", R"({"url":"https://x.test/","deep":)" + nested(128) + "}",
         "invalid args `deep` for command `echo_url`: recursion limit exceeded"},
        {"thirty thousand levels", "echo_url", R"({"a":1,"url":)" + nested(30000) + "}",
         "invalid args `url` for command `echo_url`: recursion limit exceeded"},
        {"arguments that are no object", "echo_url", nested(30000),
         "invalid args `args` for command `echo_url`: recursion limit exceeded"},
        {"plugin command", "plugin:app|name", R"({"x":)" + nested(30000) + "}",
         "invalid args `x` for command `name`: recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int calls_before = handler_calls_;
        auto played = backend().play_message("main", message(c.command, c.args));
        backend().run_pending();
        ASSERT_TRUE(played->answered_once());
        if (c.error) {
            EXPECT_EQ(played->error(), *c.error);
            EXPECT_EQ(handler_calls_, calls_before);
        } else {
            EXPECT_EQ(played->value(), "https://x.test/");
        }
    }
}

// The port sends at most kMaxBridgeMessageBytes of page message; a larger one that reaches the shell all
// the same is answered with the bound's text without being parsed, and only when it carries the key.
TEST_F(CommandBridge, MessagesOverTheBoundAreAnsweredWithItsTextUnread) {
    start(sample_handler());
    const std::string key = backend().window("main")->spec.ipc_key;
    // A page message of `size` bytes that echo_url would answer with its URL.
    auto page_message = [](std::size_t size) {
        // page_message pads the URL with 'a' so the whole message is exactly size bytes; size must
        // cover head and tail.
        const std::string head = R"({"id":1,"cmd":"echo_url","args":{"url":"https://x.test/)";
        const std::string tail = R"("}})";
        return head + std::string(size - head.size() - tail.size(), 'a') + tail;
    };
    const std::string largest = keyed_bridge_message(key, page_message(kMaxBridgeMessageBytes));
    // The bound for a keyed message is the page bound plus the key's envelope, which depends only
    // on the key's length.
    ASSERT_EQ(largest.size(), max_keyed_bridge_message_bytes(key.size()));
    const std::string wrong_key(key.size(), '0');
    struct Case {
        const char* name;
        std::string message;
        enum { Handled, TooLarge, Unanswered } outcome;
    };
    const Case cases[] = {
        {"the largest", largest, Case::Handled},
        {"one byte more", keyed_bridge_message(key, page_message(kMaxBridgeMessageBytes + 1)),
         Case::TooLarge},
        {"64 MiB", keyed_bridge_message(key, page_message(64u << 20)), Case::TooLarge},
        {"one byte more with another key",
         keyed_bridge_message(wrong_key, page_message(kMaxBridgeMessageBytes + 1)), Case::Unanswered},
        {"64 MiB with the key not first", page_message(64u << 20).insert(8, R"("key":")" + key + R"(",)"),
         Case::Unanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int calls_before = handler_calls_;
        auto played = backend().play_message("main", c.message);
        backend().run_pending();
        switch (c.outcome) {
            case Case::Handled:
                ASSERT_TRUE(played->answered_once());
                EXPECT_TRUE(played->ok());
                EXPECT_EQ(handler_calls_, calls_before + 1);
                break;
            case Case::TooLarge:
                ASSERT_TRUE(played->answered_once());
                EXPECT_EQ(played->error(), kBridgeMessageTooLargeText);
                EXPECT_EQ(handler_calls_, calls_before);
                break;
            case Case::Unanswered:
                EXPECT_TRUE(played->replies.empty());
                EXPECT_EQ(handler_calls_, calls_before);
                break;
        }
    }
}

TEST_F(CommandBridge, AppPluginAnswersTheApplicationFacts) {
    start(sample_handler());
    // The app plugin answers from the application's own facts without reaching the command
    // handler.
    EXPECT_EQ(backend().play_command("main", "plugin:app|name")->value(), "Sample");
    EXPECT_EQ(backend().play_command("main", "plugin:app|version")->value(), "1.2.3");
    EXPECT_EQ(backend().play_command("main", "plugin:app|identifier")->value(), "org.example.sample");
    EXPECT_EQ(backend().play_command("main", "plugin:app|toolkit_version")->value(),
              std::string(kShellVersion));
    EXPECT_EQ(handler_calls_, 0);
}

TEST(CommandBridgeBuild, PluginNamesMustBeUnique) {
    struct Named : Plugin {
        explicit Named(std::string name) : name_(std::move(name)) {}
        std::string_view name() const override { return name_; }
        bool handle_command(std::string_view, CommandCall&) override { return false; }
        std::string name_;
    };
    // The names event, app and window are reserved, and building fails with an error naming the
    // one used.
    for (const char* reserved : {"event", "app", "window"}) {
        Builder builder(std::make_unique<HeadlessBackend>());
        builder.register_plugin(std::make_shared<Named>(reserved));
        auto app = builder.build(testing::make_context());
        ASSERT_FALSE(app);
        EXPECT_NE(app.error().find(reserved), std::string::npos);
    }
    Builder builder(std::make_unique<HeadlessBackend>());
    // register_plugin returns the builder, so calls chain; a repeated name fails the build with
    // this exact text.
    builder.register_plugin(std::make_shared<Named>("twin")).register_plugin(std::make_shared<Named>("twin"));
    auto app = builder.build(testing::make_context());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "the plugin `twin` is registered twice");
}

TEST(CommandBridgeBuild, RegisteredPluginReceivesItsCommandsWithoutThePrefix) {
    struct Recorder : Plugin {
        std::string_view name() const override { return "recorder"; }
        // The plugin sees the command with "plugin:recorder|" removed; returning false gives the
        // usual "not found" answer.
        bool handle_command(std::string_view command, CommandCall& call) override {
            seen.emplace_back(command);
            if (command != "known") return false;
            call.responder.resolve("null");
            return true;
        }
        std::vector<std::string> seen;
    };
    auto recorder = std::make_shared<Recorder>();
    auto app = testing::make_app(testing::make_context({"plugin:recorder|known", "plugin:recorder|other"}),
                                 [&](Builder& builder) { builder.register_plugin(recorder); });
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    EXPECT_TRUE(app.backend->play_command("main", "plugin:recorder|known")->ok());
    EXPECT_EQ(app.backend->play_command("main", "plugin:recorder|other")->error(),
              "Command plugin:recorder|other not found");
    // Both commands reach the plugin because both are in the allow table; the one it declines
    // still arrives before being refused.
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"known", "other"}));
}

}  // namespace
}  // namespace shell
