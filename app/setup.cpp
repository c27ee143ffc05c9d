/*
 * Builds the main window and runs the start-up sequence around it. The fixed settings come first,
 * then the zoom level held by the zoom facility, if there is one, and the hooks that connect page
 * events to the application; the shell creates the window from both. The set-up step puts the tray
 * before the window and the update check last, and the first error ends it.
 */
#include "app/setup.h"

#include "config/build_settings.h"
#include "config/embedded_data.h"
#include "tray/tray_menu.h"
#include "update/update_checks.h"
#include "web/navigation_hooks.h"
#include "web/navigation_policy.h"
#include "web/page_load.h"
#include "web/zoom_facility.h"
#include "window/window_title.h"

namespace velmora {
namespace {

std::string document_script_text() {
  // The explicit size copies the data whole, with no need for a terminating zero.
  const auto bytes = embedded::document_script();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each hook holds its own handle to the application.
platform::WebViewHooks main_window_hooks(const AppHandle& app) {
  platform::WebViewHooks hooks;
  hooks.navigation = [app](const Url& url) { return navigation_hook(app, url); };
  hooks.new_window = [app](const Url& url) { return new_window_hook(app, url); };
  hooks.page_load = page_load_hook;
  hooks.title_changed = [](platform::WebWindow& window, std::string_view title) {
    window.set_title(window_title_for(title));
  };
  hooks.zoom_changed = [app](double level) {
    // A level that cannot be saved still holds for this run.
    if (auto* zoom = app->facility<ZoomFacility>()) (void)zoom->remember(level);
  };
  hooks.can_open_in_browser = may_hand_to_desktop;
  hooks.open_in_browser = [app](const Url& url) { open_link_in_browser(app, url); };
  return hooks;
}

}  // namespace

platform::WebWindowSettings main_window_settings() {
  platform::WebWindowSettings settings;
  settings.label = std::string(kMainWindowLabel);
  settings.url = start_page_url();
  settings.title = std::string(build::kProductName);
  settings.width = 1280;
  settings.height = 720;
  settings.min_width = 1024;
  settings.min_height = 600;
  settings.centred = true;
  settings.document_script = document_script_text();
  return settings;
}

Result<platform::WebWindow*> build_main_window(const AppHandle& app) {
  platform::WebWindowSettings settings = main_window_settings();
  // Without the facility, the level already in the settings stands.
  if (const auto* zoom = app->facility<ZoomFacility>()) settings.zoom_level = zoom->level();

  return app->shell()->create_web_window(settings, main_window_hooks(app));
}

Result<void> setup_step(const AppHandle& app) {
  // TRY returns at once on an error, so a failed tray step leaves no window created.
  platform::Tray* tray = TRY(build_tray(app));
  platform::WebWindow* window = TRY(build_main_window(app));
  // Hiding on close is only safe while a tray icon can bring the window back.
  attach_tray_aware_close_handler(app, *window, tray);
  // Reached only when both the tray step and the window step succeeded.
  start_background_update_check(app);
  return ok();
}

}  // namespace velmora
