// ZqDevCon: the transport base of the device object's link. Every operation answers
// -2 (not supported) here; CZqU3Device implements them.
#pragma once
#include <cstdint>

#include "zq_status.h"

// I2C port configuration, written whole (20 bytes) to the board.
struct I2cPortConfig {
  uint8_t port;      // 0..3
  uint8_t reserved;
  uint16_t rate;
  uint32_t flags;    // bit 0 SCL drive, bit 1 SDA drive, bit 2 read address phase without stop
  uint32_t ackTimeout;
  uint32_t busTimeout;
  uint32_t interval;
};
static_assert(sizeof(I2cPortConfig) == 20, "I2cPortConfig is 20 bytes");

// Link statistics (32 bytes).
struct LinkStatistics {
  uint32_t framesCommitted;
  uint32_t framesLost;
  uint32_t frameErrors;
  float frameRate;
  uint32_t reserved[2];
  uint32_t readTimeouts;
  uint8_t grabRunning;
  uint8_t pad[3];
};
static_assert(sizeof(LinkStatistics) == 32, "LinkStatistics is 32 bytes");

class ZqDevCon {
 public:
  virtual ~ZqDevCon() = default;

  virtual int Close() { return ZQ_ERROR_NOT_SUPPORTED; }
  // Register-addressed I2C through the board's engine (no flags, no options).
  virtual int I2cWrite(uint8_t /*slave*/, uint32_t /*reg*/, uint8_t /*port*/, const void* /*data*/,
                       uint32_t /*length*/, int /*ignored*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int I2cRead(uint8_t /*slave*/, uint32_t /*reg*/, uint8_t /*port*/, void* /*data*/, uint32_t /*length*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }

  // Flash and firmware store.
  virtual int RomOpInit(uint8_t /*chip*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int RomOpFinish(uint8_t /*chip*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int RomWpCtrl(uint8_t /*chip*/, uint8_t /*enable*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int RomGetStatus(uint8_t /*chip*/, uint32_t* /*status*/) { return ZQ_ERROR_NOT_SUPPORTED; }
  virtual int RomErase(uint8_t /*chip*/, uint8_t /*fullChip*/, uint32_t /*blockStart*/, uint32_t /*blockEnd*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int RomRd(uint8_t /*chip*/, uint32_t /*offset*/, uint32_t /*size*/, void* /*out*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int RomWr(uint8_t /*chip*/, uint32_t /*offset*/, uint32_t /*size*/, const void* /*data*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }

  // Register lists in one command exchange.
  virtual int U3VWriteMultiRegs(const uint32_t* /*addresses*/, const uint32_t* /*values*/, uint16_t /*count*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
  virtual int U3VReadMultiRegs(const uint32_t* /*addresses*/, uint32_t* /*values*/, uint16_t /*count*/) {
    return ZQ_ERROR_NOT_SUPPORTED;
  }
};
