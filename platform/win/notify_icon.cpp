#include "platform/win/notify_icon.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#include <windowsx.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/win/wide.h"

namespace velmora::win {
namespace {

constexpr UINT kCallbackMessage = WM_APP + 7;
constexpr UINT kIconId = 1;
constexpr UINT kFirstCommand = 1000;
constexpr wchar_t kWindowClass[] = L"velmora-ia-tray";

// A 32-bit icon from the decoded image; the alpha channel is the mask.
HICON icon_from(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // Top row first.
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

// Which callback messages the shell sends: version 4 adds NIN_SELECT,
// NIN_KEYSELECT and WM_CONTEXTMENU to the mouse messages, with the event in
// the low word of lparam and the anchor point in wparam. A shell that refuses
// version 4 sends the mouse messages alone.
enum class MessageSet { Original, Version4 };

enum class MenuPlacement { None, AtPointer, AtAnchor };

// What one callback message means for the user: the event the program hears
// of, if any, and where the menu opens, if it does.
struct Verdict {
  std::optional<platform::TrayEvent> report;
  MenuPlacement menu = MenuPlacement::None;
};

// The mouse messages as the program's tray events.
std::optional<platform::TrayEvent> mouse_event(UINT event) {
  using platform::ButtonState;
  using platform::MouseButton;
  using platform::TrayEventKind;
  switch (event) {
    case WM_LBUTTONDOWN:
      return platform::TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Down};
    case WM_LBUTTONUP:
      return platform::TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
    case WM_RBUTTONDOWN:
      return platform::TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Down};
    case WM_RBUTTONUP:
      return platform::TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
    case WM_MBUTTONDOWN:
      return platform::TrayEvent{TrayEventKind::Click, MouseButton::Middle, ButtonState::Down};
    case WM_MBUTTONUP:
      return platform::TrayEvent{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
    case WM_LBUTTONDBLCLK:
      return platform::TrayEvent{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
    case WM_RBUTTONDBLCLK:
      return platform::TrayEvent{TrayEventKind::DoubleClick, MouseButton::Right, ButtonState::Up};
    case WM_MOUSEMOVE:
      return platform::TrayEvent{TrayEventKind::PointerMove, MouseButton::Left, ButtonState::Up};
    default:
      return std::nullopt;
  }
}

// With version 4 one gesture arrives as two messages: a left click as
// WM_LBUTTONUP and then NIN_SELECT, a right click as WM_RBUTTONUP and then
// WM_CONTEXTMENU. The release acts, since it is the only one a shell without
// version 4 sends; its partner is then passed over, so that a click shows the
// window or opens the menu once. A partner that comes alone (NIN_SELECT
// without a release, the menu key's WM_CONTEXTMENU) acts by itself.
class Gestures {
 public:
  [[nodiscard]] Verdict on(UINT event, MessageSet set) {
    if (set == MessageSet::Original) {
      return {mouse_event(event),
              event == WM_RBUTTONUP ? MenuPlacement::AtPointer : MenuPlacement::None};
    }
    if (event == WM_MOUSEMOVE) return {mouse_event(event), MenuPlacement::None};
    const Partner awaited = std::exchange(awaited_, Partner::None);
    switch (event) {
      case WM_LBUTTONUP:
        awaited_ = Partner::Select;
        return {mouse_event(event), MenuPlacement::None};
      case WM_RBUTTONUP:
        awaited_ = Partner::ContextMenu;
        return {mouse_event(event), MenuPlacement::AtPointer};
      case NIN_SELECT:
        if (awaited == Partner::Select) return {};
        return {mouse_event(WM_LBUTTONUP), MenuPlacement::None};
      case NIN_KEYSELECT:
        // The keyboard's selection does what the left click does.
        return {mouse_event(WM_LBUTTONUP), MenuPlacement::None};
      case WM_CONTEXTMENU:
        if (awaited == Partner::ContextMenu) return {};
        return {std::nullopt, MenuPlacement::AtAnchor};
      default:
        return {mouse_event(event), MenuPlacement::None};
    }
  }

 private:
  enum class Partner { None, Select, ContextMenu };
  Partner awaited_ = Partner::None;
};

class ShellNotifyIcon final : public NotifyIcon {
 public:
  explicit ShellNotifyIcon(platform::TrayIconSettings settings) : settings_(std::move(settings)) {}
  ~ShellNotifyIcon() override {
    remove();
    if (menu_) DestroyMenu(menu_);
    if (icon_) DestroyIcon(icon_);
    if (window_) DestroyWindow(window_);
  }

  Result<void> add() {
    // A restarted notification area announces itself with this message and
    // holds none of the icons it showed before.
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (taskbar_created_ == 0) return last_error("cannot register the TaskbarCreated message");

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &ShellNotifyIcon::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return last_error("cannot register the tray's window class");
    }
    // A hidden top-level window, not a message-only one: the menu needs a
    // window that can be brought to the foreground, and only top-level
    // windows hear the TaskbarCreated broadcast.
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return last_error("cannot create the tray's window");
    // An elevated copy (started by the setup program after an update) would
    // otherwise never hear the broadcast from the user's unelevated shell.
    // Without elevation there is nothing to let through, so a refusal here
    // changes nothing for the icon.
    ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);

    menu_ = CreatePopupMenu();
    if (!menu_) return last_error("cannot create the tray menu");
    for (size_t i = 0; i < settings_.menu.entries.size(); ++i) {
      const auto& entry = settings_.menu.entries[i];
      const BOOL added =
          entry.kind == platform::TrayMenuEntryKind::Separator
              ? AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr)
              : AppendMenuW(menu_, MF_STRING, kFirstCommand + i, widen(entry.text).c_str());
      if (!added) return last_error("cannot create the tray menu entry " + entry.id);
    }

    icon_ = icon_from(settings_.image);
    if (!icon_) return Error("cannot create the tray icon's image");
    data_.cbSize = sizeof(data_);
    data_.hWnd = window_;
    data_.uID = kIconId;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data_.uCallbackMessage = kCallbackMessage;
    data_.hIcon = icon_;
    const std::wstring tooltip = widen(settings_.tooltip);
    lstrcpynW(data_.szTip, tooltip.c_str(), static_cast<int>(std::size(data_.szTip)));
    wanted_ = true;
    if (!Shell_NotifyIconW(NIM_ADD, &data_)) return Error("cannot add the tray icon");
    added_ = true;
    set_version();
    return ok();
  }

  bool shown() const override { return added_; }

  void remove() override {
    wanted_ = false;
    if (!added_) return;
    Shell_NotifyIconW(NIM_DELETE, &data_);
    added_ = false;
  }

  void restore() override {
    wanted_ = true;
    if (added_ || !Shell_NotifyIconW(NIM_ADD, &data_)) return;
    added_ = true;
    set_version();
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ShellNotifyIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kCallbackMessage) {
      // Both message sets carry the event in the low word of lparam.
      self->icon_event(LOWORD(lparam), wparam);
      return 0;
    }
    if (self && message == WM_COMMAND) {
      const size_t index = LOWORD(wparam) - kFirstCommand;
      if (index < self->settings_.menu.entries.size() && self->settings_.menu_event) {
        self->settings_.menu_event(self->settings_.menu.entries[index].id);
      }
      return 0;
    }
    if (self && message == self->taskbar_created_) {
      self->shell_restarted();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // The new notification area starts empty. An icon the exit clean-up took
  // away stays away; any other comes back with its version, since the shell
  // forgot that too. The same message also comes when the taskbar is only
  // rebuilt and may still hold the icon, which the update then finds.
  void shell_restarted() {
    if (!wanted_) return;
    added_ = Shell_NotifyIconW(NIM_ADD, &data_) || Shell_NotifyIconW(NIM_MODIFY, &data_);
    if (added_) set_version();
  }

  // Asks for version 4; a shell that refuses it keeps the original messages,
  // and the clicks are read accordingly.
  void set_version() {
    data_.uVersion = NOTIFYICON_VERSION_4;
    message_set_ =
        Shell_NotifyIconW(NIM_SETVERSION, &data_) ? MessageSet::Version4 : MessageSet::Original;
  }

  void icon_event(UINT event, WPARAM anchor) {
    const Verdict verdict = gestures_.on(event, message_set_);
    if (verdict.report && settings_.icon_event) settings_.icon_event(*verdict.report);
    switch (verdict.menu) {
      case MenuPlacement::None:
        break;
      case MenuPlacement::AtPointer: {
        POINT point{};
        GetCursorPos(&point);
        show_menu(point, MenuPlacement::AtPointer);
        break;
      }
      case MenuPlacement::AtAnchor:
        show_menu(POINT{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)}, MenuPlacement::AtAnchor);
        break;
    }
  }

  // The window goes to the foreground first so that a click elsewhere closes
  // the menu. The chosen entry reaches WM_COMMAND as it would without
  // TPM_RETURNCMD; the return value only tells whether the menu was left
  // without a choice, after which a keyboard user's focus goes back to the
  // notification area rather than nowhere.
  void show_menu(POINT point, MenuPlacement placement) {
    SetForegroundWindow(window_);
    const UINT command = static_cast<UINT>(TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                          point.x, point.y, 0, window_, nullptr));
    if (command != 0) {
      PostMessageW(window_, WM_COMMAND, command, 0);
    } else if (placement == MenuPlacement::AtAnchor && added_) {
      Shell_NotifyIconW(NIM_SETFOCUS, &data_);
    }
    PostMessageW(window_, WM_NULL, 0, 0);
  }

  platform::TrayIconSettings settings_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  NOTIFYICONDATAW data_{};
  UINT taskbar_created_ = 0;
  MessageSet message_set_ = MessageSet::Original;
  Gestures gestures_;
  // Whether the shell holds the icon, and whether it should: the exit
  // clean-up takes it away on purpose, a restarting shell by accident.
  bool added_ = false;
  bool wanted_ = false;
};

}  // namespace

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(platform::TrayIconSettings settings) {
  auto icon = std::make_unique<ShellNotifyIcon>(std::move(settings));
  TRY_VOID(icon->add());
  return std::unique_ptr<NotifyIcon>(std::move(icon));
}

}  // namespace velmora::win
