#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_tracked_window.h"
#include "platform/web_window.h"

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
  void focus() override;
  void set_title(std::string_view title) override;
  void navigate(std::string_view url) override;
  void evaluate_script(std::string_view script) override;
  void set_close_handler(std::function<platform::CloseResponse(platform::WebWindow&)> handler) override;

  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }

 private:
  GtkWebWindow(std::string label, platform::WebViewHooks hooks);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self);
  static void on_title_changed(GObject*, GParamSpec*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);

  [[nodiscard]] bool stays_in_window(const Url& url) const;
  void cancel_navigation(const Url& url);

  std::string label_;
  platform::WebViewHooks hooks_;
  std::function<platform::CloseResponse(platform::WebWindow&)> close_handler_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<GtkTrackedWindow> tracked_;
};

}  // namespace velmora::gtk
