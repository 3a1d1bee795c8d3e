// ZqPll: the clock-synthesiser object a device may own. This plug-in never creates
// one, so the operations that need it answer -3 (no owned object).
#pragma once
#include <cstdint>

#include "zq_status.h"

class ZqPll {
 public:
  virtual ~ZqPll() = default;
  virtual int SetClock(int channel, uint16_t value, unsigned param) = 0;
};
