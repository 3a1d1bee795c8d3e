// Helpers of the image pipeline tests: frames with exactly 4096 bytes of slack
// behind them, seeded random frames, and processor answers for the engine.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "driver/isp/imgp_sse.h"

namespace isptest {

inline constexpr size_t kSlack = 4096;

// A heap block of `bytes` plus the slack, so AddressSanitizer catches any access
// beyond the slack. The slack is filled with a marker to spot writes into it.
class Frame {
 public:
  explicit Frame(size_t bytes, uint8_t fill = 0) : bytes_(bytes) {
    data_.reserve(bytes + kSlack);
    data_.assign(bytes, fill);
    data_.resize(bytes + kSlack, 0xA5);
  }
  uint8_t* data() { return data_.data(); }
  const uint8_t* data() const { return data_.data(); }
  size_t size() const { return bytes_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  std::vector<uint8_t> Bytes() const { return {data_.begin(), data_.begin() + bytes_}; }

 private:
  size_t bytes_;
  std::vector<uint8_t> data_;
};

inline Frame RandomFrame(size_t bytes, unsigned seed, int lo = 0, int hi = 255) {
  Frame f(bytes);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(lo, hi);
  for (size_t i = 0; i < bytes; ++i) f[i] = static_cast<uint8_t>(dist(rng));
  return f;
}

// Processors as the engine sees them through CPUID.
inline void NoLeafOne(unsigned leaf, unsigned regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
  (void)leaf;
}
inline void Sse3AndSsse3(unsigned leaf, unsigned regs[4]) {
  regs[0] = regs[1] = regs[3] = 0;
  regs[2] = leaf == 1 ? (1u | (1u << 9)) : 0;
  if (leaf == 0) regs[0] = 1;
}

inline bool HostHasSse3() { return __builtin_cpu_supports("sse3"); }
inline bool HostHasSsse3() { return __builtin_cpu_supports("ssse3"); }

}  // namespace isptest
