#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_tracked_window.h"
#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/page_services.h"
#include "platform/gtk/page_tools.h"
#include "platform/web_window.h"
#include "web/restart_backoff.h"
#include "web/unresponsive_renderer.h"

namespace velmora::gtk {

// A GtkWindow filled by a WebKitWebView carrying the shell's hooks.
class GtkWebWindow final : public platform::WebWindow {
 public:
  // Builds and shows the window; the view loads settings.url.
  // `observers` hear of the window before it is shown.
  [[nodiscard]] static std::unique_ptr<GtkWebWindow> create(
      WebKitWebContext* context, const platform::WebWindowSettings& settings,
      platform::WebViewHooks hooks,
      const std::vector<platform::WindowCreationObserver*>& observers);
  ~GtkWebWindow() override;

  [[nodiscard]] std::string_view label() const override { return label_; }
  void unminimize() override;
  void show() override;
  void hide() override;
  void focus(std::string_view activation_token) override;
  void set_title(std::string_view title) override;
  void navigate(std::string_view url) override;
  void evaluate_script(std::string_view script) override;
  void set_close_handler(
      std::function<platform::CloseResponse(platform::WebWindow&)> handler) override;

  // Downloads, permission questions and notifications of the window's pages.
  void attach_page_services(PageServices& services);

  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }

 private:
  GtkWebWindow(std::string label, std::string start_url, platform::WebViewHooks hooks);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  void follow_page_background(WebKitLoadEvent event, std::string_view uri);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self);
  static void on_title_changed(GObject*, GParamSpec*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_user_message_received(WebKitWebView*, WebKitUserMessage*, gpointer self);
  static void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  // Starts the window over on its first page, as when it was built.
  void load_start_page();

  // Asks the navigation hook, which acts on its own decision to cancel.
  [[nodiscard]] platform::NavigationDecision judge_navigation(const Url& url) const;

  std::string label_;
  // The first page the window loaded; it starts over there when its web
  // process ends.
  std::string start_url_;
  platform::WebViewHooks hooks_;
  std::function<platform::CloseResponse(platform::WebWindow&)> close_handler_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Whether the navigation guard watches the view's top frame; it then also
  // runs the window's scripts for the page.
  Guarded guarded_ = Guarded::No;
  // Stops what the window's scripts still wait for when the window goes.
  GRefPtr<GCancellable> cancellable_ = adopt_gref(g_cancellable_new());
  // Above the view: the questions that its pages ask.
  GtkBox* bar_area_ = nullptr;
  std::unique_ptr<WindowPageServices> page_services_;
  // What serves the pop-up windows its pages open; it outlives the window.
  PageServices* services_ = nullptr;
  std::shared_ptr<GtkTrackedWindow> tracked_;
  // The find bar, zoom, printing and context menu; they read hooks_.
  std::unique_ptr<PageTools> tools_;
  // How long to wait before starting over after web processes that ended,
  // and the pending delayed start-over, if any.
  RestartBackoff start_over_backoff_;
  guint start_over_source_ = 0;
  // Pending while the web process does not answer; when it fires, the
  // process is ended.
  guint unresponsive_source_ = 0;
};

}  // namespace velmora::gtk
