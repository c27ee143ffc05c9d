#include "platform/gtk/navigation_guard.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/web_extension/navigation_guard_protocol.h"
#include "web/navigation_policy.h"

namespace velmora::gtk {
namespace {

constexpr char kGuardKey[] = "velmora-ia-navigation-guard";

// What a context's web processes are told when they start.
struct GuardState {
  std::vector<guint64> guarded_pages;
  std::string document_script;
};

// The folder of the guard module: found from the program's own path, never
// from anything a user or a page could set.
std::optional<std::string> guard_folder() {
  const GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return std::nullopt;
  const GCharPtr folder(g_path_get_dirname(program.get()));
  for (const char* relative :
       {VELMORA_WEB_EXTENSIONS_BUILD_SUBDIR, VELMORA_WEB_EXTENSIONS_RELATIVE_INSTALL_DIR}) {
    const GCharPtr candidate(g_build_filename(folder.get(), relative, nullptr));
    const GCharPtr module(
        g_build_filename(candidate.get(), std::string(guard::kModuleName).c_str(), nullptr));
    if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return std::string(candidate.get());
  }
  return std::nullopt;
}

GVariant* initialization_data(const GuardState& state) {
  const NavigationRules rules = NavigationRules::built_in();
  GVariantBuilder pages;
  g_variant_builder_init(&pages, G_VARIANT_TYPE("at"));
  for (const guint64 id : state.guarded_pages) g_variant_builder_add(&pages, "t", id);
  return g_variant_new(guard::kInitFormat, rules.workspace_host.c_str(), rules.github_host.c_str(),
                       rules.google_host.c_str(), rules.discord_host.c_str(),
                       rules.auth_service_domain.c_str(), &pages, guard::kStopUri,
                       state.document_script.c_str());
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  // Each new process hears of every page guarded so far; the context takes
  // over the floating value.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, initialization_data(*static_cast<const GuardState*>(data)));
}

// The guard sends the documents it stops here; failing them as cancelled
// ends their load quietly and keeps the page that was shown.
void stop_request(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                                      "Navigation stopped before it was sent");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void run_script_by_engine(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_script_run_by_guard(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::string> script(static_cast<std::string*>(data));
  GError* error = nullptr;
  const GRefPtr<WebKitUserMessage> reply = adopt_gref(
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!error) return;
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_error_free(error);
  // A web process without the guard (its module failed to load) still gets
  // the script.
  if (!cancelled) run_script_by_engine(WEBKIT_WEB_VIEW(source), *script);
}

}  // namespace

GuardInstalled install_navigation_guard(WebKitWebContext* context) {
  const std::optional<std::string> folder = guard_folder();
  if (!folder) {
    g_printerr(
        "velmora-ia: navigation guard module not found beside the program; top-frame "
        "navigations that leave the window are judged at their response\n");
    return GuardInstalled::No;
  }
  auto* state = new GuardState;
  // The context owns the state; the handler that reads it goes with the context.
  g_object_set_data_full(G_OBJECT(context), kGuardKey, state,
                         [](gpointer owned) { delete static_cast<GuardState*>(owned); });
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
                   state);
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  webkit_web_context_register_uri_scheme(context, std::string(guard::kStopScheme).c_str(),
                                         stop_request, nullptr, nullptr);
  return GuardInstalled::Yes;
}

Guarded guard_navigations_of(WebKitWebView* view, std::string_view document_script) {
  auto* state = static_cast<GuardState*>(
      g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kGuardKey));
  if (!state) return Guarded::No;
  state->guarded_pages.push_back(webkit_web_view_get_page_id(view));
  state->document_script = std::string(document_script);
  return Guarded::Yes;
}

void run_script_in_page(WebKitWebView* view, Guarded guarded, std::string_view script,
                        GCancellable* cancellable) {
  if (guarded == Guarded::No) {
    run_script_by_engine(view, script);
    return;
  }
  // Kept for the engine's call, should the guard not take the script.
  auto* pending = new std::string(script);
  // Floating: the message takes the parameters over, the send the message.
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new(guard::kRunScriptMessage,
                              g_variant_new(guard::kRunScriptFormat, pending->c_str())),
      cancellable, on_script_run_by_guard, pending);
}

std::optional<std::string> stopped_navigation_uri(WebKitUserMessage* message) {
  if (std::string_view(webkit_user_message_get_name(message)) != guard::kLeftMessage) {
    return std::nullopt;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(guard::kLeftFormat))) {
    return std::nullopt;
  }
  const char* uri = nullptr;
  g_variant_get_child(parameters, 0, "&s", &uri);
  return std::string(uri);
}

}  // namespace velmora::gtk
