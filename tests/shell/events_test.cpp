// Events: the name rule, delivery to listening pages in order with the exact payload, native listeners.
#include "shell/events.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Both predicates must agree on every name. The accepted set shows the rule takes non-ASCII
// letters and digits (Latin with accents, CJK, an Arabic-Indic digit, a Roman numeral) plus '-',
// '/', ':' and '_'. The refused set covers empty, whitespace, '.', an emoji, a quote, ';' and a
// byte that is not valid UTF-8.
TEST(EventNames, FollowTheRule) {
    for (const char* valid : {"update-progress", "a/b:c_d", "x", "0", "ünïcödé", "数据-更新", "x٣", "Ⅻ"}) {
        EXPECT_TRUE(is_valid_event_name(valid)) << valid;
        EXPECT_TRUE(check_event_name(valid)) << valid;
    }
    for (const char* invalid :
         {"", "has space", "dot.name", "emoji😀", "quote\"", "tab\t", "semi;colon", "a\xff"}) {
        EXPECT_FALSE(is_valid_event_name(invalid)) << invalid;
        // check_event_name gives an expected-like result: it tests true on success and carries an
        // error text on failure.
        auto checked = check_event_name(invalid);
        ASSERT_FALSE(checked);
        // Only the word "alphanumeric" is required in the error, so the rest of the message may
        // change without breaking this test.
        EXPECT_NE(checked.error().find("alphanumeric"), std::string::npos);
    }
}

// Each test gets an application granted the four event commands it plays, with two windows: "main"
// on index.html and "update" on update.html.
class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        app_ = testing::make_app(testing::make_context(
            {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"}));
        testing::build_window(app_.handle(), "main", WebviewUrl::local("index.html"));
        testing::build_window(app_.handle(), "update", WebviewUrl::local("update.html"));
    }

    HeadlessBackend& backend() { return *app_.backend; }

    // Plays a listen command as if sent by the page in `window`. It requires exactly one
    // successful reply that echoes the handler id. The ASSERTs here end only this helper, not the
    // calling test.
    void listen(const char* window, const char* event, int id) {
        auto played = backend().play_command(window, "plugin:event|listen",
                                             nlohmann::json{{"event", event}, {"handler", id}}.dump());
        ASSERT_TRUE(played->answered_once());
        ASSERT_TRUE(played->ok()) << played->error();
        EXPECT_EQ(played->value(), id);
    }

    testing::HeadlessApp app_;
};

// The emits run on a second thread. Because the sender is joined before run_pending, every
// delivery is already queued when the main-thread tasks are drained.
TEST_F(Events, FromAnotherThreadReachListeningPagesInOrderWithTheExactPayload) {
    listen("update", "update-progress", 1);
    listen("update", "update-progress", 2);
    listen("update", "update-done", 3);
    const std::vector<std::string> payloads = {R"({"downloaded":1,"total":3,"percent":33})",
                                               R"({"downloaded":3,"total":3,"percent":100})"};
    auto handle = app_.handle();
    std::thread sender([&] {
        for (const auto& payload : payloads) EXPECT_TRUE(handle.emit_event("update-progress", payload));
        EXPECT_TRUE(handle.emit_event("update-done", "null"));
        // emit_event still reports success when no page listens; the event is simply not delivered
        // anywhere.
        EXPECT_TRUE(handle.emit_event("update-error", R"({"message":"x"})"));  // nobody listens
    });
    sender.join();
    backend().run_pending();

    auto delivered = backend().delivered_events("update");
    // There are three entries, not four, because "update-error" had no listener. They come in emit
    // order: progress 33, progress 100, done.
    ASSERT_EQ(delivered.size(), 3u);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(delivered[i].name, "update-progress");
        // One delivery lists every listener of that name in registration order. Id 3 listens to a
        // different name, so it is left out.
        EXPECT_EQ(delivered[i].listener_ids, (std::vector<std::uint64_t>{1, 2}));
        // The payload is compared as a parsed JSON value, so the test checks the value and not the
        // exact text.
        EXPECT_EQ(delivered[i].payload, nlohmann::json::parse(payloads[i]));
    }
    EXPECT_EQ(delivered[2].name, "update-done");
    // The payload text "null" arrives as JSON null.
    EXPECT_TRUE(delivered[2].payload.is_null());
    // The page without listeners got nothing.
    EXPECT_TRUE(backend().delivered_events("main").empty());
}

// The test thread is the main thread here. emit_event only posts the delivery, so nothing is seen
// until run_pending runs it.
TEST_F(Events, FromTheMainThreadArePostedNotRunInline) {
    listen("main", "ping", 7);
    ASSERT_TRUE(app_.handle().emit_event("ping", R"("text with \"quotes\" and \u2028")"));
    EXPECT_TRUE(backend().delivered_events("main").empty());
    backend().run_pending();
    auto delivered = backend().delivered_events("main");
    ASSERT_EQ(delivered.size(), 1u);
    // The JSON string literal, with its escaped quotes and U+2028, is delivered as the decoded
    // string value.
    EXPECT_EQ(delivered[0].payload, "text with \"quotes\" and \u2028");
}

// A name with a space and a payload that is not valid JSON are both rejected inside emit_event.
// run_pending then finds nothing queued.
TEST_F(Events, BadNameOrPayloadIsRefusedBeforeAnyDelivery) {
    listen("main", "ping", 1);
    auto bad_name = app_.handle().emit_event("bad name", "null");
    ASSERT_FALSE(bad_name);
    auto bad_payload = app_.handle().emit_event("ping", "1); alert(1); (2");
    ASSERT_FALSE(bad_payload);
    backend().run_pending();
    EXPECT_TRUE(backend().delivered_events("main").empty());
}

TEST_F(Events, NewDocumentDropsThePagesListeners) {
    listen("main", "ping", 1);
    // Loading a document again in "main" clears the listeners registered by the earlier document,
    // so the emit succeeds but reaches no one.
    backend().navigate("main", "app://localhost/index.html");
    ASSERT_TRUE(app_.handle().emit_event("ping", "1"));
    backend().run_pending();
    EXPECT_TRUE(backend().delivered_events("main").empty());
}

// The delivery is queued for the old document. Even though the new page registers the same event
// and id 1 before the queue runs, the delivery is dropped instead of being given to it.
TEST_F(Events, DeliveryPostedBeforeANewDocumentIsNotHandedToIt) {
    listen("main", "ping", 1);
    ASSERT_TRUE(app_.handle().emit_event("ping", "1"));
    backend().navigate("main", "app://localhost/index.html");
    listen("main", "ping", 1);  // the new page reuses the id
    backend().run_pending();
    EXPECT_TRUE(backend().delivered_events("main").empty());
}

TEST_F(Events, UnlistenStopsDelivery) {
    listen("main", "ping", 1);
    listen("main", "ping", 2);
    // unlisten names the listener with "eventId", while listen calls it "handler".
    EXPECT_TRUE(
        backend().play_command("main", "plugin:event|unlisten", R"({"event":"ping","eventId":1})")->ok());
    ASSERT_TRUE(app_.handle().emit_event("ping", "0"));
    backend().run_pending();
    auto delivered = backend().delivered_events("main");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].listener_ids, (std::vector<std::uint64_t>{2}));
}

TEST_F(Events, ListenRefusesBadNamesAndIds) {
    auto bad_name = backend().play_command("main", "plugin:event|listen", R"({"event":"a b","handler":1})");
    EXPECT_FALSE(bad_name->ok());
    // A numeric string is not accepted where an unsigned 64-bit integer is expected.
    auto bad_id = backend().play_command("main", "plugin:event|listen", R"({"event":"ok","handler":"1"})");
    EXPECT_EQ(bad_id->error(),
              "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u64");
}

// Each fault must give exactly one reply with the text "invalid args `key` for command `name`:
// reason". An array of arguments counts as missing the key, and a negative or fractional number
// fails the u64 check.
TEST_F(Events, ArgumentFaultsNameTheArgumentAndTheCommand) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"listen", R"({"event":"ok"})",
         "invalid args `handler` for command `listen`: command listen missing required key handler"},
        {"listen", R"({"event":"ok","handler":-1})",
         "invalid args `handler` for command `listen`: invalid type: integer `-1`, expected u64"},
        {"unlisten", R"({"event":"ok","eventId":1.5})",
         "invalid args `eventId` for command `unlisten`: invalid type: floating point `1.5`, expected u64"},
        {"emit", "[1]", "invalid args `event` for command `emit`: command emit missing required key event"},
        {"emit_to", R"({"event":"ok"})",
         "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto played = backend().play_command("main", std::string("plugin:event|") + c.command, c.args);
        ASSERT_TRUE(played->answered_once());
        EXPECT_EQ(played->error(), c.error);
    }
}

// The page emits through the emit command. The native callback is deferred to run_pending and runs
// on the main thread after the page deliveries.
TEST_F(Events, NativeListenersRunOnTheMainThreadAfterThePages) {
    listen("main", "page-sent", 1);
    std::vector<std::string> seen;
    auto handle = app_.handle();
    handle.listen_event("page-sent", [&](const std::string& payload) {
        EXPECT_TRUE(backend().is_main_thread());
        // The page's delivery was posted first and has run.
        EXPECT_EQ(backend().delivered_events("main").size(), 1u);
        seen.push_back(payload);
    });
    auto other = handle.listen_event("other", [&](const std::string&) { seen.push_back("other"); });
    // Once unlistened, the "other" callback never runs, even though "other" is emitted below.
    handle.unlisten_event(other);

    auto played =
        backend().play_command("main", "plugin:event|emit", R"({"event":"page-sent","payload":{"a":[1,2]}})");
    EXPECT_TRUE(played->ok());
    // Native listeners never run inside play_command.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(handle.emit_event("other", "null"));
    backend().run_pending();
    // The native listener receives the payload as compact JSON text.
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"a":[1,2]})"}));
}

// Both pages listen to "ping" with id 1, but emit_to delivers only to the webview named in
// "target".
TEST_F(Events, EmitToReachesOnlyTheTargetWebview) {
    listen("main", "ping", 1);
    listen("update", "ping", 1);
    auto played = backend().play_command("main", "plugin:event|emit_to",
                                         R"({"target":"update","event":"ping","payload":5})");
    EXPECT_TRUE(played->ok()) << played->error();
    backend().run_pending();
    EXPECT_TRUE(backend().delivered_events("main").empty());
    ASSERT_EQ(backend().delivered_events("update").size(), 1u);
    EXPECT_EQ(backend().delivered_events("update")[0].payload, 5);
}

TEST_F(Events, DeliveryThatCannotBePostedIsAnError) {
    listen("main", "ping", 1);
    // After stop_taking_tasks the delivery cannot be posted, so emit_event fails with this text
    // instead of reporting success.
    backend().stop_taking_tasks();
    auto sent = app_.handle().emit_event("ping", "null");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "event loop is not running");
}

}  // namespace
}  // namespace shell
