// The parts of the C++20 standard library that the core uses behave on
// Windows (mingw-w64's posix-thread libstdc++) as they do on Linux.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(StdThreads, JthreadStopsOnRequestAndJoinsOnDestruction) {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool started = false;
  std::atomic<bool> saw_stop{false};
  {
    std::jthread worker([&](std::stop_token stop) {
      std::unique_lock lock(mutex);
      started = true;
      changed.notify_all();
      // Waits until the stop request arrives; without one this never returns.
      changed.wait(lock, stop, [] { return false; });
      saw_stop = stop.stop_requested();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
  }  // ~jthread requests the stop and joins.
  EXPECT_TRUE(saw_stop);
}

TEST(StdThreads, ManyThreadsShareAMutex) {
  constexpr int kThreads = 8;
  constexpr int kSteps = 2000;
  std::mutex mutex;
  long total = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kSteps; ++i) {
          std::lock_guard lock(mutex);
          ++total;
        }
      });
    }
  }
  EXPECT_EQ(total, long{kThreads} * kSteps);
}

TEST(StdFilesystem, NonAsciiNamesReachTheDiskAsWideNames) {
  const fs::path base = fs::temp_directory_path() / fs::path(u8"velmora-ção-テスト");
  fs::remove_all(base);
  ASSERT_TRUE(fs::create_directories(base / fs::path(u8"pasta-é")));
  const fs::path file = base / fs::path(u8"pasta-é") / fs::path(u8"olá — 1.txt");
  {
    std::ofstream out(file, std::ios::binary);
    out << "conteúdo";
  }

  // Windows itself must see the same name: a narrow code page conversion on
  // the way would have left question marks or mojibake on disk.
  const std::wstring wide = file.wstring();
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(wide.find(L"ol\u00e1 \u2014 1.txt"), std::wstring::npos);

  std::vector<std::u8string> names;
  for (const auto& entry : fs::directory_iterator(base / fs::path(u8"pasta-é"))) {
    names.push_back(entry.path().filename().u8string());
  }
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], u8"olá — 1.txt");

  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "conteúdo");
  EXPECT_EQ(fs::file_size(file), content.size());

  in.close();
  EXPECT_EQ(fs::remove_all(base), 3u);
  EXPECT_FALSE(fs::exists(base));
}

}  // namespace
