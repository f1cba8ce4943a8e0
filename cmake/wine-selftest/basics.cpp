/*
 * Tests threads sharing a mutex, file names beyond ASCII and the read-only attribute. Both file
 * tests write one byte into a directory from freshDir, then check the result.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Two calls within one tick return the same directory, as create_directories accepts an existing
// one, so tests need file names of their own.
static fs::path freshDir() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  fs::path dir = fs::path(tmp) / (L"selftest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()));
  fs::create_directories(dir);
  return dir;
}

// std::thread and std::mutex come from winpthreads, linked in statically.
TEST(Basics, ThreadsShareAMutex) {
  std::mutex m;
  int n = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        std::lock_guard lock(m);
        ++n;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(n, 4000);
}

TEST(Basics, FileNameWithUmlauts) {
  fs::path f = freshDir() / L"Grüße Äpfel.txt";
  // The temporary stream closes with this statement, so the byte is written before the size is
  // read.
  std::ofstream(f) << "x";
  EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(fs::file_size(f), 1u);
}

// Root writes read-only files under wine as anywhere else.
TEST(Unprivileged, ReadOnlyFileRefusesWriting) {
  fs::path f = freshDir() / L"Datei.dat";
  std::ofstream(f) << "x";
  ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Read before CloseHandle, which could replace the error code.
  DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
}
