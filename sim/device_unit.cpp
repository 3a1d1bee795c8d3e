#include "sim/device_unit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/byte_order.h"
#include "sim/board.h"

namespace sim {
namespace {

std::mutex g_unitsLock;
std::map<const Board*, std::weak_ptr<DeviceUnit>> g_units;

// FW2, kernel and camera words: major 1, minor 2, revision 3, build 4 / 5 / 6.
constexpr uint32_t Version(uint32_t build) { return 1u << 28 | 2u << 23 | 3u << 16 | build; }

}  // namespace

std::shared_ptr<DeviceUnit> DeviceUnit::Of(const Board* board) {
  std::lock_guard<std::mutex> lock(g_unitsLock);
  auto it = g_units.find(board);
  return it == g_units.end() ? nullptr : it->second.lock();
}

std::shared_ptr<DeviceUnit> DeviceUnit::Install(Board& board) {
  auto unit = std::make_shared<DeviceUnit>();
  {
    std::lock_guard<std::mutex> lock(g_unitsLock);
    g_units[&board] = unit;
  }
  MemoryMap& m = board.Memory();
  m.AddRegister(kRegReset, nullptr, [unit](uint32_t v) {
    if (v == 1) ++unit->resets;
  });
  m.SetWord(kRegFw2, Version(4));
  m.SetWord(kRegKernel, Version(5));
  m.SetWord(kRegCamera, Version(6));
  m.SetWord(kRegValue600, 0x600600);
  m.SetWord(kRegValueF0, 0xF0F0);
  m.SetWord(kRegValueF4, 0xF4F4);
  m.SetWord(kRegFrameStatus, 0x800800);

  // FW1 1.2.3.4 as the 32-bit word v >> 28, (v >> 20) & 0xFF, (v >> 10) & 0x3FF, v & 0x3FF.
  const uint32_t fw1 = 1u << 28 | 2u << 20 | 3u << 10 | 4u;
  board.AddFpgaRegister(kFpgaFw1High, [fw1] { return static_cast<uint16_t>(fw1 >> 16); }, nullptr);
  board.AddFpgaRegister(kFpgaFw1Low, [fw1] { return static_cast<uint16_t>(fw1); }, nullptr);
  board.AddFpgaRegister(kFpgaStatus, [] { return uint16_t{1}; }, nullptr);

  // Sensor-memory command: {byte, two words, n, n data bytes}; the reply holds the n
  // data bytes plus one each.
  Board* b = &board;
  m.AddRange(kSensorMemCommand, kSensorMemCommand + 0x1F, nullptr,
             [b, unit](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               MemoryMap& mm = b->Memory();
               mm.WriteRaw(a, data, n);
               if (a != kSensorMemCommand || n < 16) return kStatusSuccess;
               ++unit->sensorMemCommands;
               const uint32_t count = std::min<uint32_t>(platform::GetLe32(data + 12), n - 16);
               uint8_t reply[512] = {};
               for (uint32_t i = 0; i < std::min<uint32_t>(count, 48); ++i) reply[i] = static_cast<uint8_t>(data[16 + i] + 1);
               mm.WriteRaw(kSensorMemReply, reply, 32);
               return kStatusSuccess;
             });
  // Second command form: the reply area is filled with as many bytes as the command's
  // length asks for (the board does not cap it).
  m.AddRange(kSensorMemCommand2, kSensorMemCommand2 + 0x3F, nullptr,
             [b, unit](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               MemoryMap& mm = b->Memory();
               mm.WriteRaw(a, data, n);
               if (a != kSensorMemCommand2 || n < 28) return kStatusSuccess;
               ++unit->sensorMemCommands;
               const uint32_t length = std::min<uint32_t>(platform::GetLe32(data + 24), 4096);
               for (uint32_t i = 0; i < length; ++i) {
                 const uint8_t v = static_cast<uint8_t>(i ^ data[0]);
                 mm.WriteRaw(kSensorMemReply + i, &v, 1);
               }
               return kStatusSuccess;
             });
  // I3C address assignment: {byte, n, n data bytes}; kI3cDevices devices answer with
  // 8-byte entries {dynamic address, 7 identity bytes} at the same address.
  m.AddRange(kSensorMemI3c, kSensorMemI3c + 0x3F, nullptr,
             [b, unit](uint64_t a, const uint8_t* data, uint32_t n) -> uint16_t {
               MemoryMap& mm = b->Memory();
               mm.WriteRaw(a, data, n);
               if (a != kSensorMemI3c || n < 2) return kStatusSuccess;
               ++unit->sensorMemCommands;
               uint8_t entries[8 * kI3cDevices];
               for (uint32_t k = 0; k < kI3cDevices; ++k)
                 for (uint32_t i = 0; i < 8; ++i) entries[8 * k + i] = static_cast<uint8_t>(i == 0 ? 0x30 + k : data[0] + i);
               mm.WriteRaw(kSensorMemI3c, entries, sizeof(entries));
               mm.SetWord(kSensorMemI3cCount, kI3cDevices);
               return kStatusSuccess;
             });
  return unit;
}

}  // namespace sim
