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

// A session is its version, its entries and the current entry's index. An entry is the page's title, its
// main frame's state and how it may open external URLs; version 1 began with an identifier as well.
constexpr const char* kSessionTypeV1 = "(qa(ts" FRAME_STATE_TYPE "u)mu)";
constexpr const char* kSessionTypeV2 = "(qa(s" FRAME_STATE_TYPE "u)mu)";
constexpr std::size_t kEntriesField = 1;

const GVariantType* frame_state_type() { return G_VARIANT_TYPE(FRAME_STATE_TYPE); }

// Builds the new session's values, counting the bodies it leaves out. Each method returns a new floating
// value; a rewrite returns either such a value or the field it was given, which the builder then takes a
// reference of its own to.
class BodyRemover {
  public:
    std::size_t dropped() const { return dropped_; }

    // Only the entries change.
    GVariant* session(GVariant* session) {
        return copy_children(session, [&](std::size_t i, GVariant* field) {
            if (i != kEntriesField) return field;
            return copy_children(field, [&](std::size_t, GVariant* one) { return entry(one); });
        });
    }

  private:
    // A tuple's fields or an array's elements, each as `rewrite` gives it.
    template <class Rewrite>
    static GVariant* copy_children(GVariant* container, Rewrite rewrite) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, g_variant_get_type(container));
        const std::size_t count = g_variant_n_children(container);
        for (std::size_t i = 0; i < count; ++i) {
            VariantPtr child(g_variant_get_child_value(container, i));
            g_variant_builder_add_value(&builder, rewrite(i, child.get()));
        }
        return g_variant_builder_end(&builder);
    }

    GVariant* entry(GVariant* entry) {
        // The entry's main frame state is its one field of that type, whatever the version.
        return copy_children(entry, [&](std::size_t, GVariant* field) {
            return g_variant_is_of_type(field, frame_state_type()) ? frame(field, 0) : field;
        });
    }

    GVariant* frame(GVariant* state, int depth) {
        return copy_children(state, [&](std::size_t i, GVariant* field) {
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

VariantPtr read_as(GBytes* serialized, const char* type) {
    return VariantPtr(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), serialized, FALSE)));
}

std::uint16_t version_of(GVariant* session) {
    VariantPtr version(g_variant_get_child_value(session, 0));
    return g_variant_get_uint16(version.get());
}

// The session as WebKit's reader takes it: in the first type the data is in normal form for, then of the
// version that type is. WebKit writes frames nested past what GVariant reads in normal form (about 40);
// such data is taken by its version field, which leads both layouts, and reads as far as it goes: the parts
// that lie too deep read as empty tuples, which are left out. Null for any other version.
VariantPtr read_session(GBytes* serialized) {
    VariantPtr session;
    for (const char* type : {kSessionTypeV2, kSessionTypeV1}) {
        if (VariantPtr read = read_as(serialized, type); g_variant_is_normal_form(read.get())) {
            session = std::move(read);
            break;
        }
    }
    if (!session) {
        session = read_as(serialized, kSessionTypeV2);
        if (version_of(session.get()) == 1) session = read_as(serialized, kSessionTypeV1);
    }
    const bool layout_v2 = g_variant_is_of_type(session.get(), G_VARIANT_TYPE(kSessionTypeV2));
    if (version_of(session.get()) != (layout_v2 ? 2 : 1)) return nullptr;
    return session;
}

}  // namespace

SessionWithoutBodies session_without_bodies(GBytes* serialized) {
    if (!serialized) return {};
    VariantPtr session = read_session(serialized);
    if (!session) return {};
    BodyRemover remover;
    VariantPtr result(g_variant_ref_sink(remover.session(session.get())));
    return {support::glib::GBytesPtr(g_variant_get_data_as_bytes(result.get())), remover.dropped()};
}

}  // namespace shell::gtk
