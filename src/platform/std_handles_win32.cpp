#include "std_handles.h"

namespace corvane::platform {

// Nothing to give: the C runtime keeps descriptors 0 to 2 for the standard streams even when the
// process was started without standard handles, so a file opened later never takes their
// numbers, and a write to a missing handle is dropped.
void reserve_std_handles() noexcept {}

}  // namespace corvane::platform
