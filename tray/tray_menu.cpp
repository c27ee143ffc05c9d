/*
 * Turns tray input into application actions and ties closing the main window to the tray's state.
 * build_tray assembles the menu and registers two callbacks: menu choices go through
 * tray_menu_event by entry id, icon clicks through tray_icon_event. The pointer it returns, which
 * may be null, is what attach_tray_aware_close_handler takes, so the tray has to be built first.
 */
#include "tray/tray_menu.h"

#include <utility>

#include "update/update_checks.h"
#include "window/main_window.h"

namespace velmora {
namespace {

platform::TrayMenuEntry text_entry(std::string_view id, std::string_view text) {
  return platform::TrayMenuEntry{platform::TrayMenuEntryKind::Text, std::string(id),
                                 std::string(text)};
}

}  // namespace

platform::TrayMenuEntry tray_open_entry() {
  return text_entry(kTrayOpenId, "Abrir VELMORA IA");
}

platform::TrayMenuEntry tray_update_entry() {
  return text_entry(kTrayUpdateId, "Verificar atualiza\u00e7\u00f5es\u2026");
}

// The empty id equals none of the ids tray_menu_event compares, so a separator could trigger no
// action.
platform::TrayMenuEntry tray_separator_entry() {
  return platform::TrayMenuEntry{platform::TrayMenuEntryKind::Separator, {}, {}};
}

platform::TrayMenuEntry tray_quit_entry() {
  return text_entry(kTrayQuitId, "Sair");
}

platform::TrayMenu tray_menu(std::vector<platform::TrayMenuEntry> entries) {
  return platform::TrayMenu{std::move(entries)};
}

void tray_menu_event(const AppHandle& app, std::string_view id) {
  if (id == kTrayOpenId) {
    show_main_window(app);
  } else if (id == kTrayUpdateId) {
    start_manual_update_check(app);
  } else if (id == kTrayQuitId) {
    app->quit();
  }
}

// Testing for the Up state makes a press followed by a release act once, on the release.
bool tray_event_shows_main_window(const platform::TrayEvent& event) {
  return event.kind == platform::TrayEventKind::Click &&
         event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up;
}

void tray_icon_event(const AppHandle& app, const platform::TrayEvent& event) {
  if (tray_event_shows_main_window(event)) show_main_window(app);
}

Result<platform::Tray*> build_tray(const AppHandle& app) {
  platform::TrayMenuEntry open = tray_open_entry();
  platform::TrayMenuEntry update = tray_update_entry();
  platform::TrayMenuEntry separator = tray_separator_entry();
  platform::TrayMenuEntry quit = tray_quit_entry();
  platform::TrayMenu menu =
      tray_menu({std::move(open), std::move(update), std::move(separator), std::move(quit)});

  const std::optional<RgbaImage>& icon = app->config().default_icon();
  // A missing icon is a success holding null, not an error, so callers must check the pointer as
  // well as the result. The menu built above is then discarded.
  if (!icon) return static_cast<platform::Tray*>(nullptr);

  platform::TrayIconSettings settings;
  settings.image = *icon;
  settings.id = std::string(app->config().app_id());
  settings.tooltip = std::string(kTrayTooltip);
  settings.title = std::string(app->config().product_name());
  settings.menu = std::move(menu);
  // A left click already shows the main window through icon_event, so it must not open the menu
  // too.
  settings.menu_on_left_click = platform::MenuOnLeftClick::Off;
  // Both handlers hold their own handle, like every hook of the program.
  settings.menu_event = [app](std::string_view id) { tray_menu_event(app, id); };
  settings.icon_event = [app](const platform::TrayEvent& event) { tray_icon_event(app, event); };
  return app->shell()->create_tray(std::move(settings));
}

// Null is tested before shown() is called, so a missing tray gives Quit, just like one that is not
// shown.
MainWindowCloseAction main_window_close_action(const platform::Tray* tray) {
  return tray && tray->shown() ? MainWindowCloseAction::Hide : MainWindowCloseAction::Quit;
}

void attach_tray_aware_close_handler(const AppHandle& app, platform::WebWindow& window,
                                     platform::Tray* tray) {
  // The handler keeps the raw tray pointer, so a non-null tray must outlive it.
  window.set_close_handler([app, tray](platform::WebWindow& closing) {
    if (main_window_close_action(tray) == MainWindowCloseAction::Hide) {
      closing.hide();
    } else {
      app->quit();
    }
    // The window stays as it is while quitting, so that the exit records it
    // as the user last saw it.
    return platform::CloseResponse::Veto;
  });
}

}  // namespace velmora
