#pragma once

namespace corvane::platform {

// Whether NVIDIA's proprietary driver is loaded, whose DMA-BUF path shows
// WebKitGTK's windows blank on X11.
bool nvidia_driver_loaded();

}  // namespace corvane::platform
