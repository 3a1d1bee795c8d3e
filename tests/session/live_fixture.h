// Test doubles and a fixture for the live view: a host that records what the session
// posts and shows, a frame sink that counts frames, and a session over the real SDK and
// plug-in with the simulated board, in a temporary program folder with its own vgset.ini.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "tests/common/test_files.h"

struct PostedMessage {
  int n;
  intptr_t wParam, lParam;
};

class RecordingHost : public SessionHost {
 public:
  void PostUserMessage(int n, intptr_t wParam, intptr_t lParam) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Posted.push_back({n, wParam, lParam});
    m_Changed.notify_all();
  }
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Messages.push_back(text);
    return 1;
  }
  void SetTitle(const std::string& title) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Titles.push_back(title);
  }
  // Takes the oldest posted message, waiting at most `timeout`.
  bool TakeMessage(PostedMessage* out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (!m_Changed.wait_for(lock, timeout, [&] { return !m_Posted.empty(); })) return false;
    *out = m_Posted.front();
    m_Posted.pop_front();
    return true;
  }
  std::vector<std::string> Titles() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Titles;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Messages;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::deque<PostedMessage> m_Posted;
  std::vector<std::string> m_Messages, m_Titles;
};

// Counts frames and keeps the last one (bottom-up frames are turned upright).
class CountingSink : public FrameSink {
 public:
  void ShowFrame(const uint8_t* bgr, int width, int height, bool bottomUp) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_Frames;
    if (width * height > 1) {
      ++m_Pictures;
      m_Times.push_back(std::chrono::steady_clock::now());
      m_Width = width;
      m_Height = height;
      const size_t row = static_cast<size_t>(width) * 3;
      m_Last.resize(row * height);
      for (int y = 0; y < height; ++y)
        std::copy(bgr + row * (bottomUp ? height - 1 - y : y), bgr + row * (bottomUp ? height - y : y + 1),
                  m_Last.begin() + row * y);
    }
    m_Changed.notify_all();
  }
  // Waits until `count` pictures (frames larger than one grey pixel) arrived.
  bool WaitPictures(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Pictures >= count; });
  }
  int Pictures() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Pictures;
  }
  int Frames() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Frames;
  }
  // When each picture arrived.
  std::vector<std::chrono::steady_clock::time_point> PictureTimes() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Times;
  }
  std::vector<uint8_t> Last(int* w, int* h) {
    std::lock_guard<std::mutex> lock(m_Lock);
    *w = m_Width;
    *h = m_Height;
    return m_Last;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  int m_Frames = 0, m_Pictures = 0, m_Width = 0, m_Height = 0;
  std::vector<uint8_t> m_Last;
  std::vector<std::chrono::steady_clock::time_point> m_Times;
};

// Runs `f` on another thread and reports whether it finished within `timeout` (a test
// that would hang ends with a failure instead; the thread is then left to finish).
template <class F>
bool FinishesWithin(F f, std::chrono::seconds timeout) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> fut = done->get_future();
  std::thread([f, done]() mutable {
    f();
    done->set_value();
  }).detach();
  return fut.wait_for(timeout) == std::future_status::ready;
}

// A session in a temporary program folder whose vgset.ini the test writes first.
class LiveSessionTest : public ::testing::Test {
 protected:
  LiveSessionTest() : m_Folder(m_Dir.path()) {}
  void SetUp() override { SetProfilePathRaw(m_Dir / "vgset.ini"); }
  void TearDown() override { ResetProfilePath(); }
  void Setting(const std::string& section, const std::string& key, int value) {
    WriteProfileInt(section, key, value);
  }

  testfiles::TempDir m_Dir;
  testfiles::ScopedProgramFolder m_Folder;
  RecordingHost m_Host;
  CountingSink m_Sink;
};
