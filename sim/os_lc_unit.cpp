/*
 * Simulates the pin test unit through hooks on its registers in the board's memory map. Writing 1
 * to a start register bumps that unit's run generation, raises its busy word and schedules a
 * finish after the configured delay. Writing 0 to the open/short or leakage start bumps the
 * generation, so the pending finish finds itself stale. Finishes fill result memory from the pin
 * fixture and then clear busy. A global map lets tests find a board's unit.
 */
#include "sim/os_lc_unit.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/byte_order.h"
#include "sim/board.h"

namespace sim {
namespace {
std::mutex g_unitsLock;
// Keyed by board address; installing again on the same board replaces the entry.
std::map<const Board*, std::weak_ptr<OsLcUnit>> g_units;

uint32_t Le32(const uint8_t* p) { return platform::GetLe32(p); }
}  // namespace

std::shared_ptr<OsLcUnit> OsLcUnit::Of(const Board* board) {
  std::lock_guard<std::mutex> lock(g_unitsLock);
  auto it = g_units.find(board);
  return it == g_units.end() ? nullptr : it->second.lock();
}

OsLcUnit::OsLcUnit(Board* board) : m_board(board) {
  for (int k = 0; k < kLcPins; ++k) {
    // Default leakage: pin 3 reads 103 high and 203 low until SetLeakage changes it.
    m_leakH[k] = 100 + k;
    m_leakL[k] = 200 + k;
  }
}

std::shared_ptr<OsLcUnit> OsLcUnit::Install(Board& board) {
  auto unit = std::make_shared<OsLcUnit>(&board);
  {
    std::lock_guard<std::mutex> lock(g_unitsLock);
    g_units[&board] = unit;
  }
  MemoryMap& m = board.Memory();
  // Only the commit hook holds the shared pointer; the other hooks capture this raw pointer.
  OsLcUnit* u = unit.get();
  // Start registers: 1 starts a run, 0 stops it.
  auto start = [&m, u](uint32_t address, void (OsLcUnit::*run)(), std::atomic<uint32_t>* stops,
                       uint32_t* generation) {
    m.AddRange(address, address + 3, nullptr,
               [&m, u, address, run, stops, generation](uint64_t a, const uint8_t* d, uint32_t n) -> uint16_t {
                 // The bytes are stored first so the host reads back what it wrote; only a full
                 // 4-byte write at the start address acts, and values other than 0 and 1 do
                 // nothing.
                 m.WriteRaw(a, d, n);
                 if (a != address || n < 4) return kStatusSuccess;
                 if (Le32(d) == 1) {
                   (u->*run)();
                 } else if (Le32(d) == 0) {
                   // A stop leaves the busy word as it was; only the generation changes.
                   ++*stops;
                   ++*generation;
                 }
                 return kStatusSuccess;
               });
  };
  start(kOsStart, &OsLcUnit::StartOs, &u->osStops, &u->m_osRun);
  start(kLcStart, &OsLcUnit::StartLc, &u->lcStops, &u->m_lcRun);
  m.AddRegister(kResStart, nullptr, [u](uint32_t v) {
    if (v == 1) u->StartRes(false);
  });
  m.AddRegister(kResStartParasitic, nullptr, [u](uint32_t v) {
    if (v == 1) u->StartRes(true);
  });
  // The board's hooks keep the unit alive as long as the board.
  m.AddRegister(kResCommit, nullptr, [unit](uint32_t v) {
    if (v == 1) ++unit->calCommits;
  });
  for (uint32_t busy : {kOsBusy, kLcBusy, kResBusy}) {
    m.AddRange(busy, busy + 3,
               [&m, u](uint64_t a, uint8_t* out, uint32_t n) -> uint16_t {
                 // A nonzero fault status is returned instead of reading, leaving `out` untouched.
                 if (u->m_busyReadStatus) return u->m_busyReadStatus;
                 m.ReadRaw(a, out, n);
                 return kStatusSuccess;
               },
               nullptr);
  }
  // Result ranges 0x54200..0x543FF and 0x4C000..0x4C13F, the latter ending with the 20 eight-byte
  // low-side entries from 0x4C0A0.
  for (auto range : {std::pair<uint32_t, uint32_t>{kOsMemVoltH, kOsMemResult + 0xFF},
                     std::pair<uint32_t, uint32_t>{kLcMemHigh, kLcMemLow + 0x9F}}) {
    m.AddRange(range.first, range.second,
               [&m, u](uint64_t a, uint8_t* out, uint32_t n) -> uint16_t {
                 if (u->m_memReadStatus) return u->m_memReadStatus;
                 m.ReadRaw(a, out, n);
                 return kStatusSuccess;
               },
               nullptr);
  }
  return unit;
}

uint16_t OsLcUnit::GoodVoltage(int pin) const {
  // A module pin's protection diode: about 0.6 V, a little different on every pin and
  // board.
  return static_cast<uint16_t>(6000 + 13 * (pin % 64) + 7 * (m_board->Index() % 16));
}

void OsLcUnit::InjectOpen(int pin) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  if (pin >= 0 && pin < kPins) m_pins[pin].state = State::kOpen;
}

void OsLcUnit::InjectShort(int pin) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  if (pin >= 0 && pin < kPins) m_pins[pin].state = State::kShort;
}

void OsLcUnit::SetVoltageL(int pin, uint16_t tenthMv) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  if (pin >= 0 && pin < kPins) m_pins[pin].voltL = tenthMv;
}

void OsLcUnit::SetResultCode(int pin, uint8_t code) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  if (pin >= 0 && pin < kPins) m_pins[pin].code = code;
}

void OsLcUnit::ClearPins() {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  for (Pin& p : m_pins) p = Pin{};
}

void OsLcUnit::SetLeakage(int lcPin, int32_t high, int32_t low) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  if (lcPin < 0 || lcPin >= kLcPins) return;
  m_leakH[lcPin] = high;
  m_leakL[lcPin] = low;
}

void OsLcUnit::SetResistance(uint32_t raw1, uint32_t raw2, uint32_t parasitic) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_res[0] = raw1;
  m_res[1] = raw2;
  m_res[2] = parasitic;
}

void OsLcUnit::SetBusyMs(uint32_t os, uint32_t lc, uint32_t res) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_osBusyMs = os;
  m_lcBusyMs = lc;
  m_resBusyMs = res;
}

void OsLcUnit::SetBusyReadStatus(uint16_t status) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_busyReadStatus = status;
}

void OsLcUnit::SetMemoryReadStatus(uint16_t status) {
  std::lock_guard<std::recursive_mutex> lock(m_board->Lock());
  m_memReadStatus = status;
}

// ---- runs (called under the board's lock from the write hooks) ----

void OsLcUnit::StartOs() {
  ++osRuns;
  // FinishOs compares against this generation; a later start or stop makes this finish do nothing.
  const uint32_t run = ++m_osRun;
  m_board->Memory().SetWord(kOsBusy, 1);
  // With kNever no finish is scheduled and busy stays 1.
  if (m_osBusyMs == kNever) return;
  Board* b = m_board;
  b->Schedule(m_osBusyMs, [this, b, run] {
    std::lock_guard<std::recursive_mutex> lock(b->Lock());
    FinishOs(run);
  });
}

void OsLcUnit::FinishOs(uint32_t run) {
  if (run != m_osRun) return;  // stopped meanwhile
  MemoryMap& m = m_board->Memory();
  // Bit n selects pin n; the low word holds pins 0..31, the high word pins 32..63.
  const uint64_t mask = static_cast<uint64_t>(m.Word(kOsMaskHigh)) << 32 | m.Word(kOsMaskLow);
  uint32_t testMv = m.Word(kOsVoltage);
  // An unset test voltage counts as 1500 mV; the open-pin clamp is that in 0.1 mV, 15000,
  // saturating at 0xFFFF.
  if (testMv == 0) testMv = 1500;
  const uint16_t clamp = static_cast<uint16_t>(std::min<uint32_t>(testMv * 10, 0xFFFF));
  uint8_t high[2 * kPins], low[2 * kPins], codes[kPins];
  for (int pin = 0; pin < kPins; ++pin) {
    const Pin& p = m_pins[pin];
    uint16_t l = 0, h = 0;
    // Unmasked pins report 0 for both voltages but still report their result code.
    if ((mask >> pin) & 1) {
      switch (p.state) {
        case State::kOpen: l = h = clamp; break;         // no current path: the source clamps
        case State::kShort: l = h = 20; break;           // tied to ground: 2 mV
        case State::kGood: l = GoodVoltage(pin); h = static_cast<uint16_t>(l + 500); break;
      }
      // An explicit low voltage replaces only the low value; the high value stays from the state.
      if (p.voltL >= 0) l = static_cast<uint16_t>(p.voltL);
    }
    platform::PutLe16(high + 2 * pin, h);
    platform::PutLe16(low + 2 * pin, l);
    codes[pin] = p.code;
  }
  // Busy is cleared only after all three result blocks are written.
  m.WriteRaw(kOsMemVoltH, high, sizeof(high));
  m.WriteRaw(kOsMemVoltL, low, sizeof(low));
  m.WriteRaw(kOsMemResult, codes, sizeof(codes));
  m.SetWord(kOsBusy, 0);
}

void OsLcUnit::StartLc() {
  ++lcRuns;
  const uint32_t run = ++m_lcRun;
  m_board->Memory().SetWord(kLcBusy, 1);
  if (m_lcBusyMs == kNever) return;
  Board* b = m_board;
  b->Schedule(m_lcBusyMs, [this, b, run] {
    std::lock_guard<std::recursive_mutex> lock(b->Lock());
    FinishLc(run);
  });
}

void OsLcUnit::FinishLc(uint32_t run) {
  if (run != m_lcRun) return;
  MemoryMap& m = m_board->Memory();
  const uint32_t mask = m.Word(kLcMask1);
  for (int k = 0; k < kLcPins; ++k) {
    // Each entry is the pin index then its current, zero when the pin's mask bit is off.
    const bool on = (mask >> k) & 1;
    uint8_t e[8];
    platform::PutLe32(e, static_cast<uint32_t>(k));
    platform::PutLe32(e + 4, on ? static_cast<uint32_t>(m_leakH[k]) : 0);
    m.WriteRaw(kLcMemHigh + 8 * k, e, 8);
    platform::PutLe32(e + 4, on ? static_cast<uint32_t>(m_leakL[k]) : 0);
    m.WriteRaw(kLcMemLow + 8 * k, e, 8);
  }
  m.SetWord(kLcBusy, 0);
}

void OsLcUnit::StartRes(bool parasitic) {
  ++resRuns;
  const uint32_t run = ++m_resRun;
  MemoryMap& m = m_board->Memory();
  // The parasitic start reports at once without busy or scheduling, yet its generation bump still
  // makes a pending normal finish stale.
  if (parasitic) {
    m.SetWord(kResValue1, m_res[0]);
    m.SetWord(kResValue2, m_res[1]);
    m.SetWord(kResParasitic, m_res[2]);
    return;
  }
  m.SetWord(kResBusy, 1);
  if (m_resBusyMs == kNever) return;
  Board* b = m_board;
  b->Schedule(m_resBusyMs, [this, b, run] {
    std::lock_guard<std::recursive_mutex> lock(b->Lock());
    FinishRes(run);
  });
}

void OsLcUnit::FinishRes(uint32_t run) {
  if (run != m_resRun) return;
  MemoryMap& m = m_board->Memory();
  m.SetWord(kResValue1, m_res[0]);
  // A normal run leaves the parasitic word as it was.
  m.SetWord(kResValue2, m_res[1]);
  m.SetWord(kResBusy, 0);
}

}  // namespace sim
