// The notification-area icon as the shell drives it: the callback messages of
// notify-icon version 4 for mouse and keyboard, and the broadcast of a
// restarted notification area.

#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "platform/win/notify_icon.h"
#include "tray/tray_menu.h"
#include "win_test_support.h"

namespace velmora {
namespace {

// What the shell uses to call the icon back; the icon's own choice.
constexpr UINT kCallbackMessage = WM_APP + 7;
constexpr UINT kIconId = 1;

// This process's tray window. Other test programs may run beside this one on
// the same desktop, so a lookup by class alone could find theirs.
HWND own_tray_window() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[256]{};
        GetClassNameW(window, name, 256);
        if (process != GetCurrentProcessId() || std::wstring(name) != L"velmora-ia-tray") {
          return TRUE;
        }
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Whether the notification area holds the icon: only an icon it holds can be
// changed.
bool notification_area_holds_icon(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kIconId;
  data.uFlags = NIF_TIP;
  lstrcpyW(data.szTip, L"VELMORA IA \u2014 Workspace");
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

// The menus the tray opened on this thread. The hook sees the messages a
// menu sends its owner: each one announces itself before it shows, and once
// it waits for the user it is recorded where it stands and closed, as a user
// pressing Escape would.
struct MenuLog {
  HWND owner = nullptr;
  int opened = 0;
  std::vector<POINT> corners;
};
MenuLog* g_menus = nullptr;

LRESULT CALLBACK watch_menus(int code, WPARAM wparam, LPARAM lparam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && g_menus && sent->hwnd == g_menus->owner) {
    if (sent->message == WM_INITMENUPOPUP) ++g_menus->opened;
    if (sent->message == WM_ENTERIDLE && sent->wParam == MSGF_MENU) {
      RECT rect{};
      GetWindowRect(reinterpret_cast<HWND>(sent->lParam), &rect);
      g_menus->corners.push_back({rect.left, rect.top});
      EndMenu();
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

class NotifyIconTest : public testing::Test {
 protected:
  void SetUp() override {
    auto config = Configuration::create(32);
    ASSERT_TRUE(config);
    platform::TrayIconSettings settings;
    settings.image = *config->default_icon();
    settings.tooltip = std::string(kTrayTooltip);
    settings.menu = tray_menu(
        {tray_open_entry(), tray_update_entry(), tray_separator_entry(), tray_quit_entry()});
    settings.menu_event = [this](std::string_view id) { chosen_.emplace_back(id); };
    settings.icon_event = [this](const platform::TrayEvent& event) {
      if (tray_event_shows_main_window(event)) ++window_shown_;
      if (event.kind == platform::TrayEventKind::PointerMove) ++pointer_moves_;
    };
    auto icon = win::NotifyIcon::create(std::move(settings));
    ASSERT_TRUE(icon) << icon.error().message();
    icon_ = std::move(*icon);
    window_ = own_tray_window();
    ASSERT_NE(window_, nullptr);
    menus_.owner = window_;
    g_menus = &menus_;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &watch_menus, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook_, nullptr);
  }

  void TearDown() override {
    if (hook_) UnhookWindowsHookEx(hook_);
    g_menus = nullptr;
  }

  // The shell may post a gesture's messages one after another without
  // waiting, so that the later ones arrive while a menu is open, or send
  // each one only once the previous one was handled, so that they arrive
  // after the menu closed. Either way this returns once the tray has read
  // them all: a pointer move that comes last shows it.
  enum class Delivery { Posted, SentInTurn };

  void shell_sends(const std::vector<UINT>& events, POINT anchor,
                   Delivery delivery = Delivery::Posted) {
    const int moves_before = pointer_moves_;
    std::vector<UINT> all = events;
    all.push_back(WM_MOUSEMOVE);
    for (const UINT event : all) {
      const WPARAM wparam = MAKEWPARAM(anchor.x, anchor.y);
      const LPARAM lparam = MAKELPARAM(event, kIconId);
      if (delivery == Delivery::Posted) {
        PostMessageW(window_, kCallbackMessage, wparam, lparam);
      } else {
        SendMessageW(window_, kCallbackMessage, wparam, lparam);
      }
    }
    ASSERT_TRUE(test::pump_until([&] { return pointer_moves_ > moves_before; }))
        << "the tray never read the messages";
  }

  void taskbar_created() { SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0); }

  std::unique_ptr<win::NotifyIcon> icon_;
  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  MenuLog menus_;
  int window_shown_ = 0;
  int pointer_moves_ = 0;
  std::vector<std::string> chosen_;
};

// Each gesture as the shell reports it with version 4, one after another:
// how often the window is brought back and how often the menu opens.
TEST_F(NotifyIconTest, EachGestureShowsTheWindowOrOpensTheMenuOnce) {
  const std::vector<UINT> left_click{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT};
  const std::vector<UINT> right_click{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU};
  const std::vector<UINT> menu_key{WM_CONTEXTMENU};
  const std::vector<UINT> enter_key{NIN_KEYSELECT};
  struct Case {
    const char* what;
    std::vector<std::vector<UINT>> gestures;
    int window_shown;
    int menus;
  };
  const Case cases[] = {
      {"left click", {left_click}, 1, 0},
      {"left double click",
       {{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_SELECT}},
       2,
       0},
      {"Enter or Space on the focused icon", {enter_key}, 1, 0},
      {"right click", {right_click}, 0, 1},
      {"two right clicks", {right_click, right_click}, 0, 2},
      {"the menu key", {menu_key}, 0, 1},
      {"a right click, then the menu key", {right_click, menu_key}, 0, 2},
      {"the menu key, then a right click", {menu_key, right_click}, 0, 2},
      {"a left click, then the menu key", {left_click, menu_key}, 1, 1},
  };
  ASSERT_TRUE(SetCursorPos(300, 200));
  for (const Delivery delivery : {Delivery::Posted, Delivery::SentInTurn}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (delivery == Delivery::Posted ? ", posted" : ", sent in turn"));
      window_shown_ = 0;
      menus_.opened = 0;
      for (const auto& gesture : c.gestures) shell_sends(gesture, {300, 200}, delivery);
      EXPECT_EQ(window_shown_, c.window_shown);
      EXPECT_EQ(menus_.opened, c.menus);
    }
  }
  EXPECT_TRUE(chosen_.empty()) << "a menu closed with Escape chooses nothing";
}

// A right click opens the menu at the pointer; the menu key opens it at the
// anchor the shell gives, the icon's corner, since the pointer may be
// anywhere.
TEST_F(NotifyIconTest, TheMenuKeyOpensTheMenuAtTheIconAndAClickAtThePointer) {
  ASSERT_TRUE(SetCursorPos(300, 200));
  shell_sends({WM_CONTEXTMENU}, {500, 400});
  shell_sends({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}, {300, 200});
  ASSERT_EQ(menus_.corners.size(), 2u);
  EXPECT_EQ(menus_.corners[0].x, 500);
  EXPECT_EQ(menus_.corners[0].y, 400);
  EXPECT_EQ(menus_.corners[1].x, 300);
  EXPECT_EQ(menus_.corners[1].y, 200);
}

// A restarted notification area starts empty and announces itself; the icon
// comes back. A taskbar that is only rebuilt announces itself too while it
// still holds the icon, which must then stay shown.
TEST_F(NotifyIconTest, TheIconComesBackWhenTheNotificationAreaRestarts) {
  taskbar_created();
  EXPECT_TRUE(notification_area_holds_icon(window_));
  EXPECT_TRUE(icon_->shown());

  NOTIFYICONDATAW lost{};
  lost.cbSize = sizeof(lost);
  lost.hWnd = window_;
  lost.uID = kIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &lost));
  ASSERT_FALSE(notification_area_holds_icon(window_));

  taskbar_created();
  EXPECT_TRUE(notification_area_holds_icon(window_)) << "the icon was not added again";
  EXPECT_TRUE(icon_->shown());
}

// The exit clean-up removes the icon on purpose; a restart of the
// notification area in the meantime must not bring it back, and a failed
// exit's restore still does.
TEST_F(NotifyIconTest, AnIconRemovedOnPurposeStaysAwayAfterARestart) {
  icon_->remove();
  taskbar_created();
  EXPECT_FALSE(notification_area_holds_icon(window_));
  EXPECT_FALSE(icon_->shown());

  icon_->restore();
  EXPECT_TRUE(notification_area_holds_icon(window_));
  EXPECT_TRUE(icon_->shown());
}

}  // namespace
}  // namespace velmora
