/*
 * Performs HTTPS GET requests through libcurl's easy interface and streams each body to a caller's
 * sink. http_get builds one easy handle per call, locked to HTTPS with certificate checks and the
 * caller's timeouts. libcurl hands each received piece to on_body, which passes it to the sink and
 * turns a refusal or an exception into a write error. After the transfer, a stopped sink is
 * reported first, then libcurl's own error, then any status other than 200. http_get_text adds a
 * byte cap by collecting the pieces into a string, and ensure_curl runs libcurl's global setup
 * once per process before the first handle.
 */
#include "http.h"

#include <curl/curl.h>

#include <mutex>

#include "app/c_ptr.h"
#include "settings.h"

namespace corvane::updater {
namespace {

using Easy = CPtr<CURL, curl_easy_cleanup>;
using Slist = CPtr<curl_slist, curl_slist_free_all>;

void ensure_curl() {
  static std::once_flag once;
  // Done once, before any handle exists, since it is not safe to race.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared between http_get and on_body through CURLOPT_WRITEDATA. `stopped` lets http_get tell a
// refusing sink apart from a network failure, because both end the transfer with an error code.
struct Transfer {
  const BodySink* sink;
  bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The byte count of this piece; returning exactly this tells libcurl that the whole piece was
  // taken.
  size_t n = size * count;
  try {
    if (!(*t->sink)(std::span<const unsigned char>(reinterpret_cast<unsigned char*>(data), n))) {
      t->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    // No exception may cross the C library.
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

std::string user_agent() {
  return std::string("corvane-updater/") + kCurrentVersion;
}

Expected<void, HttpError> http_get(const std::string& url, const std::string& accept,
                                   const HttpOptions& options, const BodySink& sink) {
  ensure_curl();
  Easy easy(curl_easy_init());
  if (!easy) return unexpected(HttpError{"could not create a transfer"});
  std::string agent = user_agent();
  // libcurl does not copy the header list, so it must stay alive until curl_easy_perform returns;
  // the Slist owner frees it when http_get returns.
  Slist headers(curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
  if (!headers) return unexpected(HttpError{"out of memory"});
  // Lives on this stack frame for the whole of curl_easy_perform, which is the only time on_body
  // runs.
  Transfer transfer{&sink};
  char error[CURL_ERROR_SIZE] = {};

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  // Only https is allowed, both for the first URL and for redirects, so a redirect to plain http
  // fails the transfer.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  // A sixth redirect ends the transfer with an error.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // An error page is never taken for a package.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  // Whole seconds, as libcurl takes them.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
  // Signals cannot carry timeouts out of a worker thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  CURLcode rc = curl_easy_perform(h);
  // Checked before rc: a refused piece also makes libcurl report a write error, and "transfer
  // stopped" is the more precise message.
  if (transfer.stopped) return unexpected(HttpError{"transfer stopped"});
  if (rc != CURLE_OK) {
    // libcurl fills the error buffer on failure; when it stays empty, the generic text for rc is
    // used instead.
    return unexpected(HttpError{error[0] ? std::string(error) : curl_easy_strerror(rc)});
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // With FAILONERROR, codes of 400 and above already fail inside perform, so this catches other
  // answers, for example 204, which gives "HTTP status 204".
  if (status != 200) return unexpected(HttpError{"HTTP status " + std::to_string(status)});
  return {};
}

Expected<std::string, HttpError> http_get_text(const std::string& url, const std::string& accept,
                                               const HttpOptions& options, std::size_t max_bytes) {
  std::string body;
  auto result = http_get(url, accept, options, [&](std::span<const unsigned char> piece) {
    // Worked cap: with max_bytes 1,048,576, a body of 1,048,000 bytes and a next piece of 1,000
    // bytes gives 1,049,000, so the sink refuses and the call fails with "transfer stopped".
    if (body.size() + piece.size() > max_bytes) return false;
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return true;
  });
  if (!result) return unexpected(std::move(result).error());
  return body;
}

}  // namespace corvane::updater
