#pragma once
// Ownership of GLib-side references: one unref per ref, on every path.

#include <glib-object.h>

#include <utility>

namespace lumora::shell::gtk {

// Holds one reference to a GObject.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns (a "transfer full" return).
  static Ref adopt(T* object) {
    Ref r;
    r.p_ = object;
    return r;
  }
  // Adds a reference of its own.
  static Ref share(T* object) { return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }

  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A signal handler that is disconnected when this goes, so the handler never
// outlives the object its user data points to.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(SignalConnection&& o) noexcept
      : instance_(std::exchange(o.instance_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      instance_ = std::exchange(o.instance_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Handlers must be noexcept (see guard_callback in main_loop.h): nothing may
// unwind into GLib's C code.
template <class R, class... A>
SignalConnection connect(gpointer instance, const char* signal, R (*callback)(A...) noexcept, gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace lumora::shell::gtk
