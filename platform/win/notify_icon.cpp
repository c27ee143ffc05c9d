#include "platform/win/notify_icon.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>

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
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &ShellNotifyIcon::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return last_error("cannot register the tray's window class");
    }
    // A hidden top-level window, not a message-only one: the menu needs a
    // window that can be brought to the foreground.
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return last_error("cannot create the tray's window");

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
    if (!Shell_NotifyIconW(NIM_ADD, &data_)) return Error("cannot add the tray icon");
    added_ = true;
    data_.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data_);
    return ok();
  }

  bool shown() const override { return added_; }

  void remove() override {
    if (!added_) return;
    Shell_NotifyIconW(NIM_DELETE, &data_);
    added_ = false;
  }

  void restore() override {
    if (added_ || !Shell_NotifyIconW(NIM_ADD, &data_)) return;
    added_ = true;
    Shell_NotifyIconW(NIM_SETVERSION, &data_);
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ShellNotifyIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kCallbackMessage) {
      // With version 4 the event is in the low word of lparam.
      self->icon_event(LOWORD(lparam));
      return 0;
    }
    if (self && message == WM_COMMAND) {
      const size_t index = LOWORD(wparam) - kFirstCommand;
      if (index < self->settings_.menu.entries.size() && self->settings_.menu_event) {
        self->settings_.menu_event(self->settings_.menu.entries[index].id);
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void icon_event(UINT event) {
    using platform::ButtonState;
    using platform::MouseButton;
    using platform::TrayEventKind;
    platform::TrayEvent tray_event;
    switch (event) {
      case WM_LBUTTONDOWN:
        tray_event = {TrayEventKind::Click, MouseButton::Left, ButtonState::Down};
        break;
      case WM_LBUTTONUP:
        tray_event = {TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
        break;
      case WM_RBUTTONDOWN:
        tray_event = {TrayEventKind::Click, MouseButton::Right, ButtonState::Down};
        break;
      case WM_RBUTTONUP:
        tray_event = {TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
        break;
      case WM_MBUTTONDOWN:
        tray_event = {TrayEventKind::Click, MouseButton::Middle, ButtonState::Down};
        break;
      case WM_MBUTTONUP:
        tray_event = {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
        break;
      case WM_LBUTTONDBLCLK:
        tray_event = {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
        break;
      case WM_RBUTTONDBLCLK:
        tray_event = {TrayEventKind::DoubleClick, MouseButton::Right, ButtonState::Up};
        break;
      case WM_MOUSEMOVE:
        tray_event = {TrayEventKind::PointerMove, MouseButton::Left, ButtonState::Up};
        break;
      default:
        return;
    }
    if (settings_.icon_event) settings_.icon_event(tray_event);
    if (event == WM_RBUTTONUP) show_menu();
  }

  // At the pointer; the window goes to the foreground first so that a click
  // elsewhere closes the menu.
  void show_menu() {
    POINT point{};
    GetCursorPos(&point);
    SetForegroundWindow(window_);
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON, point.x, point.y, 0, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
  }

  platform::TrayIconSettings settings_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  NOTIFYICONDATAW data_{};
  bool added_ = false;
};

}  // namespace

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::create(platform::TrayIconSettings settings) {
  auto icon = std::make_unique<ShellNotifyIcon>(std::move(settings));
  TRY_VOID(icon->add());
  return std::unique_ptr<NotifyIcon>(std::move(icon));
}

}  // namespace velmora::win
