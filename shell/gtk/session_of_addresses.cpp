#include "shell/gtk/session_of_addresses.h"

#include <string>

namespace shell::gtk {

namespace {

using support::glib::GCharPtr;
using support::glib::GUniquePtr;
using support::glib::VariantPtr;

// The serialized session's layout, version 2: the one the WebKitGTK versions the client builds against
// (2.40 and later) write and read; the tests read it back with the WebKit they run on. A session is its
// version, its entries and the current entry's index; an entry is its title, its main frame's state and how
// it may open external URLs. A frame's state is its URL, original URL, referrer, target, form controls'
// state, history state object, document and item sequence numbers, scroll position, page scale, request body
// and its child frames' states.
constexpr guint16 kSessionVersion = 2;
#define BODY_TYPE "m(sa(uaysxmxmds))"
#define FRAME_STATE_TYPE "(ssssasmayxx(ii)d" BODY_TYPE "av)"
#define ENTRY_TYPE "(s" FRAME_STATE_TYPE "u)"

// WebKit's own number for "may not open external URLs", the most careful of its three.
constexpr guint32 kExternalUrlsNotAllowed = 2;

// GVariant takes only UTF-8; WebKit gives UTF-8, and anything else is mended rather than refused.
std::string utf8_text(const char* text) {
    if (!text) return {};
    if (g_utf8_validate(text, -1, nullptr)) return text;
    const GCharPtr mended(g_utf8_make_valid(text, -1));
    return mended.get();
}

// A new floating value: the entry with its address and title and nothing else. Each entry has sequence
// numbers of its own, so WebKit takes none of them for another part of the same document: every move
// between them loads the entry's address. WebKit numbers the documents and entries it makes itself from the
// time in microseconds, far above any number given here.
GVariant* entry_of(WebKitBackForwardListItem* item, gint64 sequence_number) {
    const std::string uri = utf8_text(webkit_back_forward_list_item_get_uri(item));
    const std::string original_uri = utf8_text(webkit_back_forward_list_item_get_original_uri(item));
    const std::string title = utf8_text(webkit_back_forward_list_item_get_title(item));
    GVariant* frame =
        g_variant_new("(ssss@as@mayxx(ii)d@" BODY_TYPE "@av)", uri.c_str(), original_uri.c_str(), "", "",
                      g_variant_new_strv(nullptr, 0), g_variant_new_maybe(G_VARIANT_TYPE_BYTESTRING, nullptr),
                      sequence_number, sequence_number, 0, 0, 1.0,
                      g_variant_new_maybe(g_variant_type_element(G_VARIANT_TYPE(BODY_TYPE)), nullptr),
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    return g_variant_new("(s@" FRAME_STATE_TYPE "u)", title.c_str(), frame, kExternalUrlsNotAllowed);
}

guint length_of(GList* items) {
    const GUniquePtr<GList, g_list_free> owned(items);
    return g_list_length(items);
}

}  // namespace

support::glib::GBytesPtr session_of_addresses(WebKitBackForwardList* history) {
    if (!webkit_back_forward_list_get_current_item(history)) return {};
    const gint back = static_cast<gint>(length_of(webkit_back_forward_list_get_back_list(history)));
    const gint forward = static_cast<gint>(length_of(webkit_back_forward_list_get_forward_list(history)));
    GVariantBuilder entries;
    g_variant_builder_init(&entries, G_VARIANT_TYPE("a" ENTRY_TYPE));
    guint32 current = 0;
    gint64 sequence_number = 0;
    for (gint offset = -back; offset <= forward; ++offset) {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(history, offset);
        if (!item) continue;
        if (offset == 0) current = static_cast<guint32>(sequence_number);
        g_variant_builder_add_value(&entries, entry_of(item, ++sequence_number));
    }
    const VariantPtr session(g_variant_ref_sink(g_variant_new(
        "(q@a" ENTRY_TYPE "mu)", kSessionVersion, g_variant_builder_end(&entries), TRUE, current)));
    return support::glib::GBytesPtr(g_variant_get_data_as_bytes(session.get()));
}

}  // namespace shell::gtk
