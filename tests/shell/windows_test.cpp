// Building windows, what the back end is given, window operations and the webview hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "shell/launcher.h"
#include "tests/shell/shell_test_support.h"

namespace shell {
namespace {

TEST(Windows, BackEndGetsTheSettingsAndTheScriptsInOrder) {
    auto app = testing::make_app(testing::make_context(), [](Builder& builder) {
        builder.register_plugin(std::make_shared<SystemLauncher>());
    });
    // Scheme and host are given in capitals to show that the start URL reaches the back end
    // normalized.
    WebviewWindowBuilder builder("main", WebviewUrl::external(testing::parse_url("HTTPS://Site.test")));
    builder.user_agent = "Agent/1";
    builder.title_hidden = true;
    builder.inner_size = {1280, 800};
    builder.min_inner_size = LogicalSize{900, 600};
    builder.add_page_script("first()").add_page_script("second()");
    ASSERT_TRUE(app.handle().build_webview_window(builder));

    const auto* window = app.backend->window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->spec.start_url, "https://site.test/");
    EXPECT_EQ(window->spec.settings.user_agent, "Agent/1");
    EXPECT_TRUE(window->spec.settings.title_hidden);
    EXPECT_EQ(window->spec.settings.inner_size, (LogicalSize{1280, 800}));
    EXPECT_EQ(window->spec.settings.min_inner_size, (LogicalSize{900, 600}));
    // Neither is set on the builder: these are the defaults the back end receives.
    EXPECT_TRUE(window->spec.settings.resizable);
    EXPECT_FALSE(window->spec.settings.always_on_top);
    // The default context carries page API scripts, so the document gets a port; the next test
    // clears them and the port goes.
    EXPECT_TRUE(window->spec.page_port);

    // Order: the core page API, the page API of the registered launcher plugin, its click script,
    // then the builder's own scripts in the order added.
    const std::vector<std::string> expected = {
        std::string(core_page_api_script()), std::string(launcher_page_api_script()),
        std::string(SystemLauncher::click_script()), "first()", "second()"};
    EXPECT_EQ(window->spec.document_start_scripts, expected);
}

// Without a page API no page talks to the shell: its documents get no port.
TEST(Windows, WithoutAPageApiThePagesGetNoPort) {
    auto context = testing::make_context();
    context.page_api_scripts.clear();
    auto app = testing::make_app(std::move(context));
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    EXPECT_FALSE(app.backend->window("main")->spec.page_port);
}

TEST(Windows, LocalPageLoadsFromTheAssetScheme) {
    auto app = testing::make_app(testing::make_context());
    testing::build_window(app.handle(), "update", WebviewUrl::local("update.html"));
    EXPECT_EQ(app.backend->window("update")->spec.start_url, "app://localhost/update.html");
}

TEST(Windows, BuildFailures) {
    auto app = testing::make_app(testing::make_context());
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));

    // Labels are unique: a second window named main is refused and the text names the label.
    auto twice =
        app.handle().build_webview_window(WebviewWindowBuilder("main", WebviewUrl::local("index.html")));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "a window with the label `main` already exists");

    // The back end's refusal text is passed back unchanged as the build error, and no window is
    // left registered under the refused label.
    app.backend->fail_next_window("no display");
    auto refused =
        app.handle().build_webview_window(WebviewWindowBuilder("other", WebviewUrl::local("index.html")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no display");
    EXPECT_FALSE(app.handle().find_webview_window("other"));

    // Building from a worker thread instead of the test's own thread fails.
    support::Result<WebviewWindow> off_main = support::fail("not run");
    std::thread worker([&] {
        off_main =
            app.handle().build_webview_window(WebviewWindowBuilder("third", WebviewUrl::local("index.html")));
    });
    worker.join();
    EXPECT_FALSE(off_main);
}

TEST(Windows, FoundByLabelAndOperatedAtOnceOnTheMainThread) {
    auto app = testing::make_app(testing::make_context());
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    // Lookup is by exact label: a prefix finds nothing.
    EXPECT_FALSE(app.handle().find_webview_window("mai"));
    auto found = app.handle().find_webview_window("main");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label(), "main");
    EXPECT_EQ(found->webview().label(), "main");

    // On the test's own thread each operation reaches the back end at once, whether made through
    // the window or its webview, so the records below already hold them in call order.
    EXPECT_TRUE(found->eval_script("one()"));
    EXPECT_TRUE(found->webview().eval_script("two()"));
    EXPECT_TRUE(found->print());
    EXPECT_TRUE(found->set_size({400, 248}));
    EXPECT_TRUE(found->focus());
    const auto* window = app.backend->window("main");
    EXPECT_EQ(window->evaluated_scripts, (std::vector<std::string>{"one()", "two()"}));
    EXPECT_EQ(window->print_count, 1);
    EXPECT_EQ(window->sizes_set, std::vector<LogicalSize>{(LogicalSize{400, 248})});
    EXPECT_EQ(window->focus_count, 1);
}

// From a worker thread the operations report success but are only queued: the back end records
// nothing until run_pending runs what was posted.
TEST(Windows, OperationsFromOtherThreadsArePosted) {
    auto app = testing::make_app(testing::make_context());
    auto window = testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    std::thread worker([&] {
        EXPECT_TRUE(window.eval_script("later()"));
        EXPECT_TRUE(window.set_size({1, 2}));
    });
    worker.join();
    EXPECT_TRUE(app.backend->window("main")->evaluated_scripts.empty());
    // run_pending applies both queued operations.
    app.backend->run_pending();
    EXPECT_EQ(app.backend->window("main")->evaluated_scripts, std::vector<std::string>{"later()"});
    EXPECT_EQ(app.backend->window("main")->sizes_set.size(), 1u);
}

TEST(Windows, OperationsOnAClosedWindowFail) {
    auto app = testing::make_app(testing::make_context());
    auto window = testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    // After the close request the window is gone: print fails with a text naming the label, and
    // listening for its events fails too.
    EXPECT_FALSE(app.backend->play_close_request("main"));
    auto printed = window.print();
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error(), "window `main` no longer exists");
    EXPECT_FALSE(window.listen_window_events([](const WindowSignal&) {}));
    // Whatever was posted is run before the label is built again, which must now succeed.
    app.backend->run_pending();
    // The label is free again.
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
}

// What eval_script_in_page puts into the page belongs to the document shown: it comes back in a document
// restored after its web process ended, and in no other. Each case plays its steps and counts, after each
// step, how often the script has been evaluated.
TEST(Windows, ScriptsPutIntoThePageComeBackWithARestoredDocumentOnly) {
    // Commit has the back end navigate the main frame so a new document commits, InPage and Plain
    // evaluate lock() through eval_script_in_page and eval_script, and ProcessEnded ends the
    // page's web process.
    enum class Step { Commit, InPage, Plain, ProcessEnded };
    using enum Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Count of lock() evaluations after each step, one entry per step.
        std::vector<long> evaluated;
    };
    // Second case traced: InPage before any commit is held (0), the first Commit delivers it (1),
    // the process ends (1), and the next Commit is the restored document, which gets it again (2).
    const Case cases[] = {
        {"evaluated in the document shown, again in the restored one",
         {Commit, InPage, ProcessEnded, Commit},
         {0, 1, 1, 2}},
        {"held for the first document, and restored with it",
         {InPage, Commit, ProcessEnded, Commit},
         {0, 1, 1, 2}},
        {"the process ends before the first document: evaluated once, in it",
         {InPage, ProcessEnded, Commit},
         {0, 0, 1}},
        {"given while the process is gone: held for the restored document",
         {Commit, ProcessEnded, InPage, Commit},
         {0, 0, 0, 1}},
        {"every restored document gets it",
         {Commit, InPage, ProcessEnded, Commit, ProcessEnded, Commit},
         {0, 1, 1, 2, 2, 3}},
        {"a new document forgets it", {Commit, InPage, Commit, ProcessEnded, Commit}, {0, 1, 1, 1, 1}},
        {"a new document after the restored one forgets it",
         {Commit, InPage, ProcessEnded, Commit, Commit, ProcessEnded, Commit},
         {0, 1, 1, 2, 2, 2, 2}},
        {"a plain script is not kept", {Commit, Plain, ProcessEnded, Commit}, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps and counts must pair up one to one, else the case is malformed.
        ASSERT_EQ(c.steps.size(), c.evaluated.size());
        // Each case starts from a fresh app and window, so counts never carry over.
        auto app = testing::make_app(testing::make_context());
        auto window = testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i]) {
                case Commit:
                    // The URL is the same each time: whether a commit restores a document depends
                    // on the process having ended before it, not on the URL.
                    app.backend->navigate("main", "https://site.test/page");
                    break;
                case InPage:
                    ASSERT_TRUE(window.eval_script_in_page("lock()"));
                    break;
                case Plain:
                    ASSERT_TRUE(window.eval_script("lock()"));
                    break;
                case ProcessEnded:
                    app.backend->play_page_process_ended("main");
                    break;
            }
            const auto& scripts = app.backend->window("main")->evaluated_scripts;
            // std::count counts exact matches of lock() among every script the back end evaluated.
            EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "lock()"), c.evaluated[i])
                << "after step " << i;
        }
    }
}

TEST(Windows, RestoredDocumentGetsThePageScriptsInTheirOrder) {
    auto app = testing::make_app(testing::make_context());
    auto window = testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    ASSERT_TRUE(window.eval_script_in_page("first()"));  // held for the first document
    app.backend->navigate("main", "https://site.test/page");
    // A plain script is evaluated now and not kept for a restored document.
    ASSERT_TRUE(window.eval_script("plain()"));
    ASSERT_TRUE(window.eval_script_in_page("second()"));
    app.backend->play_page_process_ended("main");
    app.backend->navigate("main", "https://site.test/page");
    // The restored document replays only the in-page scripts, first() then second(), in the order
    // given, without plain().
    EXPECT_EQ(app.backend->window("main")->evaluated_scripts,
              (std::vector<std::string>{"first()", "plain()", "second()", "first()", "second()"}));
}

TEST(Windows, DownloadHookChoosesTheDestinationOrCancels) {
    auto app = testing::make_app(testing::make_context());
    std::vector<std::string> finished;
    WebviewWindowBuilder builder("main", WebviewUrl::local("index.html"));
    // The hook gets one variant per event: a pointer to the mutable request, whose destination it
    // may rewrite, or a finished record; for a request, returning false cancels the download.
    builder.set_download_handler([&](const Webview& webview, DownloadSignal signal) {
        EXPECT_EQ(webview.label(), "main");
        if (auto* requested = std::get_if<DownloadRequested*>(&signal)) {
            if ((*requested)->url.hostname() == "blocked.test") return false;
            (*requested)->destination = "/downloads/" + (*requested)->destination.filename().string();
            return true;
        }
        const DownloadFinished* done = std::get<const DownloadFinished*>(signal);
        // The finished record carries no path in these played events.
        EXPECT_FALSE(done->path);
        finished.push_back(done->url.href() + (done->success ? " ok" : " failed"));
        return true;
    });
    ASSERT_TRUE(app.handle().build_webview_window(std::move(builder)));

    // The played request proposes /tmp/report.pdf and gets back the hook's rewritten destination.
    EXPECT_EQ(
        app.backend->play_download_requested("main", "https://files.test/a/report.pdf", "/tmp/report.pdf"),
        DownloadDestination{"/downloads/report.pdf"});
    // The blocked host makes the hook return false, so the back end gets no destination.
    EXPECT_EQ(app.backend->play_download_requested("main", "https://blocked.test/x", "/tmp/x"), std::nullopt);
    app.backend->play_download_finished("main", "https://files.test/a/report.pdf", true);
    app.backend->play_download_finished("main", "https://files.test/b", false);
    EXPECT_EQ(finished, (std::vector<std::string>{"https://files.test/a/report.pdf ok",
                                                  "https://files.test/b failed"}));
}

TEST(Windows, WithoutDownloadHookTheProposedDestinationStands) {
    auto app = testing::make_app(testing::make_context());
    testing::build_window(app.handle(), "main", WebviewUrl::local("index.html"));
    EXPECT_EQ(app.backend->play_download_requested("main", "https://files.test/a", "/tmp/a"),
              DownloadDestination{"/tmp/a"});
}

TEST(Windows, NewWindowHookAnswers) {
    auto app = testing::make_app(testing::make_context());
    testing::build_window(app.handle(), "target", WebviewUrl::local("index.html"));
    std::vector<std::string> asked;
    WebviewWindowBuilder builder("main", WebviewUrl::local("index.html"));
    auto handle = app.handle();
    // The handle is copied into the hook so it can find the target window when the back end asks.
    builder.set_new_window_handler([&, handle](const support::url::Url& url, const NewWindowFeatures&) {
        asked.push_back(url.href());
        if (url.hostname() == "allow.test") return NewWindowResponse::allow();
        if (url.hostname() == "create.test")
            return NewWindowResponse::create(*handle.find_webview_window("target"));
        return NewWindowResponse::deny();
    });
    ASSERT_TRUE(app.handle().build_webview_window(std::move(builder)));

    EXPECT_EQ(app.backend->play_new_window("main", "HTTPS://Deny.test").answer, NewWindowAnswer::Deny);
    EXPECT_EQ(app.backend->play_new_window("main", "https://allow.test/").answer, NewWindowAnswer::Allow);
    auto created = app.backend->play_new_window("main", "https://create.test/");
    EXPECT_EQ(created.answer, NewWindowAnswer::Create);
    // A Create answer carries the window handed over.
    EXPECT_NE(created.window, nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"https://deny.test/", "https://allow.test/",
                                               "https://create.test/"}));
    // A window without a hook opens nothing.
    EXPECT_EQ(app.backend->play_new_window("target", "https://allow.test/").answer, NewWindowAnswer::Deny);
}

}  // namespace
}  // namespace shell
