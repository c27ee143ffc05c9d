// The navigation guard: a module the web engine loads into each web process.
// It sees every request of a page before it is sent, recognises the top
// frame's document requests and their server redirects, judges each address
// asked for with the same navigation rules as the window, and stops those that
// leave the window before anything reaches their server. The window is told of
// each stopped address and hands it on (browser, workspace redirect).
//
// Nothing here is reachable from page scripts: the guard adds nothing to any
// script world and listens to no message from a page. It runs the scripts
// the window sends for a page, as the engine would run them for the window.
// The same module also carries the permission reports
// (permission_reports.cpp), which do wrap each frame's permission functions.

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/url.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/web_extension/navigation_guard_protocol.h"
#include "platform/gtk/web_extension/permission_reports.h"
#include "web/navigation_policy.h"

namespace velmora::gtk::guard {
namespace {

struct Settings {
  NavigationRules rules;
  std::vector<guint64> guarded_pages;
  std::string stop_uri;
  std::string document_script;
};

// What one guarded page knows of its top frame's navigation in flight.
struct PageState {
  const Settings* settings = nullptr;
  // The page's address changed, so the next request may be the top frame's
  // document request. Only that first request can be: an iframe that loads
  // the (possibly stale) page address later, or a script's fetch of the
  // address it just pushed into the history, must not be taken for it.
  bool document_request_expected = false;
  // The top frame's document request that has been let through, whose server
  // redirects are the top frame's.
  std::string document_in_flight;
  // The top frame, as its documents' window objects are made: the engine no
  // longer hands it out from the page. Weak, as the frame goes its own way.
  GWeakRef main_frame;

  PageState() { g_weak_ref_init(&main_frame, nullptr); }
  ~PageState() { g_weak_ref_clear(&main_frame); }
  PageState(const PageState&) = delete;
  PageState& operator=(const PageState&) = delete;
};

constexpr char kPageStateKey[] = "velmora-ia-navigation-guard";

enum class Redirect { No, Yes };

bool stays_in_window(const Settings& settings, const char* uri) {
  const std::optional<Url> url = Url::split(uri ? uri : "");
  return url && decide_navigation(settings.rules, *url).action == NavigationAction::Allow;
}

void report_left(WebKitWebPage* page, const char* uri, WebKitURIRequest* request,
                 Redirect redirect) {
  const char* method = webkit_uri_request_get_http_method(request);
  GVariant* parameters = g_variant_new(kLeftFormat, uri, method ? method : "GET",
                                       redirect == Redirect::Yes ? TRUE : FALSE);
  // Floating: the message takes it over; the send takes the message over.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kLeftMessage, parameters),
                                       nullptr, nullptr, nullptr);
}

void on_uri_changed(WebKitWebPage*, GParamSpec*, gpointer data) {
  static_cast<PageState*>(data)->document_request_expected = true;
}

// Whether `request`, which is no redirect, is the top frame's document
// request. Over https the engine names what a request is for before it is
// sent: only a top-level navigation has "document", frames have "iframe", a
// script's fetch "empty". Without that name (plain http, schemes of other
// programs), the top frame's document request is the first request after the
// page's address changed, and asks for that address.
bool is_top_document_request(WebKitWebPage* page, WebKitURIRequest* request, PageState& state) {
  const bool expected = std::exchange(state.document_request_expected, false);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination) return std::string_view(destination) == "document";
  const char* uri = webkit_uri_request_get_uri(request);
  const char* page_uri = webkit_web_page_get_uri(page);
  return expected && uri && page_uri && std::string_view(uri) == page_uri;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer data) {
  auto* state = static_cast<PageState*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;

  if (redirected_response) {
    // Any redirect ends the wait for a document request: the page's address
    // may follow the redirect without a new request coming.
    state->document_request_expected = false;
    const char* from = webkit_uri_response_get_uri(redirected_response);
    if (state->document_in_flight.empty() || !from || state->document_in_flight != from) {
      return FALSE;
    }
    if (stays_in_window(*state->settings, uri)) {
      state->document_in_flight = uri;
      return FALSE;
    }
    state->document_in_flight.clear();
    report_left(page, uri, request, Redirect::Yes);
    // A redirect cannot be turned to another scheme; stopping it outright
    // cancels the load and keeps the current page.
    return TRUE;
  }

  if (!is_top_document_request(page, request, *state)) return FALSE;

  if (stays_in_window(*state->settings, uri)) {
    state->document_in_flight = uri;
    return FALSE;
  }
  state->document_in_flight.clear();
  report_left(page, uri, request, Redirect::No);
  // Stopping the request outright would leave the frame on an empty
  // document; sent to the stop address instead, the load fails as cancelled
  // and the page that was shown stays, scripts and all.
  webkit_uri_request_set_uri(request, state->settings->stop_uri.c_str());
  return FALSE;
}

bool is_guarded(const Settings& settings, WebKitWebPage* page) {
  const auto& guarded = settings.guarded_pages;
  return std::find(guarded.begin(), guarded.end(), webkit_web_page_get_id(page)) != guarded.end();
}

// The document script runs here rather than as a user script of the view: a
// page opened by window.open is built from its opener's configuration, user
// scripts included, and the script belongs to the guarded window's own
// documents only, never to its pop-ups. A new document's window object is
// cleared before any of its scripts run.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
  const auto* settings = static_cast<const Settings*>(data);
  if (!webkit_frame_is_main_frame(frame) || !is_guarded(*settings, page)) return;
  if (auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), kPageStateKey))) {
    g_weak_ref_set(&state->main_frame, frame);
  }
  if (settings->document_script.empty()) return;
  const GRefPtr<JSCContext> context =
      adopt_gref(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  (void)adopt_gref(jsc_context_evaluate(context.get(), settings->document_script.c_str(), -1));
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    g_printerr("velmora-ia: document script failed: %s\n", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
  }
}

// The window's scripts for the page (kRunScriptMessage) run as the engine's
// own call would run them: in the top frame, in the page's script world.
gboolean on_message_from_window(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
  if (std::string_view(webkit_user_message_get_name(message)) != kRunScriptMessage) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kRunScriptFormat))) {
    return FALSE;
  }
  const char* script = nullptr;
  g_variant_get(parameters, "(&s)", &script);
  auto* state = static_cast<PageState*>(data);
  const GRefPtr<WebKitFrame> frame =
      adopt_gref(static_cast<WebKitFrame*>(g_weak_ref_get(&state->main_frame)));
  const GRefPtr<JSCContext> context =
      frame ? adopt_gref(webkit_frame_get_js_context(frame.get())) : GRefPtr<JSCContext>();
  // Left unanswered, the message reaches the window as not taken, and the
  // window has the engine run the script instead.
  if (!context) return FALSE;
  (void)adopt_gref(jsc_context_evaluate(context.get(), script, -1));
  jsc_context_clear_exception(context.get());
  // Floating: the reply takes the message over.
  webkit_user_message_send_reply(message, webkit_user_message_new(kRunScriptMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
  const auto* settings = static_cast<const Settings*>(data);
  if (!is_guarded(*settings, page)) return;

  auto* state = new PageState;
  state->settings = settings;
  // The page owns its state, and the handlers go with the page.
  g_object_set_data_full(G_OBJECT(page), kPageStateKey, state,
                         [](gpointer owned) { delete static_cast<PageState*>(owned); });
  g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), state);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), state);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message_from_window), state);
}

std::unique_ptr<Settings> read_settings(const GVariant* data) {
  auto* variant = const_cast<GVariant*>(data);
  if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(kInitFormat))) return nullptr;
  const char* hosts[5] = {};
  GVariantIter* pages = nullptr;
  const char* stop_uri = nullptr;
  const char* document_script = nullptr;
  g_variant_get(variant, "(&s&s&s&s&sat&s&s)", &hosts[0], &hosts[1], &hosts[2], &hosts[3],
                &hosts[4], &pages, &stop_uri, &document_script);
  auto settings = std::make_unique<Settings>();
  settings->rules = NavigationRules{.workspace_host = hosts[0],
                                    .github_host = hosts[1],
                                    .google_host = hosts[2],
                                    .discord_host = hosts[3],
                                    .auth_service_domain = hosts[4]};
  guint64 id = 0;
  while (g_variant_iter_next(pages, "t", &id)) settings->guarded_pages.push_back(id);
  g_variant_iter_free(pages);
  settings->stop_uri = stop_uri;
  settings->document_script = document_script;
  return settings;
}

}  // namespace
}  // namespace velmora::gtk::guard

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  using namespace velmora::gtk::guard;
  // The permission reports serve every page, guarded or not.
  velmora::gtk::permission_reports::install(extension);
  std::unique_ptr<Settings> settings = read_settings(data);
  if (!settings) return;
  // The settings live as long as the process, as the extension does.
  Settings* kept = settings.release();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), kept);
  g_signal_connect_data(
      extension, "page-created", G_CALLBACK(on_page_created), kept,
      [](gpointer owned, GClosure*) { delete static_cast<Settings*>(owned); }, GConnectFlags{});
}
