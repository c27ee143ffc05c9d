#include "platform/gtk/web_environment.h"

#include <libsoup/soup.h>

#include <string>

#include "config/build_settings.h"
#include "platform/gtk/navigation_guard.h"
#include "web/local_request.h"

namespace velmora::gtk {
namespace {

std::string local_origin() {
  return std::string(build::kLocalScheme) + "://" + std::string(build::kLocalHost);
}

void serve_local_request_cb(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* config = static_cast<const Configuration*>(user_data);
  Result<LocalResponse> response =
      serve_local_request(*config, webkit_uri_scheme_request_get_uri(request), local_origin());
  if (!response) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().message().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  const auto size = static_cast<gint64>(response->body.size());
  auto* body = new std::vector<unsigned char>(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<unsigned char>*>(data); }, body);
  GRefPtr<GInputStream> stream = adopt_gref(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GRefPtr<WebKitURISchemeResponse> scheme_response =
      adopt_gref(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(scheme_response.get(), response->status, "OK");
  webkit_uri_scheme_response_set_content_type(scheme_response.get(),
                                              response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              response->allow_origin.c_str());
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

}  // namespace

Result<GRefPtr<WebKitWebContext>> create_web_context(
    const Configuration& config, const platform::Folders& folders,
    std::unique_ptr<EglVendorsHidden> egl_vendors_hidden) {
  const std::string folder = TRY(folders.app_data_folder(config.app_id()));
  TRY_VOID(folders.create_folder_with_parents(folder));
  const std::string cache = folder + "/cache";

  GRefPtr<WebKitWebsiteDataManager> data_manager = adopt_gref(webkit_website_data_manager_new(
      "base-data-directory", folder.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  GRefPtr<WebKitWebContext> context =
      adopt_gref(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  egl_vendors_hidden.reset();
  // Set once the vendors are back: telling the cookie store starts the
  // network process, which inherits the environment as it is then. No page
  // has loaded yet, so every cookie still goes to the file.
  const std::string cookies = folder + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  const std::string scheme(build::kLocalScheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_local_request_cb,
                                         const_cast<Configuration*>(&config), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Secure, so the start page is a secure context like an https page; CORS-enabled,
  // so it may talk to the Workspace as the start page of an http origin would.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  install_navigation_guard(context.get());
  // The start page's probe and then the Workspace itself need the host's
  // address: asking for it now lets the lookup run while the window and the
  // start page are still being made.
  webkit_web_context_prefetch_dns(context.get(), std::string(build::kWorkspaceHost).c_str());
  // Spell checking is switched on when a page first needs it (spelling.h).
  return context;
}

}  // namespace velmora::gtk
