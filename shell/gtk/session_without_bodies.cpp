#include "shell/gtk/session_without_bodies.h"

#include <cstdint>
#include <utility>

namespace shell::gtk {

namespace {

using VariantPtr = support::glib::GUniquePtr<GVariant, g_variant_unref>;

// A frame's state: its URL, original URL, referrer, target, form controls' state, history state object,
// document and item sequence numbers, scroll position, scale, request body, and its child frames' states,
// each in a variant of this same type.
#define FRAME_STATE_TYPE "(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)"
constexpr std::size_t kBodyField = 10;
constexpr std::size_t kChildrenField = 11;

// An entry is the page's title, its main frame's state and how it may open external URLs; version 1 began
// with an identifier as well.
constexpr const char* kSessionTypeV1 = "(qa(ts" FRAME_STATE_TYPE "u)mu)";
constexpr const char* kSessionTypeV2 = "(qa(s" FRAME_STATE_TYPE "u)mu)";

const GVariantType* frame_state_type() { return G_VARIANT_TYPE(FRAME_STATE_TYPE); }

// Builds the new session's values, counting the bodies it leaves out. Each method returns a new floating
// value; a rewrite returns either such a value or the field it was given, which the builder then takes a
// reference of its own to.
class BodyRemover {
  public:
    std::size_t dropped() const { return dropped_; }

    GVariant* entry(GVariant* entry) {
        // The entry's main frame state is its one field of that type, whatever the version.
        return copy_tuple(entry, [&](std::size_t, GVariant* field) {
            return g_variant_is_of_type(field, frame_state_type()) ? frame(field, 0) : field;
        });
    }

  private:
    template <class Rewrite>
    static GVariant* copy_tuple(GVariant* tuple, Rewrite rewrite) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, g_variant_get_type(tuple));
        const std::size_t fields = g_variant_n_children(tuple);
        for (std::size_t i = 0; i < fields; ++i) {
            VariantPtr field(g_variant_get_child_value(tuple, i));
            g_variant_builder_add_value(&builder, rewrite(i, field.get()));
        }
        return g_variant_builder_end(&builder);
    }

    GVariant* frame(GVariant* state, int depth) {
        return copy_tuple(state, [&](std::size_t i, GVariant* field) {
            if (i == kBodyField) {
                if (g_variant_n_children(field) > 0) ++dropped_;
                return g_variant_new_maybe(g_variant_type_element(g_variant_get_type(field)), nullptr);
            }
            if (i == kChildrenField) return children(field, depth);
            return field;
        });
    }

    // The child frames' states, each without bodies; none past the depth bound.
    GVariant* children(GVariant* boxed_states, int depth) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
        const std::size_t count = depth < kMaxSessionFrameDepth ? g_variant_n_children(boxed_states) : 0;
        for (std::size_t i = 0; i < count; ++i) {
            VariantPtr boxed(g_variant_get_child_value(boxed_states, i));
            VariantPtr state(g_variant_get_variant(boxed.get()));
            // WebKit's own reader takes a frame state from every one; anything else is left out.
            if (!g_variant_is_of_type(state.get(), frame_state_type())) continue;
            g_variant_builder_add_value(&builder, g_variant_new_variant(frame(state.get(), depth + 1)));
        }
        return g_variant_builder_end(&builder);
    }

    std::size_t dropped_ = 0;
};

// The version and the type of a session's data, as WebKit's reader takes them: the first type the data is
// in normal form for. WebKit writes frames nested past what GVariant reads in normal form (about 40); such
// data is taken by its version field, which leads both layouts.
std::pair<std::uint16_t, const char*> version_of(GBytes* serialized) {
    for (const char* type : {kSessionTypeV2, kSessionTypeV1}) {
        VariantPtr session(
            g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), serialized, FALSE)));
        if (!g_variant_is_normal_form(session.get())) continue;
        VariantPtr version(g_variant_get_child_value(session.get(), 0));
        return {g_variant_get_uint16(version.get()), type};
    }
    VariantPtr session(
        g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(kSessionTypeV2), serialized, FALSE)));
    VariantPtr version(g_variant_get_child_value(session.get(), 0));
    const std::uint16_t number = g_variant_get_uint16(version.get());
    return {number, number == 1 ? kSessionTypeV1 : kSessionTypeV2};
}

}  // namespace

SessionWithoutBodies session_without_bodies(GBytes* serialized) {
    if (!serialized) return {};
    const auto [number, type] = version_of(serialized);
    if (number != (type == kSessionTypeV2 ? 2 : 1)) return {};
    // Data that is not in normal form reads as far as it goes: the parts that lie too deep read as empty
    // tuples, which are left out.
    VariantPtr session(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), serialized, FALSE)));
    VariantPtr entries(g_variant_get_child_value(session.get(), 1));
    VariantPtr current(g_variant_get_child_value(session.get(), 2));
    BodyRemover remover;
    GVariantBuilder list;
    g_variant_builder_init(&list, g_variant_get_type(entries.get()));
    const std::size_t count = g_variant_n_children(entries.get());
    for (std::size_t i = 0; i < count; ++i) {
        VariantPtr entry(g_variant_get_child_value(entries.get(), i));
        g_variant_builder_add_value(&list, remover.entry(entry.get()));
    }
    VariantPtr result(
        g_variant_ref_sink(g_variant_new("(q@*@*)", number, g_variant_builder_end(&list), current.get())));
    return {support::glib::GBytesPtr(g_variant_get_data_as_bytes(result.get())), remover.dropped()};
}

}  // namespace shell::gtk
