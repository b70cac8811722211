#pragma once

#include <glib-object.h>

#include "app/c_ptr.h"

namespace corvane::shell {

// Owns one reference of a GObject.
template <class T>
using GObjectPtr = CPtr<T, g_object_unref>;

// A reference of our own to a GObject that someone else holds too.
template <class T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// Owns a string that GLib allocated.
using GCharPtr = CPtr<char, g_free>;

using GErrorPtr = CPtr<GError, g_error_free>;
using GBytesPtr = CPtr<GBytes, g_bytes_unref>;
using GSourcePtr = CPtr<GSource, g_source_unref>;
using GMainContextPtr = CPtr<GMainContext, g_main_context_unref>;

}  // namespace corvane::shell
