// A view's serialized session with every request body dropped, in every entry and every frame.
#include "shell/gtk/session_without_bodies.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace shell_gtk_test {
namespace {

using shell::gtk::kMaxSessionFrameDepth;
using shell::gtk::session_without_bodies;
using support::glib::GBytesPtr;
using support::glib::GUniquePtr;
using VariantPtr = GUniquePtr<GVariant, g_variant_unref>;
using SessionStatePtr = GUniquePtr<WebKitWebViewSessionState, webkit_web_view_session_state_unref>;

constexpr const char* kBodyType = "(sa(uaysxmxmds))";
constexpr const char* kSessionType = "(qa(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)";

// A frame's state as WebKit writes it: a form's body when `body` is set, and the given child frames.
struct Frame {
    std::string url;
    bool body = false;
    std::vector<Frame> children;

    // A new floating value.
    GVariant* value(bool with_bodies) const {
        GVariantBuilder boxed_children;
        g_variant_builder_init(&boxed_children, G_VARIANT_TYPE("av"));
        for (const Frame& child : children)
            g_variant_builder_add(&boxed_children, "v", child.value(with_bodies));
        GVariant* body_value =
            body && with_bodies ? g_variant_new_parsed(
                                      "@m(sa(uaysxmxmds)) just ('application/x-www-form-urlencoded', "
                                      "[(uint32 0, b'item=order-1', '', int64 0, @mx nothing, @md nothing, "
                                      "'')])")
                                : g_variant_new_maybe(G_VARIANT_TYPE(kBodyType), nullptr);
        const char* document_state[] = {"field", "value"};
        return g_variant_new("(ssss@as@mayxx(ii)d@m(sa(uaysxmxmds))@av)", url.c_str(), url.c_str(),
                             "http://127.0.0.1/", "", g_variant_new_strv(document_state, 2),
                             g_variant_new_parsed("@may just b'state'"), gint64{11}, gint64{12}, 3, 4, 1.5,
                             body_value, g_variant_builder_end(&boxed_children));
    }
};

// A session whose data is laid out as `layout` (1: each entry begins with an identifier; 2: it does not)
// and whose version field says `version`, with the given entries, the last one current.
GBytesPtr session(const std::vector<Frame>& entries, int layout = 2, int version = 2,
                  bool with_bodies = true) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE(layout == 1 ? "a(ts*u)" : "a(s*u)"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string title = "title " + std::to_string(i);
        GVariant* frame = entries[i].value(with_bodies);
        g_variant_builder_add_value(
            &list, layout == 1 ? g_variant_new("(ts@*u)", guint64{100 + i}, title.c_str(), frame, 0u)
                               : g_variant_new("(s@*u)", title.c_str(), frame, 0u));
    }
    VariantPtr value(g_variant_ref_sink(g_variant_new("(q@*mu)", static_cast<guint16>(version),
                                                      g_variant_builder_end(&list), TRUE,
                                                      static_cast<guint32>(entries.size() - 1))));
    return GBytesPtr(g_variant_get_data_as_bytes(value.get()));
}

// Every body goes, from every entry and every frame however deep; all else stays, byte for byte as WebKit
// would write it without them, and WebKit reads the session back.
TEST(SessionWithoutBodies, DropsEveryBodyOfEveryEntryAndFrameAndKeepsTheRest) {
    const Frame form_page{"http://127.0.0.1/form.html", false, {}};
    const Frame posted{"http://127.0.0.1/submit", true, {}};
    const Frame frames_with_forms{
        "http://127.0.0.1/frames.html",
        false,
        {Frame{"http://localhost/submit", true, {}},
         Frame{"http://localhost/outer.html", false, {Frame{"http://localhost/submit", true, {}}}}}};
    struct Case {
        const char* name;
        int version;
        std::vector<Frame> entries;
        std::size_t bodies;
    };
    const Case cases[] = {
        {"nothing posted", 2, {form_page}, 0},
        {"the main frame's POST, then a page after it", 2, {form_page, posted, form_page}, 1},
        {"frames' forms, a frame in a frame among them", 2, {form_page, frames_with_forms}, 2},
        {"version 1, with the entries' identifiers", 1, {posted, frames_with_forms}, 3},
    };
    // WebKit reads a session only once it has started up, as it has by the time a view exists.
    ASSERT_NE(webkit_web_context_get_default(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GBytesPtr original = session(c.entries, c.version, c.version);
        auto rewritten = session_without_bodies(original.get());
        ASSERT_TRUE(rewritten.data);
        EXPECT_EQ(rewritten.bodies_dropped, c.bodies);
        GBytesPtr expected = session(c.entries, c.version, c.version, false);
        EXPECT_TRUE(g_bytes_equal(rewritten.data.get(), expected.get()));
        EXPECT_NE(SessionStatePtr(webkit_web_view_session_state_new(rewritten.data.get())), nullptr);
    }
}

// Data that is no session of a known version gives nothing, so that the caller keeps to what it can do
// without one.
TEST(SessionWithoutBodies, GivesNothingForDataOfAnotherFormOrVersion) {
    const std::vector<Frame> posted{Frame{"http://127.0.0.1/submit", true, {}}};
    struct Case {
        const char* name;
        GBytesPtr data;
    };
    Case cases[] = {
        {"a later version", session(posted, 2, 3)},
        {"version 1 laid out as version 2", session(posted, 2, 1)},
        {"version 2 laid out as version 1", session(posted, 1, 2)},
        {"no data", GBytesPtr(g_bytes_new(nullptr, 0))},
        {"other data", GBytesPtr(g_bytes_new_static("\x01\x02\x03 not a session", 18))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(session_without_bodies(c.data.get()).data);
    }
    EXPECT_FALSE(session_without_bodies(nullptr).data);
}

// Frames nested past the bound lose their states (and with them their bodies): each loads its document
// afresh. So do frames nested deeper than GVariant reads in normal form, which WebKit writes but would not
// read back; the session that comes out is one WebKit reads.
TEST(SessionWithoutBodies, FramesPastTheDepthBoundAreLeftOut) {
    ASSERT_NE(webkit_web_context_get_default(), nullptr);
    struct Case {
        int nesting;
        bool normal_form;  // whether GVariant reads the data as it stands
    };
    for (const Case c : {Case{kMaxSessionFrameDepth + 1, true}, Case{50, false}, Case{200, false}}) {
        SCOPED_TRACE(std::to_string(c.nesting) + " frames deep");
        Frame innermost{"http://127.0.0.1/submit", true, {}};
        for (int depth = 0; depth < c.nesting; ++depth)
            innermost = Frame{"http://127.0.0.1/frame" + std::to_string(depth), true, {innermost}};
        GBytesPtr original = session({innermost});
        VariantPtr as_written(g_variant_ref_sink(
            g_variant_new_from_bytes(G_VARIANT_TYPE(kSessionType), original.get(), FALSE)));
        ASSERT_EQ(g_variant_is_normal_form(as_written.get()), c.normal_form);
        auto rewritten = session_without_bodies(original.get());
        ASSERT_TRUE(rewritten.data);
        EXPECT_EQ(rewritten.bodies_dropped, static_cast<std::size_t>(kMaxSessionFrameDepth + 1));

        VariantPtr result(g_variant_ref_sink(
            g_variant_new_from_bytes(G_VARIANT_TYPE(kSessionType), rewritten.data.get(), FALSE)));
        EXPECT_TRUE(g_variant_is_normal_form(result.get()));
        VariantPtr entries(g_variant_get_child_value(result.get(), 1));
        VariantPtr entry(g_variant_get_child_value(entries.get(), 0));
        VariantPtr frame(g_variant_get_child_value(entry.get(), 1));
        int depth = 0;
        for (;;) {
            VariantPtr children(g_variant_get_child_value(frame.get(), 11));
            if (g_variant_n_children(children.get()) == 0) break;
            VariantPtr boxed(g_variant_get_child_value(children.get(), 0));
            frame.reset(g_variant_get_variant(boxed.get()));
            ++depth;
        }
        EXPECT_EQ(depth, kMaxSessionFrameDepth);
        EXPECT_NE(SessionStatePtr(webkit_web_view_session_state_new(rewritten.data.get())), nullptr);
    }
}

}  // namespace
}  // namespace shell_gtk_test
