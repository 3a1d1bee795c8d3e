// The simulated board's power controller: eight register blocks of 0x200 bytes from
// 0x52000 (block k: 0 afvcc, 1 dvdd, 2 dovdd, 3 vpp, 4 avdd, 5 avdd2, 6 aux, 7 oisvdd),
// board-wide registers (start word, firmware version, filter-capacitor modes, VDDIO,
// measurement mode, enable/level, triggers) and three ADCs.
//
// Settings registers keep what the host writes. The readings follow the rails and the
// simulated sensor on sensor bus 2:
//   +0x08 current   in nanoamps: 0 while the rail is off; otherwise the load of the
//                   sensor's state (off: leakage, standby, streaming). Range (mode
//                   register bits 0-1) 0 is the wide range; any other range is a fine
//                   one whose reading saturates at kFineRangeFullScaleNa.
//   +0x28 over-current state: bit 0 latches while the rail is on and its current
//                   exceeds a nonzero limit (+0x1C, milliamps); switching the rail
//                   off clears it.
//   +0x30 actual voltage: the set voltage while on, else 0.
//   +0x38 remote-sense voltage: the actual voltage less the line drop (none while
//                   remote sense, +0x3C bit 0, is on).
//   ADC0 (0x40200 + 0x40 i): avdd, dovdd, dvdd, afvcc, vpp, avdd2 actual voltages.
//   ADC1 (0x40440 + 4 i): the sensor's control pins, at the dovdd level while dovdd is on.
//   ADC2 (0x40400 + 4 i): the MIPI lines: 200 mV streaming, 1200 mV standby, else 0.
// All values are millivolts where they are voltages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

class Board;

class BoardPmu {
 public:
  static constexpr int kBlocks = 8;
  // Full scale of the fine current ranges (6.5535 mA).
  static constexpr uint32_t kFineRangeFullScaleNa = 6553500;
  static constexpr uint32_t kBlockBase = 0x52000;
  static constexpr uint32_t kBlockStride = 0x200;
  static constexpr uint32_t kRegStart = 0x30028;
  static constexpr uint32_t kRegFwVersion = 0x50000;
  static constexpr uint32_t kFwVersion = 0x04030201;  // 1.2.3.4

  enum Block { kAfvcc = 0, kDvdd = 1, kDovdd = 2, kVpp = 3, kAvdd = 4, kAvdd2 = 5, kAux = 6, kOisvdd = 7 };
  enum class SensorState { kOff, kStandby, kStreaming };

  explicit BoardPmu(Board& board);

  // Register of `offset` in block k.
  static uint32_t Register(int block, uint32_t offset) { return kBlockBase + kBlockStride * block + offset; }

  // Views for tests (take the board's lock).
  uint32_t Voltage(int block) const;
  bool On(int block) const;
  uint32_t Range(int block) const;
  uint32_t Word(uint32_t address) const;
  uint32_t StartWrites() const;
  // Block registers written, in order (the latest 4096 at most).
  static constexpr size_t kWriteLogMax = 4096;
  std::vector<uint32_t> WriteLog() const;
  void ClearWriteLog();
  // Current in microamps that the rail would read now.
  uint32_t CurrentMicroamps(int block) const;
  SensorState SensorStateNow() const;
  // Called after every write of a rail register, under the board's lock.
  void SetRailListener(std::function<void()> listener);

 private:
  uint32_t CurrentWord(int block) const;
  uint32_t ActualVoltage(int block) const;

  Board& m_board;
  uint32_t m_startWrites = 0;
  bool m_ocpLatched[kBlocks] = {};
  std::vector<uint32_t> m_writeLog;
  std::function<void()> m_railListener;
};

}  // namespace sim
