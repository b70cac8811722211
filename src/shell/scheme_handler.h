#pragma once

#include <webkit2/webkit2.h>

#include "assets.h"

namespace corvane::shell {

// Serves `assets` on the application's scheme of `context`, registered as
// secure and CORS-enabled so that module scripts with crossorigin load.
// `assets` outlives the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable* assets);

}  // namespace corvane::shell
