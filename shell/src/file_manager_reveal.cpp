#include "shell/src/file_manager_reveal.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>

namespace shell::detail {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct CharsFree {
    void operator()(gchar* text) const { g_free(text); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

}  // namespace

support::Status show_items_in_file_manager(std::span<const std::filesystem::path> paths) {
    if (paths.empty()) return support::fail("no items to reveal");

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
        std::error_code ignored;
        std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
        if (absolute.empty()) absolute = path;
        GError* raw = nullptr;
        std::unique_ptr<gchar, CharsFree> uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw));
        ErrorPtr error(raw);
        if (!uri) {
            g_variant_builder_clear(&uris);
            return support::fail(error_text(error.get()));
        }
        g_variant_builder_add(&uris, "s", uri.get());
    }
    // Built before anything can fail below, so that the builder's contents are always taken.
    GVariant* parameters = g_variant_new("(ass)", &uris, "");

    GError* raw = nullptr;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr bus_error(raw);
    if (!bus) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return support::fail(error_text(bus_error.get()));
    }
    raw = nullptr;
    std::unique_ptr<GVariant, VariantUnref> result(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &raw));
    ErrorPtr call_error(raw);
    if (!result) return support::fail(error_text(call_error.get()));
    return {};
}

}  // namespace shell::detail
