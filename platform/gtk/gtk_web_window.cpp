#include "platform/gtk/gtk_web_window.h"

#include "config/build_settings.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/popup_window.h"
#include "platform/gtk/software_painting.h"
#include "window/main_window.h"

#include <memory>

namespace velmora::gtk {
namespace {

// The start page's own background, shown while that page is being painted so
// that the window never flashes white.
constexpr GdkRGBA kStartPageBackground{build::kStartPageBackground.red / 255.0,
                                       build::kStartPageBackground.green / 255.0,
                                       build::kStartPageBackground.blue / 255.0, 1.0};
// The engine's own, which every other page is drawn on, as in a browser.
constexpr GdkRGBA kEngineBackground{1.0, 1.0, 1.0, 1.0};

std::optional<Url> request_url(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return std::nullopt;
  return Url::split(uri);
}

}  // namespace

GtkWebWindow::GtkWebWindow(std::string label, std::string start_url, platform::WebViewHooks hooks)
    : label_(std::move(label)), start_url_(std::move(start_url)), hooks_(std::move(hooks)) {}

GtkWebWindow::~GtkWebWindow() {
  // Detached while the view still exists.
  page_services_.reset();
  g_cancellable_cancel(cancellable_.get());
  if (start_over_source_) g_source_remove(start_over_source_);
  if (unresponsive_source_) g_source_remove(unresponsive_source_);
  // Destroying the window emits signals of its own (a last load change, a
  // title change); none may reach this half-destroyed object.
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

std::unique_ptr<GtkWebWindow> GtkWebWindow::create(
    WebKitWebContext* context, const platform::WebWindowSettings& settings,
    platform::WebViewHooks hooks, const std::vector<platform::WindowCreationObserver*>& observers) {
  std::unique_ptr<GtkWebWindow> self(
      new GtkWebWindow(settings.label, settings.url, std::move(hooks)));

  GRefPtr<WebKitUserContentManager> content = adopt_gref(webkit_user_content_manager_new());

  // No script message handler is registered: pages have no channel to the shell.
  const GRefPtr<WebKitSettings> web_settings = adopt_gref(webkit_settings_new_with_settings(
      // window.open must reach the new-window hook whether or not a user
      // gesture started it; the hook decides what opens.
      "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras", FALSE,
      // navigator.mediaDevices exists; each use is still asked of the user.
      "enable-media-stream", TRUE, nullptr));
  if (!gpu_render_node_present()) {
    webkit_settings_set_hardware_acceleration_policy(web_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Media may start on its own only without sound, as in a browser tab: the
  // program asks for nothing more.
  GRefPtr<WebKitWebsitePolicies> policies = adopt_gref(webkit_website_policies_new_with_policies(
      "autoplay", WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr));
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
      "settings", web_settings.get(), "website-policies", policies.get(), nullptr));
  webkit_web_view_set_background_color(self->view_, &kStartPageBackground);

  // Before the first load, so the web process that shows it guards it.
  self->guarded_ = guard_navigations_of(self->view_, settings.document_script);
  if (self->guarded_ == Guarded::Yes) {
    g_signal_connect(self->view_, "user-message-received", G_CALLBACK(on_user_message_received),
                     self.get());
  } else if (!settings.document_script.empty()) {
    // Without the guard the script is a user script of the view, which the
    // engine also gives the pop-ups its pages open.
    const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
        webkit_user_script_new(settings.document_script.c_str(),
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        webkit_user_script_unref);
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(self->view_, "load-failed", G_CALLBACK(on_load_failed), self.get());
  g_signal_connect(self->view_, "notify::title", G_CALLBACK(on_title_changed), self.get());
  g_signal_connect(self->view_, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(self->view_, "notify::is-web-process-responsive",
                   G_CALLBACK(on_responsiveness_changed), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());
  // The first load starts the web process, whose own start-up is the longest
  // wait before the first page: started before the window's widgets are
  // built, it runs beside that work. Nothing the load reports can arrive
  // before this function has returned to the loop.
  self->load_start_page();

  self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(self->window_, settings.title.c_str());
  gtk_window_set_default_size(self->window_, settings.width, settings.height);
  // The minimum applies to the web view, so it bounds the inner area exactly.
  gtk_widget_set_size_request(GTK_WIDGET(self->view_), settings.min_width, settings.min_height);
  if (settings.centred) gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
  // Above the view, the questions its pages ask; over it, the find bar.
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  self->bar_area_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(self->bar_area_), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(self->window_), layout);
  self->tools_ = PageTools::attach(self->window_, GTK_BOX(layout), self->view_, settings.zoom_level,
                                   self->hooks_);
  // The window-state facility may show the window as soon as it hears of it;
  // the web view must be visible by then to take the first keyboard focus.
  gtk_widget_show_all(layout);

  g_signal_connect(self->window_, "delete-event", G_CALLBACK(on_delete_event), self.get());

  self->tracked_ = GtkTrackedWindow::create(self->window_, settings.label);
  self->tools_->on_page_full_screen(
      [tracked = self->tracked_](PageFullScreen change) { tracked->page_full_screen(change); });
  for (auto* observer : observers) observer->window_created(self->tracked_);

  gtk_widget_show_all(GTK_WIDGET(self->window_));
  return self;
}

void GtkWebWindow::attach_page_services(PageServices& services) {
  services_ = &services;
  page_services_ = services.attach(view_, bar_area_, [this](std::string_view activation_token) {
    bring_forward(*this, activation_token);
  });
}

void GtkWebWindow::load_start_page() {
  start_over_backoff_.started_over_at(RestartBackoff::Clock::now());
  webkit_web_view_load_uri(view_, start_url_.c_str());
}

// Whatever ended the page's process (a crash, the engine's memory limit, the
// system's out-of-memory killer), the view is left blank and nothing in it
// can be trusted: the window starts over on its first page, which finds the
// Workspace again. The engine starts a new process for that load.
void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                             gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->start_over_source_) return;
  // Processes that keep ending at once are started over with growing
  // waits, so a page that can never be shown does not keep a core busy.
  const auto wait = self->start_over_backoff_.failure_at(RestartBackoff::Clock::now());
  if (wait.count() == 0) {
    self->load_start_page();
    return;
  }
  self->start_over_source_ = g_timeout_add(
      static_cast<guint>(wait.count()),
      [](gpointer pending) -> gboolean {
        auto* window = static_cast<GtkWebWindow*>(pending);
        window->start_over_source_ = 0;
        window->load_start_page();
        return G_SOURCE_REMOVE;
      },
      self);
}

// A page stuck in a script loop would leave the window frozen for good. The
// engine says so when its web process stops answering; once that has lasted
// the sustained time both shells allow (a busy machine alone can cause a
// short spell), the process is ended and the window starts over as after
// any process that ended, throwing away only what could not be saved.
void GtkWebWindow::on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    if (self->unresponsive_source_) g_source_remove(self->unresponsive_source_);
    self->unresponsive_source_ = 0;
    return;
  }
  if (self->unresponsive_source_) return;
  self->unresponsive_source_ = g_timeout_add(
      static_cast<guint>(UnresponsiveRenderer::kSustained.count()),
      [](gpointer pending) -> gboolean {
        auto* window = static_cast<GtkWebWindow*>(pending);
        window->unresponsive_source_ = 0;
        if (!webkit_web_view_get_is_web_process_responsive(window->view_)) {
          webkit_web_view_terminate_web_process(window->view_);
        }
        return G_SOURCE_REMOVE;
      },
      self);
}

void GtkWebWindow::unminimize() {
  gtk_window_deiconify(window_);
}

void GtkWebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
}

void GtkWebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkWebWindow::focus(std::string_view activation_token) {
  if (!activation_token.empty()) {
    gtk_window_set_startup_id(window_, std::string(activation_token).c_str());
  }
  gtk_window_present(window_);
}

void GtkWebWindow::set_title(std::string_view title) {
  gtk_window_set_title(window_, std::string(title).c_str());
}

void GtkWebWindow::navigate(std::string_view url) {
  webkit_web_view_load_uri(view_, std::string(url).c_str());
}

void GtkWebWindow::evaluate_script(std::string_view script) {
  run_script_in_page(view_, guarded_, script, cancellable_.get());
}

void GtkWebWindow::set_close_handler(
    std::function<platform::CloseResponse(platform::WebWindow&)> handler) {
  close_handler_ = std::move(handler);
}

// WebKitGTK asks for navigation decisions of frames too, without telling them
// apart from the top frame's, so every navigation is let through here: frames
// keep whatever they navigate to and post. The navigation guard in the web
// process stops the top frame's requests that leave the window before they
// are sent, and reports them (on_user_message_received). What it cannot see
// (a web process started without it, a guard module that is missing) is
// caught at the response, which says whether it is the top frame's: the
// address that goes elsewhere has then been requested, but is never shown.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The new-window hook is asked in "create", which every kind of request
    // for a new window reaches (window.open does not come through here).
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    // A file to save is no page: it is downloaded, whatever its address, and
    // the window keeps the page it shows.
    if (response_is_download(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    std::optional<Url> url = Url::split(request ? webkit_uri_request_get_uri(request) : "");
    if (url && self->judge_navigation(*url) == platform::NavigationDecision::Cancel) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (!request_url(action)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// The guard's report of a top-frame request it stopped: the address asked for
// is handed on as the navigation hook decides. The address is judged again
// here, so a web process can never have the window hand over one that stays.
gboolean GtkWebWindow::on_user_message_received(WebKitWebView*, WebKitUserMessage* message,
                                                gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const std::optional<std::string> uri = stopped_navigation_uri(message);
  if (!uri) return FALSE;
  const std::optional<Url> url = Url::split(*uri);
  if (url) (void)self->judge_navigation(*url);
  return TRUE;
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri,
                                      GError* error, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // An address the engine cannot load itself (mailto: and other schemes of
  // other programs) fails here without having been judged, unless the
  // navigation guard saw it first and stopped it.
  const bool cannot_show =
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
  // Our own cancellations end here too; they are not failures to report.
  if (error->domain == WEBKIT_POLICY_ERROR && !cannot_show) return TRUE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
  std::optional<Url> url = Url::split(uri ? uri : "");
  if (url && self->judge_navigation(*url) == platform::NavigationDecision::Cancel) {
    // A top-level navigation that never belonged in the window failed before
    // its response: it is cancelled, not shown as an error page.
    return TRUE;
  }
  return cannot_show ? TRUE : FALSE;
}

platform::NavigationDecision GtkWebWindow::judge_navigation(const Url& url) const {
  return hooks_.navigation ? hooks_.navigation(url) : platform::NavigationDecision::Allow;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  self->follow_page_background(event, uri ? uri : "");
  if (!self->hooks_.page_load) return;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  std::optional<Url> url = Url::split(uri ? uri : "");
  if (!url) url = Url{};
  self->hooks_.page_load(
      *self, *url,
      event == WEBKIT_LOAD_STARTED ? platform::LoadEvent::Started : platform::LoadEvent::Finished);
}

// The start page's background is set while the start page loads and left once
// another page has finished loading, and so has painted its own. A page that
// draws no background of its own then reads as it does in a browser, not as
// dark text on the start page's dark.
void GtkWebWindow::follow_page_background(WebKitLoadEvent event, std::string_view uri) {
  const bool start_page = uri == start_url_;
  if (event == WEBKIT_LOAD_STARTED && start_page) {
    webkit_web_view_set_background_color(view_, &kStartPageBackground);
  } else if (event == WEBKIT_LOAD_FINISHED && !start_page) {
    webkit_web_view_set_background_color(view_, &kEngineBackground);
  }
}

void GtkWebWindow::on_title_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->hooks_.title_changed) return;
  const char* title = webkit_web_view_get_title(self->view_);
  self->hooks_.title_changed(*self, title ? title : "");
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                   gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  std::optional<Url> url = request_url(action);
  if (!url) return nullptr;
  if (self->hooks_.new_window &&
      self->hooks_.new_window(*url) != platform::NewWindowDecision::Allow) {
    return nullptr;
  }
  return open_popup_window(view, self->services_);
}

gboolean GtkWebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // The window state is taken while the window is still as the user saw it.
  if (self->tracked_) self->tracked_->notify_close_requested();
  if (!self->close_handler_) return FALSE;
  return self->close_handler_(*self) == platform::CloseResponse::Veto;
}

}  // namespace velmora::gtk
