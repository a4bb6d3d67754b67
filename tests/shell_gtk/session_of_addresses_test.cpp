// A view's history written as its entries' addresses, and read back by WebKit.
#include "shell/gtk/session_of_addresses.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/glib/glib_ptr.h"
#include "tests/common/loopback_http_server.h"
#include "tests/shell_gtk/gtk_test_app.h"

namespace shell_gtk_test {
namespace {

using shell::gtk::session_of_addresses;
using support::glib::GBytesPtr;
using support::glib::GObjectPtr;
using support::glib::GUniquePtr;
using support::glib::VariantPtr;
using test_support::Reply;
using SessionStatePtr = GUniquePtr<WebKitWebViewSessionState, webkit_web_view_session_state_unref>;

// The GVariant type the bytes are read as: a version, an array of entries, and an optional index
// of the current entry. Each entry is a string, a frame tuple and a number, and the field indices
// used below are positions inside that frame tuple.
constexpr const char* kSessionType = "(qa(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)";

struct Entry {
    std::string uri;
    std::string original_uri;
    std::string title;
    bool operator==(const Entry&) const = default;
};

// current is an index into entries, not an offset from the end, so defaulted equality compares
// both the list and which item is current.
struct History {
    std::vector<Entry> entries;
    std::size_t current = 0;
    bool operator==(const History&) const = default;
};

// gtest uses this to print a History when an assertion fails; the current entry is marked with an
// asterisk.
std::ostream& operator<<(std::ostream& out, const History& history) {
    for (std::size_t i = 0; i < history.entries.size(); ++i) {
        const Entry& entry = history.entries[i];
        out << (i == history.current ? "\n* " : "\n  ") << entry.uri << " (from " << entry.original_uri
            << ") \"" << entry.title << '"';
    }
    return out;
}

// What a view's back-forward list shows, oldest entry first.
History history_of(WebKitWebView* view) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    // Null strings from WebKit become "(null)", because a std::string cannot be built from a null
    // pointer; this also keeps null and empty apart when histories are compared.
    const auto text = [](const char* value) { return std::string(value ? value : "(null)"); };
    History history;
    GList* back = webkit_back_forward_list_get_back_list(list);
    // The number of entries behind the current one is also the current entry's index once entries
    // are listed oldest first; for example, one back item means current is 1.
    history.current = g_list_length(back);
    g_list_free(back);
    const auto back_length = static_cast<int>(history.current);
    // Walks from the oldest offset upward until get_nth_item runs past the forward end. With one
    // back and two forward items, offsets -1 to 2 give four entries, and offset 3 returns null.
    for (int offset = -back_length;; ++offset) {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, offset);
        if (!item) break;
        history.entries.push_back({text(webkit_back_forward_list_item_get_uri(item)),
                                   text(webkit_back_forward_list_item_get_original_uri(item)),
                                   text(webkit_back_forward_list_item_get_title(item))});
    }
    return history;
}

// Each entry comes back where it was, with its address, the address first asked for and its title, and
// the same entry current; what WebKit kept besides (the frames, a state object, a form's body) stays out.
TEST(SessionOfAddresses, TheEntriesComeBackInTheirOrderAndNothingElse) {
    test_support::LoopbackHttpServer server;
    server.serve("/a.html", Reply::uncached_page("<title>A</title><p>a</p>"));
    // Both this page and /b.html hold an iframe, so WebKit records child frames that the session
    // must leave out; the title also carries non-ASCII text.
    server.serve("/form.html",
                 Reply::uncached_page("<title>表单</title><form method=post action=/b.html>"
                                      "<input name=item value=order-1></form><iframe src=/a.html></iframe>"));
    server.serve("/b.html", Reply::uncached_page("<title>B</title><iframe src=/a.html></iframe>"));
    server.serve("/redirect", Reply::redirect(302, "/c.html"));
    server.serve("/c.html", Reply::uncached_page("<title>C</title><p>c</p>"));
    run_app(AppSpec{make_context({}), {}, {}}, [&](shell::ClientHandle& handle) {
        ASSERT_TRUE(handle.build_webview_window(window_on("main", external(server.url("/form.html")))));
        WebKitWebView* view = webview_titled("main");
        ASSERT_TRUE(wait_loaded(view, server.url("/form.html")));
        // Submitting the form makes a POST, so the /b.html entry has a request body for WebKit to
        // keep.
        ASSERT_EQ(eval_json(view, "document.forms[0].submit(), true"), "true");
        ASSERT_TRUE(wait_loaded(view, server.url("/b.html")));
        // A title as a page may set it: a lone surrogate, a line break, a NUL.
        ASSERT_EQ(eval_json(view,
                            "document.title = 'B \\uD800\\n\\u0000 end';"
                            "history.pushState({ kept: 'x'.repeat(4096) }, '', '?pushed'), true"),
                  "true");
        // The redirect leaves an entry whose address is /c.html while its original address is
        // /redirect.
        ASSERT_EQ(eval_json(view, "location.href = '/redirect', true"), "true");
        ASSERT_TRUE(wait_loaded(view, server.url("/c.html")));
        // From /c.html at index 3, going back two reaches /b.html at index 1, so the history has
        // entries both behind and ahead of the current one.
        ASSERT_EQ(eval_json(view, "history.go(-2), true"), "true");
        ASSERT_TRUE(wait_loaded(view, server.url("/b.html")));
        const History before = history_of(view);
        ASSERT_EQ(before.entries.size(), 4u) << before;
        ASSERT_EQ(before.current, 1u) << before;
        EXPECT_EQ(before.entries[3].original_uri, server.url("/redirect"));

        const GBytesPtr data = session_of_addresses(webkit_web_view_get_back_forward_list(view));
        ASSERT_TRUE(data);
        const VariantPtr session(
            g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(kSessionType), data.get(), FALSE)));
        ASSERT_TRUE(g_variant_is_normal_form(session.get()));
        guint16 version = 0;
        GVariantIter* entries = nullptr;
        gboolean has_current = FALSE;
        guint32 current = 0;
        g_variant_get(session.get(), "(qa(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)", &version, &entries,
                      &has_current, &current);
        EXPECT_EQ(version, 2);
        EXPECT_TRUE(has_current);
        EXPECT_EQ(current, before.current);
        std::set<gint64> sequence_numbers;
        std::size_t count = 0;
        for (VariantPtr entry(g_variant_iter_next_value(entries)); entry;
             entry.reset(g_variant_iter_next_value(entries))) {
            SCOPED_TRACE("entry " + std::to_string(count++));
            // Child 1 of each entry is its frame tuple; index 4 is an array, and indices 5 and 10
            // are maybes, so zero children means empty or nothing.
            VariantPtr frame(g_variant_get_child_value(entry.get(), 1));
            const auto field = [&](std::size_t index) {
                return VariantPtr(g_variant_get_child_value(frame.get(), index));
            };
            EXPECT_EQ(g_variant_n_children(field(4).get()), 0u) << "form controls' state";
            EXPECT_EQ(g_variant_n_children(field(5).get()), 0u) << "state object";
            EXPECT_EQ(g_variant_n_children(field(10).get()), 0u) << "request body";
            EXPECT_EQ(g_variant_n_children(field(11).get()), 0u) << "child frames";
            // Both numbers of every entry go into one set, and the check below needs its size to
            // equal the entry count; with four entries, the eight numbers must come to exactly
            // four distinct values.
            sequence_numbers.insert(g_variant_get_int64(field(6).get()));
            sequence_numbers.insert(g_variant_get_int64(field(7).get()));
        }
        // g_variant_get hands out a newly allocated iterator for the array, which the caller must
        // free.
        g_variant_iter_free(entries);
        EXPECT_EQ(count, before.entries.size());
        // Each entry's document and item numbers are its own.
        EXPECT_EQ(sequence_numbers.size(), before.entries.size());

        // WebKit parses the bytes itself here, and returns null if it does not accept them.
        const SessionStatePtr read_back(webkit_web_view_session_state_new(data.get()));
        ASSERT_TRUE(read_back);
        // A fresh view with nothing loaded must show exactly the same entries, addresses, titles
        // and current entry once the session is restored.
        auto other = GObjectPtr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
        webkit_web_view_restore_session_state(other.get(), read_back.get());
        EXPECT_EQ(history_of(other.get()), before);
    });
}

TEST(SessionOfAddresses, AViewThatShowedNothingGivesNothing) {
    run_app(AppSpec{make_context({}), {}, {}}, [&](shell::ClientHandle&) {
        // This view never loads anything, so its back-forward list is empty, and the expected
        // result is a null GBytes rather than an empty session.
        auto view = GObjectPtr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
        EXPECT_FALSE(session_of_addresses(webkit_web_view_get_back_forward_list(view.get())));
    });
}

}  // namespace
}  // namespace shell_gtk_test
