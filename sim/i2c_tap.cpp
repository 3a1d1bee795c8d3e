/*
 * Passes each I2C write and read straight to the wrapped device, then appends a time-stamped
 * record of it to a log under the tap's mutex, so tests can copy, clear or count the traffic while
 * other threads drive the bus.
 */
#include "sim/i2c_tap.h"

#include "platform/clock.h"

namespace sim {

I2cTap::I2cTap(std::shared_ptr<I2cDevice> device) : m_device(std::move(device)) {}

bool I2cTap::Write(const uint8_t* data, size_t count) {
  const bool ack = m_device->Write(data, count);
  I2cTransaction t;
  t.acknowledged = ack;
  // A write is logged with its bytes even when the device did not acknowledge it.
  if (count && data) t.bytes.assign(data, data + count);
  t.timeUs = platform::MonotonicMicros();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.push_back(std::move(t));
  return ack;
}

bool I2cTap::Read(uint8_t* data, size_t count) {
  const bool ack = m_device->Read(data, count);
  I2cTransaction t;
  t.read = true;
  t.acknowledged = ack;
  // A read that was not acknowledged is logged with no bytes.
  if (ack && count && data) t.bytes.assign(data, data + count);
  t.timeUs = platform::MonotonicMicros();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.push_back(std::move(t));
  return ack;
}

std::vector<I2cTransaction> I2cTap::Transactions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_log;
}

void I2cTap::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.clear();
}

int I2cTap::RegisterReads(const std::vector<uint8_t>& address) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int n = 0;
  // Counts adjacent pairs, starting at 1 so each read has a predecessor: the log [write {0x10},
  // read, read] gives 1 for address {0x10}, because the second read follows a read.
  for (size_t i = 1; i < m_log.size(); ++i)
    if (m_log[i].read && !m_log[i - 1].read && m_log[i - 1].bytes == address) ++n;
  return n;
}

}  // namespace sim
