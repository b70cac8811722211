#pragma once

namespace corvane::shell {

// The script that every page gets at document start: window.__CORVANE__.
extern const char* const kBridgeScript;

}  // namespace corvane::shell
