#include "gpu_driver.h"

namespace corvane::platform {

// Only the Linux web engine needs to know.
bool nvidia_driver_loaded() {
  return false;
}

}  // namespace corvane::platform
