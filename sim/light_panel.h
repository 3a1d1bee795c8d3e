// The simulated light panel: the panel's side of its control endpoint. It takes the
// level and offset requests (64, 65, 66; host to device, levels XOR-encoded as its
// firmware expects them), answers the read request 67 in the clear, keeps every
// transfer it saw for tests, and carries a few faults (absent, short reply, failing
// transfers).
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class LightPanel {
 public:
  enum class Status { kOk, kStall, kGone };

  // One control transfer as it reached the panel.
  struct Transfer {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;         // wLength of the setup
    std::vector<uint8_t> data;   // bytes sent (host to device) or answered
  };

  // --- the wire ---
  // False when the panel is absent (unplugged or failing to open).
  bool Open();
  void Close();
  Status Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                 uint16_t length, uint32_t* transferred);

  // --- test side ---
  void SetPresent(bool present);
  bool Present() const;
  // The levels and offsets the panel holds (as decoded).
  uint16_t MainLevel() const;
  uint16_t SubLevel() const;
  void SetLevels(uint16_t mainLevel, uint16_t subLevel);
  std::vector<uint8_t> Offsets() const;
  // Bytes the next read answers with at most (-1: all it has).
  void SetReplyLimit(int bytes);
  // Every transfer of this kind fails with a stall while set.
  void SetFailTransfers(bool fail);
  std::vector<Transfer> Transfers() const;
  void ClearTransfers();
  int OpenHandles() const;
  // Levels 0, offsets 0, no faults, no log.
  void Reset();

 private:
  mutable std::mutex m_mutex;
  bool m_present = true;
  bool m_fail = false;
  int m_replyLimit = -1;
  int m_openHandles = 0;
  // A panel comes up lit at a middle main level (the white chart's usual brightness on
  // the simulated bench); Reset sets 0.
  uint16_t m_main = 640;
  uint16_t m_sub = 0;
  uint8_t m_offsets[4] = {};
  std::vector<Transfer> m_log;
};

}  // namespace sim
