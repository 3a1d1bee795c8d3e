// Sparse memory of the simulated board: 64-bit byte addresses, plain storage where no
// hook is registered, and read/write hooks per address range.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sim {

// Acknowledge statuses of the command channel.
constexpr uint16_t kStatusSuccess = 0x0000;
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusBadAlignment = 0x8005;
constexpr uint16_t kStatusAccessDenied = 0x8006;
constexpr uint16_t kStatusBusy = 0x8007;
constexpr uint16_t kStatusBoardError = 0x8FFF;

// A hook gets the whole access that starts inside its range and returns a status.
using ReadHook = std::function<uint16_t(uint64_t address, uint8_t* out, uint32_t length)>;
using WriteHook = std::function<uint16_t(uint64_t address, const uint8_t* data, uint32_t length)>;

class MemoryMap {
 public:
  // Registers hooks for [first, last]; a null hook leaves that direction to plain
  // storage. Later ranges take precedence over earlier overlapping ones.
  void AddRange(uint64_t first, uint64_t last, ReadHook read, WriteHook write);
  // A 32-bit register at `address` (4 bytes, little-endian); either function may be null.
  void AddRegister(uint64_t address, std::function<uint32_t()> read, std::function<void(uint32_t)> write);

  uint16_t Read(uint64_t address, uint8_t* out, uint32_t length);
  uint16_t Write(uint64_t address, const uint8_t* data, uint32_t length);

  // Plain storage, bypassing hooks.
  void ReadRaw(uint64_t address, uint8_t* out, uint32_t length) const;
  void WriteRaw(uint64_t address, const uint8_t* data, uint32_t length);
  uint32_t Word(uint64_t address) const;
  void SetWord(uint64_t address, uint32_t value);

 private:
  struct Range {
    uint64_t first, last;
    ReadHook read;
    WriteHook write;
  };
  const Range* Find(uint64_t address, bool write) const;
  static constexpr uint64_t kPage = 4096;
  std::vector<Range> m_ranges;
  std::map<uint64_t, std::unique_ptr<uint8_t[]>> m_pages;
};

}  // namespace sim
