// The board's pin test unit: the open/short test (registers 0x54000-0x541FC, results
// in memory 0x54200-0x54340), the leakage measurement (0x4E500-0x4E550, currents in
// memory 0x4C000/0x4C0A0) and the resistance measurement (0x55000-0x5510C, 0x20770).
// Each run stays busy for a while on the board's thread, then writes its results
// from the board's pin fixture: every pin measures like a good module pin until a test
// injects an open, a short, a voltage or a result code.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace sim {

class Board;

class OsLcUnit {
 public:
  static constexpr uint32_t kOsVoltage = 0x54004;
  static constexpr uint32_t kOsMaskLow = 0x54018;
  static constexpr uint32_t kOsMaskHigh = 0x5401C;
  static constexpr uint32_t kOsStart = 0x54040;
  static constexpr uint32_t kOsBusy = 0x54044;
  static constexpr uint32_t kOsMemVoltH = 0x54200;
  static constexpr uint32_t kOsMemVoltL = 0x54280;
  static constexpr uint32_t kOsMemResult = 0x54300;
  static constexpr uint32_t kLcMask1 = 0x4E540;
  static constexpr uint32_t kLcStart = 0x4E54C;
  static constexpr uint32_t kLcBusy = 0x4E550;
  static constexpr uint32_t kLcMemHigh = 0x4C000;
  static constexpr uint32_t kLcMemLow = 0x4C0A0;
  static constexpr uint32_t kResCommit = 0x5502C;
  static constexpr uint32_t kResStart = 0x550FC;
  static constexpr uint32_t kResStartParasitic = 0x20770;
  static constexpr uint32_t kResBusy = 0x55100;
  static constexpr uint32_t kResValue1 = 0x55104;
  static constexpr uint32_t kResValue2 = 0x55108;
  static constexpr uint32_t kResParasitic = 0x5510C;
  static constexpr int kPins = 64;
  static constexpr int kLcPins = 20;
  static constexpr uint32_t kNever = 0xFFFFFFFFu;  // busy time of a run that never ends

  // Installs the unit on `board`; it lives as long as the board.
  static std::shared_ptr<OsLcUnit> Install(Board& board);
  static std::shared_ptr<OsLcUnit> Of(const Board* board);

  explicit OsLcUnit(Board* board);

  // --- pin fixture (each call takes the board's lock) ---
  // Voltages are in 0.1 mV as the unit reports them.
  uint16_t GoodVoltage(int pin) const;  // the low-side voltage of a good pin
  void InjectOpen(int pin);
  void InjectShort(int pin);
  void SetVoltageL(int pin, uint16_t tenthMv);
  void SetResultCode(int pin, uint8_t code);
  void ClearPins();
  // Leakage currents of leakage pin k (the unit's own numbering).
  void SetLeakage(int lcPin, int32_t high, int32_t low);
  void SetResistance(uint32_t raw1, uint32_t raw2, uint32_t parasitic);

  // --- timing and faults ---
  void SetBusyMs(uint32_t os, uint32_t lc, uint32_t res);
  // Nonzero: reads of the busy registers answer this status.
  void SetBusyReadStatus(uint16_t status);
  // Nonzero: reads of the open/short and leakage result memory answer this status.
  void SetMemoryReadStatus(uint16_t status);

  std::atomic<uint32_t> osRuns{0}, osStops{0}, lcRuns{0}, lcStops{0}, resRuns{0}, calCommits{0};

 private:
  enum class State : uint8_t { kGood, kOpen, kShort };
  struct Pin {
    State state = State::kGood;
    int32_t voltL = -1;  // explicit low-side voltage, -1 none
    uint8_t code = 0;
  };
  void StartOs();
  void FinishOs(uint32_t run);
  void StartLc();
  void FinishLc(uint32_t run);
  void StartRes(bool parasitic);
  void FinishRes(uint32_t run);

  Board* m_board;
  Pin m_pins[kPins];
  int32_t m_leakH[kLcPins] = {};
  int32_t m_leakL[kLcPins] = {};
  uint32_t m_res[3] = {123456789u, 4500000u, 250000u};
  uint32_t m_osBusyMs = 30, m_lcBusyMs = 30, m_resBusyMs = 30;
  uint16_t m_busyReadStatus = 0;
  uint16_t m_memReadStatus = 0;
  uint32_t m_osRun = 0, m_lcRun = 0, m_resRun = 0;  // run generations: a stop ends a run
};

}  // namespace sim
