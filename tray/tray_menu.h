#pragma once

// The program's notification-area icon: its menu, its tooltip and what the
// menu entries and clicks on the icon do.

#include <string_view>

#include "lifecycle/application.h"
#include "platform/tray.h"

namespace velmora {

inline constexpr std::string_view kTrayOpenId = "tray-abrir";
inline constexpr std::string_view kTrayUpdateId = "tray-update";
inline constexpr std::string_view kTrayQuitId = "tray-sair";

inline constexpr std::string_view kTrayTooltip = "VELMORA IA \u2014 Workspace";

// The entry for each menu id, and the native separator.
[[nodiscard]] platform::TrayMenuEntry tray_open_entry();
[[nodiscard]] platform::TrayMenuEntry tray_update_entry();
[[nodiscard]] platform::TrayMenuEntry tray_separator_entry();
[[nodiscard]] platform::TrayMenuEntry tray_quit_entry();

// The menu that holds the given entries in this order.
[[nodiscard]] platform::TrayMenu tray_menu(std::vector<platform::TrayMenuEntry> entries);

// Acts on the chosen entry's id; ids are compared whole and case-sensitively,
// and an unknown id does nothing.
void tray_menu_event(const AppHandle& app, std::string_view id);

// Whether this event on the icon brings the main window back: only the left
// button released over the icon does.
[[nodiscard]] bool tray_event_shows_main_window(const platform::TrayEvent& event);

void tray_icon_event(const AppHandle& app, const platform::TrayEvent& event);

// Builds the menu and, when the application has a default icon, the tray icon
// that shows it. Returns the tray, or null when there is no icon to show.
[[nodiscard]] Result<platform::Tray*> build_tray(const AppHandle& app);

enum class MainWindowCloseAction { Hide, Quit };

// What closing the main window does. While the desktop shows the tray icon,
// the window only hides, since the icon brings it back and its menu quits.
// Without a shown icon a hidden window could be neither reached nor quit, so
// closing it ends the program as closing any other window would.
[[nodiscard]] MainWindowCloseAction main_window_close_action(const platform::Tray* tray);

// Replaces the main window's close handler with one that follows
// main_window_close_action at the moment of each request.
void attach_tray_aware_close_handler(const AppHandle& app, platform::WebWindow& window,
                                     platform::Tray* tray);

}  // namespace velmora
