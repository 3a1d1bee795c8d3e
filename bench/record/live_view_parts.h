// What the record benchmarks put in the window's place around a live session: a host that
// only logs its messages, and a picture of 1280 x 960 that copies each frame it is shown,
// as the preview widget does.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/session/camera_session.h"

class QuietHost : public SessionHost {
 public:
  void PostUserMessage(int, intptr_t, intptr_t) override {}
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    std::fprintf(stderr, "session: %s\n", text.c_str());
    return 1;
  }
  void SetTitle(const std::string&) override {}
};

class PictureSink : public FrameSink {
 public:
  void ShowFrame(const uint8_t* bgr, int width, int height, bool) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    if (width * height > 1 && bytes <= m_Copy.size()) {
      std::memcpy(m_Copy.data(), bgr, bytes);
      ++m_Pictures;
    }
  }
  bool PictureSize(int* width, int* height) const override {
    *width = 1280;
    *height = 960;
    return true;
  }
  int Pictures() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Pictures;
  }

 private:
  std::mutex m_Lock;
  std::vector<uint8_t> m_Copy = std::vector<uint8_t>(1280 * 960 * 3);
  int m_Pictures = 0;
};
