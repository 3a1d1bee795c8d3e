/*
 * Simulates the board's power controller inside the board's memory map. The constructor installs
 * read hooks that work out each rail block's current, actual and remote-sensed voltage, and
 * overcurrent state. These come from the rail registers and from the state of the sensor on I2C
 * bus 2. It also installs one write hook over every block that stores the write, logs its address,
 * clears a latched alarm when a rail is switched off and notifies the rail listener. The public
 * accessors read rail words under the board's recursive lock, so hooks can call them while the
 * board already holds it.
 */
#include "sim/board_pmu.h"

#include <algorithm>
#include <memory>

#include "sim/board.h"
#include "sim/scene/sim_sensor.h"

namespace sim {
namespace {

constexpr uint32_t kOffMode = 0x00;
constexpr uint32_t kOffCurrent = 0x08;
constexpr uint32_t kOffVoltage = 0x0C;
constexpr uint32_t kOffOnOff = 0x18;
constexpr uint32_t kOffOcpLimit = 0x1C;
constexpr uint32_t kOffOcpState = 0x28;
constexpr uint32_t kOffActualVoltage = 0x30;
constexpr uint32_t kOffRemoteVoltage = 0x38;
constexpr uint32_t kOffRemoteOnOff = 0x3C;

constexpr uint32_t kRegAdc0 = 0x40200;
constexpr uint32_t kRegAdc1 = 0x40440;
constexpr uint32_t kRegAdc2 = 0x40400;

// Load of each block in microamps by sensor state: off (leakage), standby, streaming.
constexpr uint32_t kLoad[BoardPmu::kBlocks][3] = {
    {1, 1, 1},            // afvcc: the focus driver idles
    {5, 3000, 120000},    // dvdd
    {2, 500, 8000},       // dovdd
    {1, 1, 1},            // vpp
    {5, 2000, 45000},     // avdd
    {1, 1, 1},            // avdd2
    {1, 1, 1},            // aux
    {0, 0, 0},            // oisvdd
};

}  // namespace

BoardPmu::BoardPmu(Board& board) : m_board(board) {
  MemoryMap& m = board.Memory();
  m.SetWord(kRegFwVersion, kFwVersion);
  // Only a written value of 1 counts as a start; other values are ignored.
  m.AddRegister(kRegStart, nullptr, [this](uint32_t v) {
    if (v == 1) ++m_startWrites;
  });
  for (int k = 0; k < kBlocks; ++k) {
    m.AddRegister(Register(k, kOffCurrent), [this, k] { return CurrentWord(k); }, nullptr);
    m.AddRegister(Register(k, kOffActualVoltage), [this, k] { return ActualVoltage(k); }, nullptr);
    m.AddRegister(Register(k, kOffRemoteVoltage), [this, k]() -> uint32_t {
      const uint32_t v = ActualVoltage(k);
      if (m_board.Memory().Word(Register(k, kOffRemoteOnOff)) & 1) return v;
      // Dividing microamps by 20000 models the line drop. A streaming dvdd rail at 120000 uA loses
      // 6 from its voltage word. The drop is skipped while bit 0 of the remote on/off word is set,
      // and the result clamps at 0 rather than wrapping.
      const uint32_t drop = CurrentMicroamps(k) / 20000;  // 50 mOhm of line
      return v > drop ? v - drop : 0;
    }, nullptr);
    m.AddRegister(Register(k, kOffOcpState), [this, k]() -> uint32_t {
      const uint32_t limit = m_board.Memory().Word(Register(k, kOffOcpLimit));
      // The limit word is multiplied by 1000 before comparing it with microamps. The latch is set
      // only when this register is read while the rail is on and over the limit. It stays set
      // until a switch-off write clears it.
      if (On(k) && limit != 0 && CurrentMicroamps(k) > static_cast<uint64_t>(limit) * 1000) m_ocpLatched[k] = true;
      return m_ocpLatched[k] ? 1 : 0;
    }, nullptr);
  }
  // Every write to a block is logged; switching a rail off clears its alarm.
  m.AddRange(kBlockBase, kBlockBase + kBlockStride * kBlocks - 1, nullptr,
             [this](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               // The raw store comes first, so the listener and later hook reads already see the
               // new value.
               m_board.Memory().WriteRaw(a, data, n);
               const uint32_t address = static_cast<uint32_t>(a);
               // At the cap, the oldest half of the log is dropped in one step rather than one
               // entry per write.
               if (m_writeLog.size() >= kWriteLogMax)
                 m_writeLog.erase(m_writeLog.begin(), m_writeLog.begin() + kWriteLogMax / 2);
               m_writeLog.push_back(address);
               const int k = static_cast<int>((address - kBlockBase) / kBlockStride);
               // The alarm is cleared only by a full 4-byte write to the on/off offset with bit 0
               // clear. Shorter writes leave it latched.
               if ((address - kBlockBase) % kBlockStride == kOffOnOff && n == 4 && !(data[0] & 1)) m_ocpLatched[k] = false;
               if (m_railListener) m_railListener();
               return kStatusSuccess;
             });
  // ADC0 channels are 0x40 apart, and channel i reports the rail at index i of this list.
  static constexpr int kAdc0Blocks[6] = {kAvdd, kDovdd, kDvdd, kAfvcc, kVpp, kAvdd2};
  for (uint32_t i = 0; i < 6; ++i)
    m.AddRegister(kRegAdc0 + 0x40 * i, [this, i] { return ActualVoltage(kAdc0Blocks[i]); }, nullptr);
  for (uint32_t i = 0; i < 10; ++i) {
    m.AddRegister(kRegAdc1 + 4 * i, [this] { return ActualVoltage(kDovdd); }, nullptr);
    m.AddRegister(kRegAdc2 + 4 * i, [this]() -> uint32_t {
      // These fixed readings stand for the sensor state rather than any rail voltage.
      switch (SensorStateNow()) {
        case SensorState::kStreaming: return 200;
        case SensorState::kStandby: return 1200;
        default: return 0;
      }
    }, nullptr);
  }
}

uint32_t BoardPmu::Word(uint32_t address) const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_board.Memory().Word(address);
}

uint32_t BoardPmu::Voltage(int block) const { return Word(Register(block, kOffVoltage)); }

bool BoardPmu::On(int block) const { return (Word(Register(block, kOffOnOff)) & 1) != 0; }

uint32_t BoardPmu::Range(int block) const { return Word(Register(block, kOffMode)) & 3; }

std::vector<uint32_t> BoardPmu::WriteLog() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_writeLog;
}

void BoardPmu::ClearWriteLog() {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  m_writeLog.clear();
}

uint32_t BoardPmu::StartWrites() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_startWrites;
}

void BoardPmu::SetRailListener(std::function<void()> listener) {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  m_railListener = std::move(listener);
}

BoardPmu::SensorState BoardPmu::SensorStateNow() const {
  // Without the dovdd and dvdd rails the sensor is dark whatever its own state.
  if (!On(kDovdd) || !On(kDvdd)) return SensorState::kOff;
  auto sensor = std::dynamic_pointer_cast<SimSensor>(m_board.FindI2cDevice(2, SimSensor::kSlave));
  if (!sensor || !sensor->Answers()) return SensorState::kOff;
  return sensor->IsStreaming() ? SensorState::kStreaming : SensorState::kStandby;
}

uint32_t BoardPmu::ActualVoltage(int block) const { return On(block) ? Voltage(block) : 0; }

uint32_t BoardPmu::CurrentMicroamps(int block) const {
  if (block < 0 || block >= kBlocks || ActualVoltage(block) == 0) return 0;
  // The sensor state is cast to an index into kLoad's columns, which are ordered off, standby,
  // streaming.
  return kLoad[block][static_cast<int>(SensorStateNow())];
}

uint32_t BoardPmu::CurrentWord(int block) const {
  // The value is widened to 64 bits so the nanoamp product cannot overflow. In range 0 it is
  // clamped to 32 bits; any other range clamps it to the fine-range full scale.
  const uint64_t na = static_cast<uint64_t>(CurrentMicroamps(block)) * 1000;
  if (Range(block) == 0) return static_cast<uint32_t>(std::min<uint64_t>(na, 0xFFFFFFFFu));
  return static_cast<uint32_t>(std::min<uint64_t>(na, kFineRangeFullScaleNa));
}

}  // namespace sim
