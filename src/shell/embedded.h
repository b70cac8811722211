#pragma once

#include <span>

#include "assets.h"

namespace corvane::generated {

// The pages packed at build time.
const shell::AssetTable& embedded_assets();

// The default window icon: 32 by 32 RGBA, 4,096 bytes.
std::span<const unsigned char, 4096> embedded_assets_icon();

}  // namespace corvane::generated
