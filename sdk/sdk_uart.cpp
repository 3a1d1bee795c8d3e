// UART family: the board's UART towards the module (device ExtCtrl code 2060).
#include <cstring>

#include "driver/device/uart_port.h"
#include "platform/clock.h"
#include "sdk/sdk_loader.h"

namespace {

int Uart(zqccm2::Device& dev, unsigned op, void* out, int* outLen, const void* in, int inLen) {
  std::lock_guard<std::mutex> g(dev.lock);
  return zqccm2::Result(dev.obj->ExtCtrl(kExtCtrlUart, op, out, outLen, const_cast<void*>(in), &inLen));
}

// How long UartDataReceive waits for the first byte of an answer.
constexpr uint64_t kReceiveWaitMicros = 100000;

}  // namespace

ZQCCM2_API int UartConfig(const ZqUartConfig* config, int devId) {
  if (!config || config->mode != 10) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    uint8_t b[32] = {};
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(config->mode >> (8 * i));
    memcpy(b + 4, config->options, sizeof(config->options));
    memcpy(b + 8, config->reserved, sizeof(config->reserved));
    return Uart(dev, 1, nullptr, nullptr, b, sizeof(b));
  })
}

ZQCCM2_API int UartDataSend(const uint8_t* data, int length, int devId) {
  if (!data || length < 1 || length > kUartMaxBlock) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, { return Uart(dev, 2, nullptr, nullptr, data, length); })
}

// Waits up to 100 ms for the first byte, then takes what has come (at most `length`).
// *received is the count; 1 also when nothing came.
ZQCCM2_API int UartDataReceive(uint8_t* buf, int length, int* received, int devId) {
  if (received) *received = 0;
  if (!buf || !received || length < 1 || length > kUartMaxBlock) return ZQ_ERROR_PARAMETER;
  ZQCCM2_WITH_DEVICE(devId, {
    const uint64_t deadline = platform::MonotonicMicros() + kReceiveWaitMicros;
    for (;;) {
      int count = length;
      const int ret = Uart(dev, 3, buf, &count, nullptr, 0);
      if (ret != 1) return ret;
      if (count > 0 || platform::MonotonicMicros() >= deadline) {
        *received = count;
        return 1;
      }
      platform::SleepMs(5);
    }
  })
}
