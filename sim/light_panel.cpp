/*
 * Emulates the panel's vendor control requests behind a mutex: Control decodes level and offset
 * writes into state, answers the read request from that state, and logs each transfer it handles,
 * stalled ones included. Test-side setters inject absence, short replies and stalls, and getters
 * expose the decoded state.
 */
#include "sim/light_panel.h"

#include <algorithm>
#include <cstring>

#include "zqlp_panel.h"

namespace sim {
namespace {

// The panel firmware's requests.
constexpr uint8_t kSetMain = 64;
constexpr uint8_t kSetSub = 65;
constexpr uint8_t kSetOffsets = 66;
constexpr uint8_t kRead = 67;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint16_t kReplyBytes = 8;

}  // namespace

// Handles are counted only while the panel is present; Close never takes the count below zero.
bool LightPanel::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_present) return false;
  ++m_openHandles;
  return true;
}

void LightPanel::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_openHandles > 0) --m_openHandles;
}

LightPanel::Status LightPanel::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                       uint8_t* data, uint16_t length, uint32_t* transferred) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Zeroed first, so every stall or kGone answer reports zero bytes moved.
  if (transferred) *transferred = 0;
  // An absent panel answers kGone without logging the transfer.
  if (!m_present) return Status::kGone;
  Transfer t{requestType, request, value, index, length, {}};
  // Bit 0x80 of the request type is the USB direction bit, set for device-to-host.
  const bool in = (requestType & 0x80) != 0;
  if (!in && data && length) t.data.assign(data, data + length);
  // Stalled transfers are still logged, with their setup and any host-to-device bytes.
  auto stall = [&] {
    m_log.push_back(std::move(t));
    return Status::kStall;
  };
  // A nonzero value or index stalls every request, as does the failure switch.
  if (m_fail || value != 0 || index != 0) return stall();
  if (!in) {
    if (requestType != kVendorOut || !data) return stall();
    if ((request == kSetMain || request == kSetSub) && length == 2) {
      const uint8_t low = request == kSetMain ? zqlp::kXorMainLow : zqlp::kXorSubLow;
      // The first byte XORed with the shared high key gives the level's high byte; the second,
      // XORed with the request's own low key, gives its low byte.
      const uint16_t level = static_cast<uint16_t>(((data[0] ^ zqlp::kXorHigh) << 8) | (data[1] ^ low));
      (request == kSetMain ? m_main : m_sub) = level;
    } else if (request == kSetOffsets && length == 4) {
      // Offsets are stored as sent, with no decoding.
      std::memcpy(m_offsets, data, 4);
    } else {
      // Any other request or length stalls, e.g. request 64 with 3 bytes.
      return stall();
    }
    if (transferred) *transferred = length;
    m_log.push_back(std::move(t));
    return Status::kOk;
  }
  if (requestType != kVendorIn || request != kRead || !data) return stall();
  // Reply layout: the four offset bytes, the main level's high then low byte, only the low byte of
  // the sub level, then a zero byte.
  const uint8_t reply[kReplyBytes] = {m_offsets[0], m_offsets[1], m_offsets[2], m_offsets[3],
                                      static_cast<uint8_t>(m_main >> 8), static_cast<uint8_t>(m_main),
                                      static_cast<uint8_t>(m_sub), 0};
  uint16_t n = std::min(length, kReplyBytes);
  // The reply limit applies after the setup length: length 64 with limit 5 answers 5 bytes; with
  // limit -1 it answers 8.
  if (m_replyLimit >= 0) n = std::min<uint16_t>(n, static_cast<uint16_t>(m_replyLimit));
  std::memcpy(data, reply, n);
  t.data.assign(reply, reply + n);
  if (transferred) *transferred = n;
  m_log.push_back(std::move(t));
  return Status::kOk;
}

void LightPanel::SetPresent(bool present) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_present = present;
}

bool LightPanel::Present() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_present;
}

uint16_t LightPanel::MainLevel() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_main;
}

uint16_t LightPanel::SubLevel() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sub;
}

void LightPanel::SetLevels(uint16_t mainLevel, uint16_t subLevel) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_main = mainLevel;
  m_sub = subLevel;
}

std::vector<uint8_t> LightPanel::Offsets() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return {m_offsets, m_offsets + 4};
}

void LightPanel::SetReplyLimit(int bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_replyLimit = bytes;
}

void LightPanel::SetFailTransfers(bool fail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fail = fail;
}

std::vector<LightPanel::Transfer> LightPanel::Transfers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_log;
}

void LightPanel::ClearTransfers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.clear();
}

int LightPanel::OpenHandles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openHandles;
}

// The open-handle count is left unchanged.
void LightPanel::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_present = true;
  m_fail = false;
  m_replyLimit = -1;
  m_main = m_sub = 0;
  std::memset(m_offsets, 0, sizeof(m_offsets));
  m_log.clear();
}

}  // namespace sim
