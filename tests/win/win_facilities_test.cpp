// The Win32 services behind the platform interfaces: folders and files with
// Unicode paths, the installer launcher, the window shell's loop and tray,
// and WinHTTP's error texts.

#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h and winhttp.h need windows.h first.
#include <shellapi.h>
#include <winhttp.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"
#include "platform/win/winhttp_client.h"
#include "update/installer_command.h"
#include "win_test_support.h"
#include "window_state/window_state_file.h"

namespace velmora {
namespace {

TEST(WinFolders, KnownFoldersEndWithTheIdentifierAndNestedFoldersAreCreated) {
  auto folders = win::make_folders();
  const auto data = folders->app_data_folder("com.example.id");
  const auto config = folders->app_config_folder("com.example.id");
  ASSERT_TRUE(data);
  ASSERT_TRUE(config);
  EXPECT_TRUE(data->ends_with("\\com.example.id")) << *data;
  EXPECT_TRUE(config->ends_with("\\com.example.id")) << *config;
  EXPECT_NE(*data, *config) << "the web profile and the settings live apart";

  // None of the three levels below the scratch folder exists yet, so one call has to make them
  // all, under names outside the ANSI range. The second call then meets the complete path.
  const std::string nested = test::utf8(test::scratch_folder(L"folders")) + "\\ç\\日本\\c";
  ASSERT_TRUE(folders->create_folder_with_parents(nested));
  ASSERT_TRUE(folders->create_folder_with_parents(nested)) << "an existing folder is no error";
  EXPECT_GT(folders->large_icon_size(), 0);
}

TEST(WinFiles, WindowStateFileRoundTripsThroughTheReplacerUnderAUnicodePath) {
  const std::string path = test::utf8(test::scratch_folder(L"state")) + "\\.window-state.json";
  WindowStateCache cache;
  // The two records have opposite values in all four flags, so a flag written in a neighbour's
  // place shows up in the comparison. The -1900 checks that a negative coordinate, as on a monitor
  // left of the primary one, keeps its sign.
  cache["main"] = {1280, 720, -1900, 40, 120, 80, true, false, true, false};
  cache["outro"] = {1024, 600, 0, 0, 0, 0, false, true, false, true};
  auto replacer = win::make_file_replacer();
  // This first write gives the second one an existing file to replace. Its text is not valid JSON,
  // so anything left of it would spoil the reading below.
  ASSERT_TRUE(replacer->replace(path, "{ not this one"));
  ASSERT_TRUE(replacer->replace(path, serialize_window_state(cache)));
  EXPECT_EQ(read_window_state_file(path), cache);
}

TEST(WinFiles, ReplacingIntoAMissingFolderFailsAndLeavesNothing) {
  const std::wstring folder = test::scratch_folder(L"missing");
  auto replacer = win::make_file_replacer();
  const auto result = replacer->replace(test::utf8(folder) + "\\não\\x.json", "{}");
  EXPECT_FALSE(result);
  WIN32_FIND_DATAW found{};
  // The pattern matches everything in the folder, including the "." and ".." entries, so a
  // temporary file left by the failed replace would raise the count to 3. A search that cannot
  // start leaves the count at 0, which fails the check as well.
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  int entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    // FindFirstFileW has already delivered one entry, so it is counted before the next is asked
    // for.
    do ++entries;
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(entries, 2) << "only . and .. remain";
}

TEST(WinInstallerLauncher, StartsTheInstallerWithTheUpdateCommandLine) {
  wchar_t self[32768]{};
  GetModuleFileNameW(nullptr, self, 32768);
  std::wstring stand_in(self);
  // The program to launch is looked for in this test program's own folder. The empty wide literal
  // in front makes the macro's adjacent literal a wide one too.
  stand_in = stand_in.substr(0, stand_in.find_last_of(L'\\') + 1) + L"" VELMORA_STAND_IN;
  const std::wstring out = test::scratch_folder(L"installer") + L"\\linha.txt";
  // A child process inherits the environment as it is when it starts, so the output path has to be
  // set before the launch.
  SetEnvironmentVariableW(L"VELMORA_STAND_IN_OUT", out.c_str());

  bool cleaned = false;
  auto launcher = win::make_installer_launcher(
      {.before_exit = [&] { cleaned = true; }, .after_failed_start = nullptr});
  platform::InstallerLaunch launch;
  launch.file = test::utf8(stand_in);
  // The second extra argument holds a space, quotes and a non-ASCII letter, so the check at the
  // end covers the quoting done by join_arguments as well as the passing on of the text.
  launch.arguments = setup_program_arguments(InstallMode::Passive,
                                             {"--pasta", "C:\\Meus \"dados\"\\ç"}, {"/EXTRA"});
  launch.parameters = join_arguments(launch.arguments);
  launcher->before_exit();
  EXPECT_TRUE(cleaned);
  ASSERT_TRUE(launcher->start(launch));

  std::string line;
  // The file is written by another process, so it is polled for. While it cannot be opened the
  // condition stays false; once it can, its whole content becomes the line.
  ASSERT_TRUE(test::pump_until([&] {
    std::ifstream in(std::filesystem::path(out), std::ios::binary);
    if (!in) return false;
    line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  })) << "the stand-in installer never ran";
  // Only the end is compared, because the command line begins with the program's own name. The
  // space before the parameters makes sure that they start as a separate argument.
  EXPECT_TRUE(line.ends_with(" " + launch.parameters)) << line;
}

TEST(WinInstallerLauncher, AMissingInstallerGivesTheSystemsText) {
  bool restored = false;
  auto launcher = win::make_installer_launcher(
      {.before_exit = nullptr, .after_failed_start = [&] { restored = true; }});
  platform::InstallerLaunch launch;
  launch.file = test::utf8(test::scratch_folder(L"absent")) + "\\não-existe.exe";
  const auto started = launcher->start(launch);
  ASSERT_FALSE(started);
  launcher->after_failed_start();
  EXPECT_TRUE(restored) << "the program must take back what the clean-up released";
  wchar_t text[512]{};
  // The expected text is fetched from the system at run time, so the test holds in whatever
  // language the system speaks.
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_FILE_NOT_FOUND, 0, text, 512, nullptr);
  std::string expected = test::utf8(text);
  // System messages end in a line break, which the launcher's error is expected not to carry. The
  // loop takes off line breaks and spaces in any mix, and the check for empty comes first because
  // back() needs a character.
  while (!expected.empty() &&
         (expected.back() == '\n' || expected.back() == '\r' || expected.back() == ' ')) {
    expected.pop_back();
  }
  EXPECT_EQ(started.error().message(), expected);
}

// Gives each test a fresh configuration and a window shell made from it. The shell is declared
// after the configuration, so it is destroyed first, while the configuration still exists.
class WinShellTest : public testing::Test {
 protected:
  void SetUp() override {
    auto config = Configuration::create(32);
    ASSERT_TRUE(config);
    config_.emplace(std::move(*config));
    auto shell = win::create_window_shell(*config_, win::make_folders());
    ASSERT_TRUE(shell);
    shell_ = std::move(*shell);
  }

  // The program's tray: its icon, tooltip and menu.
  [[nodiscard]] platform::TrayIconSettings tray_settings() const {
    platform::TrayIconSettings settings;
    settings.image = *config_->default_icon();
    settings.tooltip = "VELMORA IA — Workspace";
    // The order matters to the tests: the menu's command numbers count these entries from the top,
    // separator included, and the menu test expects the same sequence on screen.
    settings.menu.entries = {
        {platform::TrayMenuEntryKind::Text, "tray-abrir", "Abrir VELMORA IA"},
        {platform::TrayMenuEntryKind::Text, "tray-update", "Verificar atualizações…"},
        {platform::TrayMenuEntryKind::Separator, "", ""},
        {platform::TrayMenuEntryKind::Text, "tray-sair", "Sair"}};
    return settings;
  }

  std::optional<Configuration> config_;
  std::unique_ptr<platform::WindowShell> shell_;
};

TEST_F(WinShellTest, PostsFromAnyThreadRunOnTheLoopAndPostsAfterItAreDropped) {
  const DWORD loop_thread = GetCurrentThreadId();
  DWORD ran_on = 0;
  EXPECT_FALSE(shell_->post([] {})) << "no loop has started yet";
  const int status = shell_->run([&]() -> Result<void> {
    // The setup callback starts another thread, whose post is accepted because the loop has begun.
    // The posted task notes the thread it runs on and asks for exit code 7, which makes run()
    // return 7.
    std::thread([&] {
      EXPECT_TRUE(shell_->post([&] {
        ran_on = GetCurrentThreadId();
        EXPECT_TRUE(shell_->request_exit(7));
      }));
    }).detach();
    return ok();
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(ran_on, loop_thread);

  // The task owns a share of the promise, which shows whether it was really let go. Once the test
  // drops its own share, get() throws for a broken promise only if no copy of the task is left; a
  // task still kept somewhere would leave get() waiting.
  auto promise = std::make_shared<std::promise<bool>>();
  auto answer = promise->get_future();
  EXPECT_FALSE(shell_->post([promise] { promise->set_value(true); }));
  promise.reset();
  EXPECT_THROW(answer.get(), std::future_error) << "a task after the loop must be dropped";
  EXPECT_FALSE(shell_->request_exit(0));
}

TEST_F(WinShellTest, FailedSetupEndsTheLoopWith101) {
  EXPECT_EQ(shell_->run([]() -> Result<void> { return Error("no"); }), 101);
}

// The notification area knows an icon by its window and its id together, so these two fields are
// enough to address the tray's icon from outside. The window handle is null when there is no tray
// window.
NOTIFYICONDATAW tray_icon_key() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = FindWindowW(L"velmora-ia-tray", nullptr);
  data.uID = 1;
  return data;
}

TEST_F(WinShellTest, TrayIconIsAddedReportsClicksAndChoicesAndIsRemoved) {
  std::vector<std::string> chosen;
  std::vector<platform::TrayEvent> events;
  platform::TrayIconSettings settings = tray_settings();
  settings.menu_event = [&](std::string_view id) { chosen.emplace_back(id); };
  settings.icon_event = [&](const platform::TrayEvent& event) { events.push_back(event); };
  auto tray = shell_->create_tray(std::move(settings));
  ASSERT_TRUE(tray);
  EXPECT_TRUE((*tray)->shown());

  NOTIFYICONDATAW key = tray_icon_key();
  ASSERT_NE(key.hWnd, nullptr);
  // NIM_MODIFY serves as a probe, since it fails for an icon that is not there. Setting the
  // tooltip it already has changes nothing the user sees. The same key is used again after the
  // clean-up, when the call must fail.
  key.uFlags = NIF_TIP;
  lstrcpyW(key.szTip, L"VELMORA IA — Workspace");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &key)) << "the icon is in the notification area";

  // The shell's callback message and the menu's commands, as the system
  // sends them.
  SendMessageW(key.hWnd, WM_APP + 7, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  // A command's number is 1000 plus the entry's index: 1003 is the fourth entry, "tray-sair", with
  // the separator counted as 1002, and 1000 is "tray-abrir". SendMessageW returns after the window
  // has handled the message, so the results can be checked right away.
  SendMessageW(key.hWnd, WM_COMMAND, 1003, 0);
  SendMessageW(key.hWnd, WM_COMMAND, 1000, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, platform::TrayEventKind::Click);
  EXPECT_EQ(events[0].button, platform::MouseButton::Left);
  EXPECT_EQ(events[0].state, platform::ButtonState::Up);
  EXPECT_EQ(chosen, (std::vector<std::string>{"tray-sair", "tray-abrir"}));

  shell_->pre_exit_cleanup();
  EXPECT_FALSE((*tray)->shown());
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &key)) << "the icon was removed";
}

// The menu opens where the pointer is on a right-button release, with the
// entries in order and the separator; a left-button release opens none.
TEST_F(WinShellTest, TrayMenuOpensAtThePointerOnRightButtonRelease) {
  platform::TrayIconSettings settings = tray_settings();
  auto tray = shell_->create_tray(std::move(settings));
  ASSERT_TRUE(tray);
  const HWND icon_window = tray_icon_key().hWnd;
  ASSERT_NE(icon_window, nullptr);

  // Holds copies of what the watcher read, since the menu window is gone by the time the test
  // compares them.
  struct Seen {
    RECT rect{};
    std::vector<std::string> items;
  };
  // Watches for the menu from another thread, since the menu's own loop runs
  // on this one until the menu closes; the watcher closes it, and stops
  // looking once `done` is set.
  const auto watch = [](const std::atomic<bool>& done) {
    return std::async(std::launch::async, [&done]() -> std::optional<Seen> {
      while (!done) {
        // "#32768" is the system's window class for popup menus. The window must also be visible,
        // so that its rectangle is read only once the menu is on screen.
        const HWND menu = FindWindowW(L"#32768", nullptr);
        if (menu && IsWindowVisible(menu)) {
          Seen seen;
          GetWindowRect(menu, &seen.rect);
          // MN_GETHMENU asks the menu window for the menu it shows, whose entries can then be read
          // by position. A separator has no text and comes out as an empty string.
          const auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
          for (int i = 0; handle && i < GetMenuItemCount(handle); ++i) {
            wchar_t text[128]{};
            GetMenuStringW(handle, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            seen.items.push_back(test::utf8(text));
          }
          // Esc ends the menu's own loop, and with it the SendMessageW call that the test's thread
          // is held in.
          PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
          return seen;
        }
        Sleep(20);
      }
      return std::nullopt;
    });
  };

  // A menu keeps the call below from returning until the watcher closes it,
  // so the watcher sees every menu that opens.
  ASSERT_TRUE(SetCursorPos(300, 200));
  std::atomic<bool> right_done{false};
  auto opened = watch(right_done);
  SendMessageW(icon_window, WM_APP + 7, 0, MAKELPARAM(WM_RBUTTONUP, 1));
  // Set only after the call has returned. If no menu opened, this is what ends the watcher, so
  // that get() yields an empty result and does not block.
  right_done = true;
  const std::optional<Seen> seen = opened.get();
  ASSERT_TRUE(seen) << "no menu opened on a right-button release";
  EXPECT_EQ(seen->rect.left, 300);
  EXPECT_EQ(seen->rect.top, 200);
  EXPECT_EQ(seen->items,
            (std::vector<std::string>{"Abrir VELMORA IA", "Verificar atualizações…", "", "Sair"}));

  // The second watch has a flag and a watcher of its own, because the first watcher ended with the
  // menu it saw.
  std::atomic<bool> left_done{false};
  auto none = watch(left_done);
  SendMessageW(icon_window, WM_APP + 7, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  left_done = true;
  EXPECT_FALSE(none.get()) << "a menu opened on a left-button release";
  shell_->pre_exit_cleanup();
}

// The text winhttp.dll's own message table holds for `code`, if it has one.
std::string winhttp_table_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address, so
  // the buffer argument is really a pointer to a pointer, hence the cast. The text has to be
  // released with LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  // The full stop goes too, because the client puts the reason inside parentheses in the middle of
  // a sentence. A table text "Failed.\r\n" would become "Failed".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return win::narrow(text);
}

TEST(WinHttp, ARefusedConnectionNamesTheUrlAndWinHttpsReason) {
  auto client = win::make_winhttp_client();
  const auto response =
      client->get({"https://127.0.0.1:9/manifesto.json", {}, RedirectPolicy::HttpsOnly});
  ASSERT_FALSE(response);
  const std::string& text = response.error().message();
  EXPECT_TRUE(text.starts_with("error sending request (")) << text;
  EXPECT_TRUE(text.ends_with(") for url (https://127.0.0.1:9/manifesto.json)")) << text;
  // 12029 is the value of ERROR_WINHTTP_CANNOT_CONNECT; the user is to read a reason, not the bare
  // code.
  EXPECT_EQ(text.find("12029"), std::string::npos) << text;
  // The reason is winhttp.dll's own text where the module carries one, as on
  // Windows; where it carries none, as under wine, the client's own words.
  const std::string table = winhttp_table_text(ERROR_WINHTTP_CANNOT_CONNECT);
  const std::string reason =
      table.empty() ? std::string("The connection to the server could not be made") : table;
  EXPECT_EQ(text,
            "error sending request (" + reason + ") for url (https://127.0.0.1:9/manifesto.json)");
}

TEST(WinHttp, CodesOutsideWinHttpKeepTheSystemsText) {
  // An ordinary system code gets the same words as system_message gives it, while 12999, for which
  // no text is found, falls back to a message with the number in it.
  EXPECT_EQ(win::winhttp_message(ERROR_FILE_NOT_FOUND), win::system_message(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(win::winhttp_message(12999), "WinHTTP error 12999");
}

}  // namespace
}  // namespace velmora
