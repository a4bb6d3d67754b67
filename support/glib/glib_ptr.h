// Owning pointers for GLib objects (GTK's and WebKit's among them), so every reference taken is released on
// every path.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace support::glib {

// Holds one reference to a GObject and drops it with g_object_unref. Adopting a pointer takes over a
// reference the caller already owns (the result of a *_new function); `ref` adds one of its own.
template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopted) : ptr_(adopted) {}
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }
    // A new object whose initial reference is floating (widgets): the reference is sunk and held here.
    static GObjectPtr ref_sink(T* floating) {
        if (floating) g_object_ref_sink(floating);
        return GObjectPtr(floating);
    }

    GObjectPtr(const GObjectPtr& other) : ptr_(other.ptr_) {
        if (ptr_) g_object_ref(ptr_);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) g_object_unref(old);
    }
    // Gives up the reference without dropping it.
    T* release() { return std::exchange(ptr_, nullptr); }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    T* ptr_ = nullptr;
};

// unique_ptr with a C release function, for boxed and plain GLib types.
template <auto Release>
struct CallRelease {
    template <class T>
    void operator()(T* p) const {
        Release(p);
    }
};

template <class T, auto Release>
using GUniquePtr = std::unique_ptr<T, CallRelease<Release>>;

using GCharPtr = GUniquePtr<char, g_free>;
using GErrorPtr = GUniquePtr<GError, g_error_free>;
using GBytesPtr = GUniquePtr<GBytes, g_bytes_unref>;
// A variant held by a full reference: adopt the result of a function that returns one, or of
// g_variant_ref_sink on a floating value.
using VariantPtr = GUniquePtr<GVariant, g_variant_unref>;
using GSourcePtr = GUniquePtr<GSource, g_source_unref>;
using GMainLoopPtr = GUniquePtr<GMainLoop, g_main_loop_unref>;

// A source attached to a main context for the life of this object: destroyed (taken off its context) and
// released on destruction, so that its callback never runs once its owner has gone. Destroying a source
// that has already ended, or that is being dispatched, is allowed.
class AttachedSource {
  public:
    AttachedSource() = default;
    // Takes over the caller's reference to a source it has attached.
    explicit AttachedSource(GSource* adopted) : source_(adopted) {}
    AttachedSource(AttachedSource&& other) noexcept = default;
    AttachedSource& operator=(AttachedSource&& other) noexcept {
        if (this != &other) {
            reset();
            source_ = std::move(other.source_);
        }
        return *this;
    }
    ~AttachedSource() { reset(); }

    void reset() {
        if (source_) g_source_destroy(source_.get());
        source_.reset();
    }
    explicit operator bool() const { return source_ != nullptr; }

  private:
    GSourcePtr source_;
};

// A signal handler connected for the life of this object: disconnected on destruction, while the
// instance is still alive (the connection keeps a reference to it).
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id)
        : instance_(GObjectPtr<GObject>::ref(G_OBJECT(instance))), id_(id) {}
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::move(other.instance_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance_ && id_ != 0 && g_signal_handler_is_connected(instance_.get(), id_))
            g_signal_handler_disconnect(instance_.get(), id_);
        id_ = 0;
        instance_.reset();
    }

  private:
    GObjectPtr<GObject> instance_;
    gulong id_ = 0;
};

}  // namespace support::glib
