#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "app/expected.h"

namespace corvane::updater {

struct HttpOptions {
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds total_timeout{30};
  // A CA bundle to trust instead of the system's; tests point it at their own CA.
  std::string ca_file;
};

struct HttpError {
  std::string message;
};

// Receives the body in pieces; false stops the transfer.
using BodySink = std::function<bool(std::span<const unsigned char>)>;

// GET over HTTPS only, with peer and host verification, following at most a few
// redirects that stay on HTTPS. Anything but a 200 answer is an error.
Expected<void, HttpError> http_get(const std::string& url, const std::string& accept,
                                   const HttpOptions& options, const BodySink& sink);

// The same, collecting a body of at most `max_bytes`.
Expected<std::string, HttpError> http_get_text(const std::string& url, const std::string& accept,
                                               const HttpOptions& options, std::size_t max_bytes);

// What the updater calls itself in its requests.
std::string user_agent();

}  // namespace corvane::updater
