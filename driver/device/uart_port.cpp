/*
 * Turns one UART operation into a single port-7 tunnel exchange through GvcpIoRw. The frame
 * carries the op code in byte 0 and the payload from byte 4 on. Set-up and send only write;
 * receive reads back a two-byte count followed by the data.
 */
#include "driver/device/uart_port.h"

#include <cstring>
#include <vector>

#include "driver/link/zq_u3_device.h"
#include "zq_status.h"

namespace {
constexpr uint8_t kUartPort = 7;
}  // namespace

int UartPortCommand(CZqU3Device* link, unsigned op, void* out, int* outLen, const void* in, const int* inLen) {
  if (!link) return ZQ_ERROR_NO_LINK;
  uint8_t frame[4 + kUartMaxBlock] = {};
  frame[0] = static_cast<uint8_t>(op);
  switch (op) {
    case 1:
    case 2: {
      if (!in || !inLen) return ZQ_ERROR_PARAMETER;
      const int n = *inLen;
      if (op == 1 ? n != 32 : (n < 1 || n > kUartMaxBlock)) return ZQ_ERROR_PARAMETER;
      memcpy(frame + 4, in, static_cast<size_t>(n));
      return link->GvcpIoRw(kUartPort, frame, static_cast<uint16_t>(4 + n), nullptr, 0);
    }
    case 3: {
      if (!out || !outLen || *outLen < 1 || *outLen > kUartMaxBlock) return ZQ_ERROR_PARAMETER;
      std::vector<uint8_t> reply(static_cast<size_t>(2 + *outLen));
      const int ret = link->GvcpIoRw(kUartPort, frame, 4, reply.data(), static_cast<uint16_t>(reply.size()));
      if (ret != ZQ_OK) return ret;
      // The count comes high byte first: 0x01, 0x00 means 256 bytes, which is accepted only when
      // *outLen is at least 256.
      const int count = reply[0] << 8 | reply[1];
      if (count > *outLen) return ZQ_ERROR_SHORT_TRANSFER;  // the board answered more than asked
      memcpy(out, reply.data() + 2, static_cast<size_t>(count));
      *outLen = count;
      return ZQ_OK;
    }
    default:
      return ZQ_ERROR_PARAMETER;
  }
}
