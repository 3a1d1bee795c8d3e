// Writes a sensor's register list over the SDK's sensor-bus calls, for sensors that the
// SDK's own list initialisation cannot serve: it follows the list's directives (pause,
// plain mode, slave and I2C-mode changes), packs runs of consecutive registers into one
// bus transfer, writes wider register and data sizes (modes 5 to 8), and reaches sensors
// behind the board's UART (mode 10).
//
// Write modes: 0-4 burst (register 1 or 2 bytes, data 1 or 2 bytes, least significant
// first); 5 register 2 bytes, data 4 bytes least significant first; 6 register 4 bytes,
// data 4 bytes most significant first; 7 register 4 bytes, data 1 byte; 8 register 1
// byte, data 4 bytes most significant first; 10 a UART command; 9 and 11 and above a
// WriteSensorReg with the mode as it stands.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

class ZqSdk;

// Waits the session uses: `delay` is the session's millisecond wait, `sleep` a plain
// sleep. Tests replace both.
struct RegisterWriterWaits {
  std::function<void(uint32_t)> delay;
  std::function<void(uint32_t)> sleep;
};

class RegisterWriter {
 public:
  // Largest burst kept before it is sent (the SDK's limit for one multi-byte write).
  static constexpr size_t kMaxBurstBytes = 10240;

  RegisterWriter(ZqSdk& sdk, int deviceId, RegisterWriterWaits waits, bool ignoreAckDuringList);

  // Writes the pairs of `list` (count 32-bit values; a last lone value is ignored).
  // Returns 1 when every write the list asked for succeeded, 0 when any failed.
  int WriteRegisterList(uint8_t slave, const uint32_t* list, int count, uint8_t mode);

  // Takes a write into the pending burst (modes 0 to 4; true), or refuses it (other
  // modes; false, the caller writes it itself). A write that does not continue the burst
  // sends the pending one first.
  bool AppendRegisterBurst(uint8_t slave, uint32_t reg, uint32_t value, uint8_t mode);
  // Sends the pending burst, if any, and empties it. 1 when nothing was pending or the
  // write succeeded, else the SDK's result.
  int FlushRegisterBurst();

 private:
  bool WriteOne(uint8_t slave, uint32_t reg, uint32_t value, uint8_t mode, bool raw);
  void Note(int result) {
    if (result != 1) m_failed = true;
  }

  ZqSdk& m_sdk;
  int m_devId;
  RegisterWriterWaits m_waits;
  bool m_ignoreAck;
  bool m_failed = false;

  struct Burst {
    bool active = false;
    uint8_t slave = 0;
    uint32_t start = 0;
    uint8_t regWidth = 0;
    uint8_t dataWidth = 0;
    uint8_t mode = 0;
    std::vector<uint8_t> data;
  } m_burst;
};

// Sends one UART command to a sensor behind the board's UART and reads its answer:
// 0x79, the slave, `addrBytes` address bytes (most significant first), 0x01, then the
// data bytes last first - 3 + addrBytes + count bytes in all. Refused (-4) when the
// packet would not fit 512 bytes or an argument is missing. Returns 1 when the packet
// was sent and the answer read, else the failing call's result.
int UartTransfer(ZqSdk& sdk, int deviceId, uint8_t slave, uint32_t reg, int addrBytes, const uint8_t* data,
                 int count, uint8_t* answer, int answerLength);

// The UART set-up record that sensors behind the UART need.
struct ZqUartConfig;
void FillUartConfig(ZqUartConfig* config);
