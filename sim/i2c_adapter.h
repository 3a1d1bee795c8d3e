// The I2C adapter in the board's FPGA: a second I2C master driven through 16-bit FPGA
// registers 0x50E0-0x50E8. The host queues commands in 0x50E4 (0x19SS start with
// address byte SS, 0x18DD send byte DD, 0x0200 stop, 0x0400 read a byte, 0x2400 read
// the last byte); the queue runs when the host polls the status register 0x50E1
// (0 done, bit 1 failed: no device acknowledged). Received bytes: count in 0x50E5;
// each read of 0x50E6 takes the next byte, which 0x50E7 then shows in its low byte.
// 0x50E8 = 0x4000 resets the adapter.
//
// On its bus sits the adapter's identity chip (slave 0x7A): 8-byte identifiers read
// from register 0x75 and 0x76.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/i2c_device.h"

namespace sim {

class Board;

class I2cAdapter {
 public:
  static constexpr uint16_t kRegControl = 0x50E0;
  static constexpr uint16_t kRegStatus = 0x50E1;
  static constexpr uint16_t kRegCommand = 0x50E2;
  static constexpr uint16_t kRegPending = 0x50E3;
  static constexpr uint16_t kRegQueue = 0x50E4;
  static constexpr uint16_t kRegReceived = 0x50E5;
  static constexpr uint16_t kRegNext = 0x50E6;
  static constexpr uint16_t kRegByte = 0x50E7;
  static constexpr uint16_t kRegReset = 0x50E8;
  static constexpr uint8_t kIdChipSlave = 0x7A;
  static constexpr size_t kQueueMax = 4096;
  static constexpr uint64_t kId0 = 0x0123456789ABCDEFull;  // register 0x75, first byte 0xEF
  static constexpr uint64_t kId1 = 0x1122334455667788ull;  // register 0x76

  explicit I2cAdapter(Board& board);

  void Attach(std::shared_ptr<I2cDevice> device);
  // The next transfers report this many bytes fewer than they received.
  void LoseBytes(uint16_t count);
  uint32_t Resets() const;

 private:
  void Run();
  std::shared_ptr<I2cDevice> Find(uint8_t slave) const;

  Board& m_board;
  std::vector<std::shared_ptr<I2cDevice>> m_devices;
  std::vector<uint16_t> m_queue;
  std::vector<uint8_t> m_received;
  size_t m_next = 0;
  uint16_t m_byte = 0;
  uint16_t m_status = 0;
  uint16_t m_command = 0;
  uint16_t m_control = 0;
  uint16_t m_lose = 0;
  uint32_t m_resets = 0;
};

}  // namespace sim
