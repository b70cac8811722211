/*
 * The module counts as loaded when its sysfs folder exists.
 */
#include "gpu_driver.h"

#include <unistd.h>

namespace corvane::platform {

bool nvidia_driver_loaded() {
  return access("/sys/module/nvidia", F_OK) == 0;
}

}  // namespace corvane::platform
