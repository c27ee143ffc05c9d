// Two processes hand a launch over through the named mutex and WM_COPYDATA:
// this test program is the running process, and starts itself again as the
// later launch.

#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <vector>

#include "platform/win/win_platform.h"
#include "single_instance/second_launch_message.h"
#include "win_test_support.h"

namespace velmora {
namespace {

// Stands first after the program's name, followed by the app id. is_hand_over_child() looks for it
// there, and run_later_launch() builds the command line in that order.
constexpr wchar_t kHandOverSwitch[] = L"--hand-over";

// Exit codes of the later launch.
constexpr DWORD kMutexWasFree = 1;
// The HandOver result is added to this, so a result with the value 2 would come back as 12. That
// keeps these codes apart from kMutexWasFree.
constexpr DWORD kHandOverBase = 10;

// The process id gives this run object names of its own, apart from other runs on the same
// desktop. The later launch has another process id, so it is handed this id on its command line.
std::string test_app_id() {
  return "com.solvaren.velmoraia.test-" + std::to_string(GetCurrentProcessId());
}

// Starts this program as a later launch in `folder` and returns its exit
// code, pumping this thread's messages meanwhile so that its message window
// can answer.
DWORD run_later_launch(const std::wstring& folder, const std::wstring& arguments) {
  wchar_t self[32768]{};
  GetModuleFileNameW(nullptr, self, 32768);
  const std::string app_id = test_app_id();
  std::wstring line = L"\"" + std::wstring(self) + L"\" " + kHandOverSwitch + L" " +
                      std::wstring(app_id.begin(), app_id.end()) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line it is given, so it gets the string's own
  // modifiable buffer. Passing the folder here is what gives the child the working directory that
  // it reports back.
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start the later launch: " << GetLastError();
    // 0 is none of the codes the tests expect, so the caller's check fails as well.
    return 0;
  }
  CloseHandle(process.hThread);
  const bool ended =
      test::pump_until([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; });
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(ended) << "the later launch did not end";
  return code;
}

TEST(WinSecondLaunch, LaterLaunchHandsItsFolderAndArgumentsOverByteForByte) {
  auto transport = win::make_second_launch_transport();
  const auto names = second_launch_object_names(test_app_id());
  ASSERT_EQ(transport->claim_mutex(names).value(), MutexClaim::Owned);
  std::vector<ReceivedCopyData> received;
  ASSERT_TRUE(transport->create_message_window(names, [&](ReceivedCopyData data) {
    // The data is recorded first, then handled as a real launch would be; the value returned here
    // is the answer the sending process gets.
    received.push_back(data);
    return handle_copy_data(data.dw_data, data.data, [](SecondLaunch) {});
  }));

  const std::wstring folder = test::scratch_folder(L"cwd");
  const DWORD code = run_later_launch(folder, L"ação \"日本語 テキスト\" última|parte");
  EXPECT_EQ(code, kHandOverBase + static_cast<DWORD>(HandOver::Delivered));

  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].dw_data, 1542u);
  wchar_t self[32768]{};
  GetModuleFileNameW(nullptr, self, 32768);
  // Rebuilds what the child should have sent from its known folder and command line. The quoted
  // part counts as one argument without its quotes, and the bar in the last argument must not
  // split it.
  const std::string expected = encode_second_launch_data(
      test::utf8(folder),
      {test::utf8(self), "--hand-over", test_app_id(), "ação", "日本語 テキスト", "última|parte"});
  EXPECT_EQ(received[0].data, expected);
  EXPECT_EQ(received[0].data.back(), '\0');
  // All tests here run in one process and so use the same names; the next claim can be Owned only
  // after this release.
  transport->release();
}

TEST(WinSecondLaunch, MutexWithoutMessageWindowLetsTheLaterLaunchRunOnItsOwn) {
  auto transport = win::make_second_launch_transport();
  const auto names = second_launch_object_names(test_app_id());
  ASSERT_EQ(transport->claim_mutex(names).value(), MutexClaim::Owned);
  EXPECT_EQ(run_later_launch(test::scratch_folder(L"nowindow"), L"x"),
            kHandOverBase + static_cast<DWORD>(HandOver::NoMessageWindow));
  transport->release();
}

TEST(WinSecondLaunch, ReleasedMutexIsFreeForTheNextProcess) {
  auto transport = win::make_second_launch_transport();
  const auto names = second_launch_object_names(test_app_id());
  ASSERT_EQ(transport->claim_mutex(names).value(), MutexClaim::Owned);
  // The message window is created as well, so the release is tried on a transport that holds both.
  // The child must then find the mutex free.
  ASSERT_TRUE(transport->create_message_window(names, [](ReceivedCopyData) { return 1; }));
  transport->release();
  EXPECT_EQ(run_later_launch(test::scratch_folder(L"free"), L"x"), kMutexWasFree);
}

}  // namespace

// The later launch: claims the mutex and hands itself over as the guard does.
int run_hand_over_child() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  // The index is valid because main() calls this only after is_hand_over_child() has counted at
  // least three arguments.
  const std::string app_id = test::utf8(argv[2]);
  auto transport = win::make_second_launch_transport();
  const auto names = second_launch_object_names(app_id);
  const auto claim = transport->claim_mutex(names);
  if (!claim || *claim == MutexClaim::Owned) return static_cast<int>(kMutexWasFree);
  const SecondLaunch launch = transport->current_launch();
  const HandOver result = transport->send_to_running(
      names, kSecondLaunchMessageId,
      encode_second_launch_data(launch.working_directory, launch.arguments));
  return static_cast<int>(kHandOverBase) + static_cast<int>(result);
}

bool is_hand_over_child() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  return count >= 3 && std::wstring(argv[1]) == kHandOverSwitch;
}

}  // namespace velmora

int main(int argc, char** argv) {
  // Comes before the test framework starts, because a child that went on would run the tests
  // itself and launch further children.
  if (velmora::is_hand_over_child()) return velmora::run_hand_over_child();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
