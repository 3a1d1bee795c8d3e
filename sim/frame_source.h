// What the simulated board streams: a source of frame bytes.
//
// The board's stream side asks its source, once per frame, for the frame's geometry and
// for the frame's bytes. A frame is `Height()` lines of `LineBytes()` bytes each, packed
// (no padding); the board pads each line itself on the wire.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sim {

// Pixel formats a source can deliver.
enum class FrameFormat : int {
  kRaw8 = 0,
  kRaw10 = 1,  // MIPI-packed: 4 pixels in 5 bytes
  kRaw12 = 2,  // MIPI-packed: 2 pixels in 3 bytes
  kRaw16 = 3,
  kYuv422 = 4,
  kRgb24 = 5,
  kRaw24 = 6,  // 12-bit samples in three bytes
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int Width() const = 0;             // pixels per line
  virtual int Height() const = 0;            // lines per frame
  virtual size_t LineBytes() const = 0;      // bytes per line, unpadded
  virtual FrameFormat Format() const = 0;
  virtual uint64_t FramePeriodMicros() const = 0;  // 0: as fast as the link takes them
  size_t FrameBytes() const { return LineBytes() * static_cast<size_t>(Height()); }
  // False while the source has nothing to send (the board then sends no frames).
  virtual bool HasFrame() const { return true; }
  // Writes frame `frameCounter` (Height() lines of LineBytes(), packed) into `out`.
  // Returns the bytes written, or 0 when `capacity` is below FrameBytes().
  virtual size_t Render(uint64_t frameCounter, uint8_t* out, size_t capacity) = 0;
  // Writes `count` lines of frame `frameCounter` from line `first` into `out`, packed.
  // A frame's lines are asked for in order, from line 0, one band after the other, and
  // the frame's shape is the one its line 0 was asked for with. Returns the bytes
  // written; 0 when the lines cannot be given (the source renders whole frames only,
  // gives no frame, or changed shape since line 0).
  virtual size_t RenderLines(uint64_t /*frameCounter*/, int /*first*/, int /*count*/, uint8_t* /*out*/,
                             size_t /*capacity*/) {
    return 0;
  }
};

// A deterministic test pattern: byte x of line y of frame f is PatternByte(f, x, y).
// Geometry and period can be changed at any time; a change applies from the next frame.
class PatternSource : public FrameSource {
 public:
  PatternSource(int width, int height, size_t lineBytes, FrameFormat format, uint64_t periodMicros)
      : width_(width), height_(height), lineBytes_(lineBytes), format_(format), period_(periodMicros) {}

  static uint8_t PatternByte(uint64_t frameCounter, size_t x, size_t y) {
    return static_cast<uint8_t>(frameCounter * 31u + y * 7u + x + (x >> 8) * 3u);
  }

  void SetGeometry(int width, int height, size_t lineBytes, FrameFormat format) {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = width;
    height_ = height;
    lineBytes_ = lineBytes;
    format_ = format;
  }
  void SetFramePeriodMicros(uint64_t period) {
    std::lock_guard<std::mutex> lock(mutex_);
    period_ = period;
  }

  int Width() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return width_;
  }
  int Height() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return height_;
  }
  size_t LineBytes() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return lineBytes_;
  }
  FrameFormat Format() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
  }
  uint64_t FramePeriodMicros() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return period_;
  }

  size_t Render(uint64_t frameCounter, uint8_t* out, size_t capacity) override {
    size_t lineBytes, height;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lineBytes = lineBytes_;
      height = static_cast<size_t>(height_ < 0 ? 0 : height_);
    }
    const size_t total = lineBytes * height;
    if (capacity < total || out == nullptr) return 0;
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < lineBytes; ++x) out[y * lineBytes + x] = PatternByte(frameCounter, x, y);
    return total;
  }
  size_t RenderLines(uint64_t frameCounter, int first, int count, uint8_t* out, size_t capacity) override {
    size_t lineBytes, height;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lineBytes = lineBytes_;
      height = static_cast<size_t>(height_ < 0 ? 0 : height_);
    }
    if (out == nullptr || first < 0 || count <= 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > height)
      return 0;
    const size_t total = lineBytes * static_cast<size_t>(count);
    if (capacity < total) return 0;
    for (size_t y = 0; y < static_cast<size_t>(count); ++y)
      for (size_t x = 0; x < lineBytes; ++x)
        out[y * lineBytes + x] = PatternByte(frameCounter, x, y + static_cast<size_t>(first));
    return total;
  }

 private:
  mutable std::mutex mutex_;
  int width_, height_;
  size_t lineBytes_;
  FrameFormat format_;
  uint64_t period_;
};

}  // namespace sim
