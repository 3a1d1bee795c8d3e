/*
 * Simulates the FPGA's I2C adapter. Writes to the queue register collect 16-bit commands, and
 * reading the status or received-count register plays a queue that ends in a stop against the
 * attached devices. Devices are searched newest first, so an attached device shadows the identity
 * chip at the same address.
 */
#include "sim/i2c_adapter.h"

#include <algorithm>

#include "sim/board.h"

namespace sim {
namespace {

// Identity chip: one-byte register address; registers 0x75 and 0x76 each start an
// 8-byte identifier (low byte first).
class AdapterIdChip : public I2cDevice {
 public:
  uint8_t SlaveAddress() const override { return I2cAdapter::kIdChipSlave; }
  // Any write, even one holding only the register byte, restarts the identifier at its low byte.
  bool Write(const uint8_t* data, size_t count) override {
    if (count > 0) {
      m_reg = data[0];
      m_offset = 0;
    }
    return true;
  }
  bool Read(uint8_t* data, size_t count) override {
    // Registers other than 0x75 and 0x76 read as zeros, as does every byte past the eighth.
    const uint64_t id = m_reg == 0x75 ? I2cAdapter::kId0 : m_reg == 0x76 ? I2cAdapter::kId1 : 0;
    for (size_t i = 0; i < count; ++i, ++m_offset) data[i] = m_offset < 8 ? static_cast<uint8_t>(id >> (8 * m_offset)) : 0;
    return true;
  }

 private:
  uint8_t m_reg = 0;
  unsigned m_offset = 0;
};

}  // namespace

I2cAdapter::I2cAdapter(Board& board) : m_board(board) {
  m_devices.push_back(std::make_shared<AdapterIdChip>());
  board.AddFpgaRegister(kRegControl, [this] { return m_control; }, [this](uint16_t v) { m_control = v; });
  board.AddFpgaRegister(kRegStatus, [this] {
    Run();
    return m_status;
  }, nullptr);
  board.AddFpgaRegister(kRegCommand, [this] { return m_command; }, nullptr);
  board.AddFpgaRegister(kRegPending, [] { return uint16_t{0}; }, nullptr);
  board.AddFpgaRegister(kRegQueue, nullptr, [this](uint16_t v) {
    if (m_queue.size() >= kQueueMax) return;  // a full queue takes nothing more
    m_queue.push_back(v);
    m_command = v;
  });
  board.AddFpgaRegister(kRegReceived, [this] {
    Run();
    const size_t n = m_received.size();
    // The count is reduced by the LoseBytes setting but never goes below 0: 3 bytes with 1 lost
    // reads 2. The setting stays in force across transfers.
    return static_cast<uint16_t>(n > m_lose ? n - m_lose : 0);
  }, nullptr);
  board.AddFpgaRegister(kRegNext, [this] {
    // Reading past the received bytes yields 0 and does not advance.
    m_byte = m_next < m_received.size() ? m_received[m_next++] : 0;
    return m_byte;
  }, nullptr);
  board.AddFpgaRegister(kRegByte, [this] { return m_byte; }, nullptr);
  board.AddFpgaRegister(kRegReset, nullptr, [this](uint16_t v) {
    if (v & 0x4000) {
      ++m_resets;
      m_queue.clear();
      m_received.clear();
      m_next = 0;
      m_status = 0;
    }
  });
}

void I2cAdapter::Attach(std::shared_ptr<I2cDevice> device) {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  m_devices.push_back(std::move(device));
}

void I2cAdapter::LoseBytes(uint16_t count) {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  m_lose = count;
}

uint32_t I2cAdapter::Resets() const {
  std::lock_guard<std::recursive_mutex> lock(m_board.Lock());
  return m_resets;
}

std::shared_ptr<I2cDevice> I2cAdapter::Find(uint8_t slave) const {
  // Bit 0 of the address, the read flag, is ignored, so 0x7B finds the chip at 0x7A.
  for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it)
    if (((*it)->SlaveAddress() & 0xFE) == (slave & 0xFE)) return *it;
  return nullptr;
}

void I2cAdapter::Run() {
  // Only a queue that ends in a stop runs; until then commands keep accumulating, and the earlier
  // status and received bytes stay as they were.
  if (m_queue.empty() || m_queue.back() != 0x0200) return;
  std::shared_ptr<I2cDevice> device;
  std::vector<uint8_t> out;
  bool ok = true;
  // Consecutive send bytes are batched into one device write, which is made at the next start or
  // stop.
  auto flush = [&] {
    if (device && !out.empty()) ok = ok && device->Write(out.data(), out.size());
    out.clear();
  };
  m_received.clear();
  m_next = 0;
  for (uint16_t c : m_queue) {
    if (!ok) break;
    const uint8_t low = static_cast<uint8_t>(c);
    switch (c & 0xFF00) {
      case 0x1900:
        flush();
        device = Find(low);
        ok = device != nullptr;
        break;
      case 0x1800:
        out.push_back(low);
        break;
      case 0x0200:
        flush();
        break;
      case 0x0400:
      case 0x2400: {
        uint8_t b = 0xFF;
        // A read with no device still records 0xFF, so the received count includes it.
        ok = device && device->Read(&b, 1);
        m_received.push_back(b);
        break;
      }
      default:
        ok = false;
        break;
    }
  }
  m_queue.clear();
  // A failing step skips the remaining commands, and status 2 sets bit 1.
  m_status = ok ? 0 : 2;
}

}  // namespace sim
