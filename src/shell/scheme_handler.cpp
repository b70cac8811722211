/*
 * Answers requests on the "corvane" scheme from an asset table. on_scheme_request looks the
 * request's URI up with serve_asset, wraps the asset's bytes in a memory input stream and finishes
 * the request with a response carrying the asset's MIME type. A request the lookup did not answer
 * is finished with a not-found error. register_app_scheme marks the scheme secure and CORS-enabled
 * before registering the handler with the table as its data.
 */
#include "scheme_handler.h"

#include <string>

#include "gobject_ptr.h"
#include "main_thread.h"

namespace corvane::shell {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  bool answered = false;
  main_thread().guarded([&] {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A request with no URI is looked up as the empty string.
    auto asset = serve_asset(*assets, uri != nullptr ? uri : "");
    if (!asset) return;
    // The length is read before release() hands the buffer over to the GBytes.
    size_t length = asset->bytes.size();
    GBytesPtr bytes(g_bytes_new_take(asset->bytes.release(), length));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    gint64 size = static_cast<gint64>(length);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(),
                                                std::string(asset->mime_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    // Set only after the request is finished, so a request is finished either with the response or
    // with the error below, never with both.
    answered = true;
  });
  if (!answered) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable* assets) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "corvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvane");
  // The handler reads the table only through a const pointer. No destroy notify is given, since
  // the table outlives the context.
  webkit_web_context_register_uri_scheme(context, "corvane", on_scheme_request,
                                         const_cast<AssetTable*>(assets), nullptr);
}

}  // namespace corvane::shell
