#pragma once

namespace corvane::platform {

// Gives each closed standard handle (input, output, error) to the null device, so that no file
// the program opens later takes its place and receives the diagnostic lines. Call it first in
// main, before anything opens a file.
void reserve_std_handles() noexcept;

}  // namespace corvane::platform
