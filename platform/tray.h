#pragma once

// The notification-area icon with its context menu, as the window shell shows
// it. The program decides what the entries and clicks mean; the shell only
// draws them and reports what the user did.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image.h"

namespace velmora::platform {

enum class TrayMenuEntryKind { Text, Separator };

// A text entry is enabled, with neither keyboard accelerator nor check mark.
// A separator is the desktop's native one; its id and text are empty.
struct TrayMenuEntry {
  TrayMenuEntryKind kind = TrayMenuEntryKind::Text;
  std::string id;
  std::string text;
};

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;  // Top to bottom.
};

enum class TrayEventKind { Click, DoubleClick, PointerEnter, PointerMove, PointerLeave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

// Something the user did to the icon. `button` matters for clicks and double
// clicks, `state` for clicks only.
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

enum class MenuOnLeftClick { Off, On };

struct TrayIconSettings {
  RgbaImage image;
  // The application's identifier, for desktops that tell items apart by it.
  std::string id;
  std::string tooltip;
  std::string title;
  TrayMenu menu;
  MenuOnLeftClick menu_on_left_click = MenuOnLeftClick::Off;
  // The id of the text entry the user chose.
  std::function<void(std::string_view id)> menu_event;
  std::function<void(const TrayEvent&)> icon_event;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Whether the desktop shows the icon right now. A desktop without a
  // notification area (or one that is restarting) shows nothing, so the user
  // cannot reach the menu there.
  [[nodiscard]] virtual bool shown() const = 0;
};

}  // namespace velmora::platform
