// Task dialogs as the user meets them: found by their title, their texts and
// buttons read from the window, answered with a button or Esc.

#include <gtest/gtest.h>
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <chrono>
#include <vector>

#include "platform/win/win_platform.h"
#include "win_test_support.h"

namespace velmora {
namespace {

// Looks again through pump_until, so this thread's messages still run while the dialog comes up.
// "#32770" is the system's window class for dialogs. The result is null if no such window existed
// at the last look, so callers check it before use.
HWND find_dialog(const std::wstring& title) {
  HWND found = nullptr;
  test::pump_until([&] {
    found = FindWindowW(L"#32770", title.c_str());
    return found != nullptr && IsWindowVisible(found);
  });
  return found;
}

// The callback has no captures, as EnumChildWindows takes a plain function pointer, so the vector
// travels through the LPARAM. Controls without text are skipped, and returning TRUE keeps the walk
// going to the last child.
std::vector<std::string> control_texts(HWND dialog) {
  std::vector<std::string> texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t text[1024]{};
        GetWindowTextW(child, text, 1024);
        if (text[0] != L'\0')
          reinterpret_cast<std::vector<std::string>*>(data)->push_back(test::utf8(text));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& wanted) {
  for (const auto& text : texts) {
    if (text.find(wanted) != std::string::npos) return true;
  }
  return false;
}

struct AnswerCase {
  const char* name;
  std::optional<platform::LabelledButtons> buttons;
  // A button's id to press, or IDCANCEL for the title bar's close button.
  int command;
  bool answer;
};

TEST(WinTaskDialogs, ShowTheirTextsAndAnswerAsTheButtonPressed) {
  const platform::LabelledButtons offer{"Atualizar", "Depois"};
  const std::vector<AnswerCase> cases = {
      {"affirmative", offer, 100, true},
      {"negative", offer, 101, false},
      {"closed", offer, IDCANCEL, false},
  };
  auto dialogs = win::make_message_dialogs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a title of its own, so find_dialog cannot pick up a dialog left from the case
    // before.
    const std::string title = std::string("Atualização — VELMORA IA ") + c.name;
    auto answer =
        dialogs->ask({title, "Uma nova versão (5.6.0) está disponível.\n\nAtualizar agora?",
                      platform::DialogIcon::Information, c.buttons});
    // UTF-16 never needs more units than UTF-8 needs bytes, so a buffer of title.size() is large
    // enough, and the returned count then cuts it to length. "Atualização" is 13 bytes but 11
    // units; without the cut, trailing nulls would stay in the string.
    const std::wstring wide_title = [&] {
      std::wstring w(title.size(), L'\0');
      w.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, title.data(),
                                                       static_cast<int>(title.size()), w.data(),
                                                       static_cast<int>(w.size()))));
      return w;
    }();
    HWND dialog = find_dialog(wide_title);
    ASSERT_NE(dialog, nullptr) << "no dialog appeared";
    const auto texts = control_texts(dialog);
    EXPECT_TRUE(has_text(texts, "Uma nova versão (5.6.0) está disponível."));
    if (c.buttons) {
      EXPECT_TRUE(has_text(texts, "Atualizar"));
      EXPECT_TRUE(has_text(texts, "Depois"));
    }
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr) << "dialogs have no owner";
    // SC_CLOSE is the command the title bar's close button gives. It is posted, so this thread
    // goes straight on to the wait below. The other cases have the dialog press the button with
    // that id.
    if (c.command == IDCANCEL) {
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
      SendMessageW(dialog, TDM_CLICK_BUTTON, static_cast<WPARAM>(c.command), 0);
    }
    // The bounded wait comes before get(), which would block for good if the dialog never
    // answered; the ASSERT leaves the test first.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.answer);
  }
}

TEST(WinTaskDialogs, DialogsStillOpenWhenTheirOwnerGoesAreClosedAndAnsweredNo) {
  auto dialogs = win::make_message_dialogs();
  auto answer = dialogs->ask({"Atualização — VELMORA IA ao sair", "Atualizar agora?",
                              platform::DialogIcon::Information,
                              platform::LabelledButtons{"Atualizar", "Depois"}});
  HWND dialog = find_dialog(L"Atualização — VELMORA IA ao sair");
  ASSERT_NE(dialog, nullptr) << "no dialog appeared";
  // Returns only once the dialog's thread has ended.
  dialogs.reset();
  EXPECT_FALSE(IsWindow(dialog));
  // A wait of zero seconds is enough: the dialog's thread has ended by now, so the answer must
  // already be there.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(answer.get());
}

TEST(WinTaskDialogs, RunOnVersionSixOfTheCommonControls) {
  // The program's manifest asks for version 6; without it wine and Windows
  // still export TaskDialogIndirect, from a library that cannot show one.
  ASSERT_NE(LoadLibraryW(L"comctl32.dll"), nullptr);
  wchar_t path[1024]{};
  GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), path, 1024);
  // Version 6 is loaded from a side-by-side folder whose name holds the assembly's name and
  // version, so the path of the loaded module tells which version this process got.
  EXPECT_NE(test::utf8(path).find("common-controls_6595b64144ccf1df_6."), std::string::npos)
      << test::utf8(path);
}

}  // namespace
}  // namespace velmora
