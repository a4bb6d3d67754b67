// Owned references to the GLib objects of the transfer thread.
#pragma once

#include <glib-object.h>

#include <memory>

namespace support::http {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// One reference to a GObject, dropped with the pointer.
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// A new reference to `object`.
template <typename T>
GObjectRef<T> add_ref(T* object) {
    return GObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GMainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct GMainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainContextRef = std::unique_ptr<GMainContext, GMainContextUnref>;
using GMainLoopRef = std::unique_ptr<GMainLoop, GMainLoopUnref>;

}  // namespace support::http
