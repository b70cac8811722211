#pragma once

#include <memory>

namespace corvane {

// Calls a C library's own release function; never throws.
template <auto Release>
struct CRelease {
  template <class T>
  void operator()(T* handle) const noexcept {
    Release(handle);
  }
};

// Owns one C handle, or one reference to it, and gives it back with `Release`.
template <class T, auto Release>
using CPtr = std::unique_ptr<T, CRelease<Release>>;

}  // namespace corvane
