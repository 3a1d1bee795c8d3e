// CZqU3Device: the command channel. Command packets with a "U3VC" header go out on
// the command OUT pipe; the board answers each with an acknowledge on command IN.
#include <cstring>
#include <vector>

#include "driver/link/u3v_protocol.h"
#include "driver/link/zq_u3_device.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

// Logs under the link category, tagged with this device's log name.
#define LLOG(level, ...) ZQ_LOG(ZQDBG_LINK, level, m_szLogName, __VA_ARGS__)

namespace {

using u3v::kCmdPortIo;
using u3v::kCmdReadMem;
using u3v::kCmdWriteMem;
using u3v::kCmdWriteRegs;
using u3v::kMemLogBuffer;
using u3v::kRegErrorCode;
using u3v::kStatusBoardError;
// An acknowledge whose first 4 bytes differ from this value is refused as short.
constexpr uint32_t kMagic = u3v::kCommandMagic;
constexpr uint32_t kHeader = u3v::kCommandHeaderSize;
// SendCommand resends a failed send only within 4.5 s of its first try and for at most 9 tries.
constexpr uint64_t kResendWindowUs = 4500000;
constexpr int kMaxTries = 9;

using platform::GetLe16;
using platform::GetLe32;
using platform::PutBe16;
using platform::PutBe32;
using platform::PutLe16;
using platform::PutLe32;

// Acknowledge status of a memory command -> plug-in code.
int MapMemStatus(uint16_t status) {
  // Any status not listed gives ZQ_ERROR.
  switch (status) {
    case 0x0000: return ZQ_OK;
    case 0x8002:
    case 0x8003: return ZQ_ERROR_NOT_SUPPORTED;
    case 0x8006: return ZQ_ERROR_ACCESS_DENIED;
    case 0x8FFF: return 0;
    default: return ZQ_ERROR;
  }
}

// Acknowledge status of the maker's commands -> plug-in code.
int MapGvcpStatus(uint16_t status) {
  // 0x8007 gives 4 and any unlisted status gives 0. The callers map only nonzero statuses.
  switch (status) {
    case 0x0000: return ZQ_OK;
    case 0x8001: return ZQ_ERROR_NOT_SUPPORTED;
    case 0x8002: return ZQ_ERROR_PARAMETER;
    case 0x8003: return ZQ_ERROR_INVALID_ADDRESS;
    case 0x8004: return ZQ_ERROR_WRITE_PROTECT;
    case 0x8005: return ZQ_ERROR_BAD_ALIGNMENT;
    case 0x8006: return ZQ_ERROR_ACCESS_DENIED;
    case 0x8007: return 4;
    default: return 0;
  }
}

}  // namespace

namespace {
// Deadline in MonotonicMicros microseconds, with 0 meaning none. Each thread has its own, so it
// bounds only the commands that thread sends.
thread_local uint64_t t_commandDeadlineUs = 0;
}  // namespace

// Passing 0 clears the deadline.
void CZqU3Device::SetThreadCommandDeadline(uint64_t deadlineUs) { t_commandDeadlineUs = deadlineUs; }
uint64_t CZqU3Device::ThreadCommandDeadline() { return t_commandDeadlineUs; }

void CZqU3Device::WriteHeader(uint8_t* b, uint16_t command, uint16_t length, uint16_t requestId) const {
  // Every header carries the interface number from m_record.
  u3v::PutCommandHeader(b, command, length, requestId, m_record.iInterface);
}

// Runs one bulk transfer on the command OUT or IN endpoint while holding m_xferLock; a timeoutMs
// of 0 means m_uCmdTimeout. A slice time-out returns quietly. A disconnect marks the device
// disconnected. Any other error, including a time-out outside a slice, counts a failure and
// returns ZQ_ERROR_TIME_OUT.
int CZqU3Device::CmdXferDirect(uint32_t size, bool send, uint8_t* buffer, uint32_t* transferred, uint32_t timeoutMs,
                               bool slice) {
  LLOG(ZQDBG_PROC, send ? "CZqU3Device::CmdXferDirect:send %d bytes\r\n" : "CZqU3Device::CmdXferDirect:recv %d bytes\r\n",
       static_cast<int>(size));
  // Zeroed first, so the early returns report nothing transferred.
  if (transferred) *transferred = 0;
  const char* what = send ? "send cmd" : "rcv cmd";
  uint32_t n = 0;
  usb::Error e;
  {
    std::lock_guard<std::mutex> xfer(m_xferLock);
    if (!m_device) return ZQ_ERROR_DEVICE_NOT_OPEN;
    if (!m_bConnected) return ZQ_ERROR_DISCONNECTED;
    // A time-out cancels this transfer only; stream reads stay queued.
    e = m_device->BulkTransfer(send ? m_epCmdOut : m_epCmdIn, buffer, size, timeoutMs ? timeoutMs : m_uCmdTimeout, &n);
  }
  // n is reported even on failure, so a time-out in the middle of an acknowledge still reports its
  // bytes; Transact adds them up.
  if (transferred) *transferred = n;
  if (e == usb::Error::kOk) return ZQ_OK;
  if (slice && e == usb::Error::kTimeout) return ZQ_ERROR_TIME_OUT;  // the caller waits on
  if (e == usb::Error::kDisconnected) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::CmdXferDirect(%s) Device is disconnected, LastError=%d\r\n", what,
         static_cast<int>(e));
    // Called after m_xferLock is released.
    MarkDisconnected(true);
    return ZQ_ERROR_DISCONNECTED;
  }
  LLOG(ZQDBG_ERROR, "CZqU3Device::CmdXferDirect(%s) failed,LastError:%d,UsbdStatus=0x%08X,NtStatus=0x%08X\r\n", what,
       static_cast<int>(e), 0u, 0u);
  ++m_uCmdFailCount;
  LLOG(ZQDBG_INFO, "CZqU3Device::CmdXferDirect(%s) ZQ_ERROR_TIME_OUT\r\n", what);
  LLOG(ZQDBG_ERROR, "CZqU3Device::CmdXferDirect failed iRet:%d\r\n", ZQ_ERROR_TIME_OUT);
  return ZQ_ERROR_TIME_OUT;
}

// Reads the 20-byte command pipe state and only logs it, naming state 1 or 3, or else printing
// five little-endian words. Only a failure to read the state changes *failure, replacing it with
// that read's error.
void CZqU3Device::CheckPipeState(bool sending, int* failure) {
  uint8_t state[20] = {};
  const int ret = GetCmdPipeState(state);
  if (ret != ZQ_OK) {
    if (failure) *failure = ret;
    return;
  }
  const char* when = sending ? "sending" : "rcving";
  if (state[0] == 1) {
    LLOG(ZQDBG_ERROR, "when %s cmd, cur state = BULK_CMD_STATE_RCV, will reset PIPE_HANDLE_RST_CMD_OUT\r\n", when);
  } else if (state[0] == 3) {
    LLOG(ZQDBG_ERROR, "when %s cmd, cur state = BULK_CMD_STATE_RSP, will reset PIPE_HANDLE_RST_CMD_IN\r\n", when);
  } else {
    LLOG(ZQDBG_ERROR,
         "when %s cmd, BULK cmd state error:%d, uBulkCmdActiveCnt:%d, uIPCUActiveCnt0:%d, uIPCUActiveCnt1:%d, "
         "uIPCUActiveCnt2:%d\r\n",
         when, static_cast<int>(GetLe32(state)), static_cast<int>(GetLe32(state + 4)), static_cast<int>(GetLe32(state + 8)),
         static_cast<int>(GetLe32(state + 12)), static_cast<int>(GetLe32(state + 16)));
  }
}

// One command and its acknowledge. Acknowledges of another command or request id are
// logged and dropped until the time-out; a too short acknowledge is refused before
// it is parsed. `sendFailed` tells a failed send from a failed receive.
int CZqU3Device::Transact(uint32_t sendSize, uint16_t ackCode, uint16_t requestId, uint8_t* receive,
                          uint32_t receiveLimit, AckResult* ack, const char* what, bool quiet) {
  // The caller's deadline, when it set one, bounds the send and the acknowledge's wait.
  uint64_t limit = static_cast<uint64_t>(m_uCmdTimeout) * 1000;
  // A deadline of 0 means the thread set none.
  if (const uint64_t deadline = t_commandDeadlineUs) {
    const uint64_t now = platform::MonotonicMicros();
    if (now >= deadline) {
      LLOG(ZQDBG_ERROR, "%s: not sent, the caller's deadline has passed\r\n", what);
      ack->received = 0;
      ack->status = 0;
      ack->length = 0;  // not a failed send: nothing is sent again
      return ZQ_ERROR_TIME_OUT;
    }
    // now < deadline here, so the subtraction cannot wrap.
    limit = std::min(limit, deadline - now);
  }
  // Rounds microseconds up to milliseconds with a floor of 1: 2500 us gives 3 ms and 200 us gives
  // 1 ms. A value of 0 would make CmdXferDirect fall back to m_uCmdTimeout.
  const uint32_t sendMs = static_cast<uint32_t>(std::max<uint64_t>((limit + 999) / 1000, 1));
  int ret = CmdXferDirect(sendSize, true, m_sendBuffer.get(), nullptr, sendMs);
  if (ret != ZQ_OK) {
    // CheckPipeState may replace the time-out with the error from reading the pipe state.
    if (ret == ZQ_ERROR_TIME_OUT) CheckPipeState(true, &ret);
    ack->received = 0;
    ack->status = 0;
    ack->length = 0xFFFF;  // marks a failed send
    return ret;
  }
  // The acknowledge's wait is timed from the end of the send, so the send and the wait can each
  // take up to limit.
  const uint64_t start = platform::MonotonicMicros();
  bool mismatch = false;
  uint32_t have = 0;  // bytes of an acknowledge whose slice ended in its middle
  for (;;) {
    const uint64_t elapsed = platform::MonotonicMicros() - start;
    if (elapsed >= limit) {
      // Once a mismatched acknowledge has been seen, the time-out reports ZQ_ERROR_ACK_MISMATCH
      // and skips the fail count and the pipe check. The memory commands retry on either result.
      if (mismatch) return ZQ_ERROR_ACK_MISMATCH;
      ++m_uCmdFailCount;
      LLOG(ZQDBG_ERROR, "CZqU3Device::CmdXferDirect failed iRet:%d\r\n", ZQ_ERROR_TIME_OUT);
      ret = ZQ_ERROR_TIME_OUT;
      CheckPipeState(false, &ret);
      return ret;
    }
    // The wait goes in slices, each its own transfer: between them the transfer lock is
    // free for vendor requests.
    const uint32_t waitMs = static_cast<uint32_t>(std::min<uint64_t>((limit - elapsed + 999) / 1000, kAckSliceMs));
    uint32_t got = 0;
    // Reads into whatever room the partial acknowledge has left.
    ret = CmdXferDirect(receiveLimit - have, false, receive + have, &got, waitMs, true);
    have += got;
    if (ret == ZQ_ERROR_TIME_OUT) {
      if (have < receiveLimit) {
        // A moment without the lock, so that a vendor request waiting for it gets it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // A full buffer ends the acknowledge even though its slice timed out.
      ret = ZQ_OK;  // the buffer is full: the acknowledge is all there
    }
    if (ret != ZQ_OK) return ret;
    // got becomes the whole acknowledge; have resets so that the next round starts a fresh one.
    got = have;
    have = 0;
    // A zero-length packet with nothing before it ends an earlier transfer that filled
    // its read: not this acknowledge, which is still to come.
    if (got == 0) continue;
    // An acknowledge that filled the read ends with a zero-length packet of its own
    // (its length is a whole number of packets): taken now, so that it does not end
    // the next command's read.
    if (got == receiveLimit && receiveLimit % kZeroLengthPacketUnit == 0) TakeZeroLengthPacket();
    // Needs a full header, the magic, and header plus the length declared at offset 8: a declared
    // length of 4 needs kHeader + 4 bytes.
    if (got < kHeader || GetLe32(receive) != kMagic || got < kHeader + GetLe16(receive + 8)) {
      if (!quiet)
        LLOG(ZQDBG_ERROR, "%s fail, short ack: %u bytes, need:%u\r\n", what, got,
             got >= kHeader ? kHeader + GetLe16(receive + 8) : kHeader);
      return ZQ_ERROR_SHORT_TRANSFER;
    }
    // The acknowledge code sits at offset 6, the request id at 10, and the status at 4.
    const uint16_t code = GetLe16(receive + 6);
    const uint16_t id = GetLe16(receive + 10);
    if (code != ackCode || id != requestId) {
      if (!quiet)
        LLOG(ZQDBG_ERROR, "%s fail, recv Ack [cmd id: 0x%x, req id: %d, m_uRequestID:%d, length:%d, need size:%d]\r\n",
             what, code, id, requestId, static_cast<int>(got), static_cast<int>(receiveLimit));
      // The mismatched acknowledge is dropped, and the next read overwrites it.
      mismatch = true;
      continue;
    }
    ack->status = GetLe16(receive + 4);
    ack->length = GetLe16(receive + 8);
    ack->received = got;
    return ZQ_OK;
  }
}

void CZqU3Device::TakeZeroLengthPacket() {
  uint8_t spill[kZeroLengthPacketUnit];
  uint32_t n = 0;
  // Whatever comes (the zero-length packet, or the rest of an acknowledge longer than
  // its read) is dropped; a board that sends none costs one short wait.
  CmdXferDirect(sizeof(spill), false, spill, &n, kAckSliceMs, true);
}

// Builds the read command (low, high, a zero word, length) in the send buffer while holding
// m_cmdLock. It tries twice on a time-out or a mismatch. Success needs status 0 and an acknowledge
// length equal to the request, after which the data is copied from behind the header.
int CZqU3Device::U3VReadMem(uint16_t* size, uint32_t low, uint32_t high, void* out, uint16_t* ackStatus) {
  if (ackStatus) *ackStatus = 0;
  if (!size || (!out && *size)) return ZQ_ERROR_PARAMETER;
  const uint16_t want = *size;
  if (want > kReadMemMax) return ZQ_ERROR_PACKET_SIZE;
  // Reads of the log buffer window with high word 0 run quiet: their failures and retries are not
  // logged.
  const bool quiet = high == 0 && low == kMemLogBuffer;
  const uint64_t address = static_cast<uint64_t>(high) << 32 | low;
  int ret = ZQ_ERROR_TIME_OUT;
  uint16_t status = 0;
  {
    std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
    const uint16_t id = m_uRequestId;
    uint8_t* b = m_sendBuffer.get();
    WriteHeader(b, kCmdReadMem, 12, id);
    PutLe32(b + 14, low);
    PutLe32(b + 18, high);
    PutLe16(b + 22, 0);
    PutLe16(b + 24, want);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt && !quiet)
        LLOG(ZQDBG_WARN, "CZqU3Device::U3VReadMem(REG:0x%llx) will retry %d\r\n",
             static_cast<unsigned long long>(address), attempt);
      AckResult ack;
      // The receive limit is kPacketMax whatever the size requested.
      ret = Transact(26, kCmdReadMem + 1, id, m_recvBuffer.get(), kPacketMax, &ack, "CZqU3Device::U3VReadMem", quiet);
      if (ret == ZQ_ERROR_TIME_OUT || ret == ZQ_ERROR_ACK_MISMATCH) continue;
      if (ret != ZQ_OK) {
        if (!quiet) LLOG(ZQDBG_ERROR, "CZqU3Device::U3VReadMem fail,iRet=%d\r\n", ret);
        break;
      }
      status = ack.status;
      m_uLastAckStatus = status;
      if (status == 0 && ack.length == want) {
        if (want) memcpy(out, m_recvBuffer.get() + kHeader, want);
        if (attempt) ++m_uCmdResendCount;
        ret = ZQ_OK;
      } else {
        if (!quiet)
          LLOG(ZQDBG_ERROR,
               "CZqU3Device::U3VReadMem(REG:0x%llx) fail, ack u3v status code: 0x%04x, length:%d, need size:%d\r\n",
               static_cast<unsigned long long>(address), status, ack.length, want);
        // Status 0 with the wrong length becomes ZQ_ERROR.
        ret = status == 0 ? ZQ_ERROR : MapMemStatus(status);
      }
      break;
    }
    ++m_uRequestId;
  }
  *size = ret == ZQ_OK ? want : 0;
  if (ackStatus) *ackStatus = status;
  if (ret != ZQ_OK && !quiet)
    LLOG(ZQDBG_ERROR, "CZqU3Device::U3VReadMem: failed(u3v reg:0x%llx), err:%d\r\n",
         static_cast<unsigned long long>(address), ret);
  return ret;
}

// The command length counts the 8 address bytes plus the payload, which starts at b + 22. It makes
// two attempts, as U3VReadMem does, and success needs status 0.
int CZqU3Device::U3VWriteMem(uint32_t low, uint32_t high, const void* data, uint16_t size, uint16_t* ackStatus) {
  if (ackStatus) *ackStatus = 0;
  if (!data && size) return ZQ_ERROR_PARAMETER;
  if (size > kWriteMemMax) return ZQ_ERROR_PACKET_SIZE;
  const uint64_t address = static_cast<uint64_t>(high) << 32 | low;
  int ret = ZQ_ERROR_TIME_OUT;
  uint16_t status = 0;
  {
    std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
    const uint16_t id = m_uRequestId;
    uint8_t* b = m_sendBuffer.get();
    WriteHeader(b, kCmdWriteMem, static_cast<uint16_t>(size + 8), id);
    PutLe32(b + 14, low);
    PutLe32(b + 18, high);
    if (size) memcpy(b + 22, data, size);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt)
        LLOG(ZQDBG_WARN, "CZqU3Device::U3VWriteMem (REG:0x%llx) will retry %d\r\n",
             static_cast<unsigned long long>(address), attempt);
      AckResult ack;
      ret = Transact(22u + size, kCmdWriteMem + 1, id, m_recvBuffer.get(), kPacketMax, &ack,
                     "CZqU3Device::U3VWriteMem", false);
      if (ret == ZQ_ERROR_TIME_OUT || ret == ZQ_ERROR_ACK_MISMATCH) continue;
      if (ret != ZQ_OK) break;
      status = ack.status;
      m_uLastAckStatus = status;
      if (status == 0) {
        // The written count comes from bytes 2-3 of the acknowledge data, and only when at least 4
        // bytes came back. A mismatch is logged but the write still succeeds.
        const uint16_t written = ack.length >= 4 ? GetLe16(m_recvBuffer.get() + kHeader + 2) : 0;
        if (ack.length != 4 || written != size) LLOG(ZQDBG_WARN, "Write Mem length_written error\r\n");
        if (attempt) {
          ++m_uCmdResendCount;
          LLOG(ZQDBG_WARN, "CZqU3Device::U3VWriteMem (REG:0x%llx) retry %d OK\r\n",
               static_cast<unsigned long long>(address), attempt);
        }
        ret = ZQ_OK;
      } else {
        LLOG(ZQDBG_ERROR, "CZqU3Device::U3VWriteMem fail, u3v status code: 0x%04x\r\n", status);
        ret = MapMemStatus(status);
      }
      break;
    }
    ++m_uRequestId;
  }
  if (ackStatus) *ackStatus = status;
  if (ret != ZQ_OK)
    LLOG(ZQDBG_ERROR, "CZqU3Device::U3VWriteMem: failed(u3v reg:0x%llx), err:%d\r\n",
         static_cast<unsigned long long>(address), ret);
  return ret;
}

// Reads the 4-byte error register with no acknowledge status and returns its little-endian value,
// or the read's own failure.
int CZqU3Device::ReadErrorRegister() {
  uint8_t b[4] = {};
  uint16_t n = 4;
  const int ret = U3VReadMem(&n, kRegErrorCode, 0, b);
  if (ret != ZQ_OK) return ret;
  return static_cast<int>(GetLe32(b));
}

int CZqU3Device::ApplyErrorRegister(int ret, uint16_t ackStatus) {
  // Only a failed command whose status equals kStatusBoardError consults the register; any other
  // result passes through unchanged.
  if (ret == ZQ_OK || ackStatus != kStatusBoardError) return ret;
  const int code = ReadErrorRegister();
  // The board said the command failed: a register value that reads as success (1, or 8
  // "nothing done") must not turn the failure into one; it stays the status's own 0.
  if (code == ZQ_OK || code == 8) return 0;
  return code;
}

// Writes value as 4 little-endian bytes with high word 0.
int CZqU3Device::U3VWriteReg(uint32_t address, uint32_t value) {
  uint8_t b[4];
  PutLe32(b, value);
  uint16_t st = 0;
  int ret = U3VWriteMem(address, 0, b, 4, &st);
  if (ret != ZQ_OK) {
    ret = ApplyErrorRegister(ret, st);
    LLOG(ZQDBG_ERROR, "CZqU3Device::U3VWriteReg (0x%04x) fail, iRet=%d\r\n", address, ret);
  }
  return ret;
}

int CZqU3Device::U3VReadReg(uint32_t address, uint32_t* value) {
  if (!value) return ZQ_ERROR_PARAMETER;
  uint8_t b[4] = {};
  uint16_t n = 4;
  uint16_t st = 0;
  int ret = U3VReadMem(&n, address, 0, b, &st);
  if (ret == ZQ_OK) {
    *value = GetLe32(b);
    return ZQ_OK;
  }
  // A disconnected device skips the error register read.
  if (ret != ZQ_ERROR_DISCONNECTED) ret = ApplyErrorRegister(ret, st);
  LLOG(ZQDBG_ERROR, "CZqU3Device::U3VReadReg (0x%04x) fail, iRet=%d\r\n", address, ret);
  return ret;
}

// Builds the block as a little-endian 0 word followed by address/value pairs, and writes it to low
// 0, high 1. A count of 2 gives 20 bytes.
int CZqU3Device::U3VWriteMultiRegs(const uint32_t* addresses, const uint32_t* values, uint16_t count) {
  if (count && (!addresses || !values)) return ZQ_ERROR_PARAMETER;
  // count x 8 + 4 bytes must fit one write.
  if (count > (kWriteMemMax - 4) / 8) return ZQ_ERROR_PACKET_SIZE;
  std::vector<uint8_t> block(4 + 8u * count);
  PutLe32(block.data(), 0);
  for (uint16_t i = 0; i < count; ++i) {
    PutLe32(&block[4 + 8u * i], addresses[i]);
    PutLe32(&block[8 + 8u * i], values[i]);
  }
  uint16_t st = 0;
  int ret = U3VWriteMem(0, 1, block.data(), static_cast<uint16_t>(block.size()), &st);
  if (ret != ZQ_OK) {
    if (ret != ZQ_ERROR_DISCONNECTED) ret = ApplyErrorRegister(ret, st);
    LLOG(ZQDBG_ERROR, "CZqU3Device::U3VWriteMultiRegs fail, iRet=%d\r\n", ret);
  }
  return ret;
}

// Writes a block made of the word 1 followed by the addresses to low 0, high 1, then reads the
// values, 4 little-endian bytes each, from the same address. The count is capped so that both
// transfers fit.
int CZqU3Device::U3VReadMultiRegs(const uint32_t* addresses, uint32_t* values, uint16_t count) {
  if (count && (!addresses || !values)) return ZQ_ERROR_PARAMETER;
  if (count > kReadMemMax / 4 || 4u + 4u * count > kWriteMemMax) return ZQ_ERROR_PACKET_SIZE;
  std::vector<uint8_t> block(4 + 4u * count);
  PutLe32(block.data(), 1);
  for (uint16_t i = 0; i < count; ++i) PutLe32(&block[4 + 4u * i], addresses[i]);
  std::vector<uint8_t> data(4u * count);
  uint16_t st = 0;
  int ret;
  {
    // The list and its read belong together: no other command in between.
    std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
    // m_cmdLock is recursive, so the nested calls take it again without deadlock.
    ret = U3VWriteMem(0, 1, block.data(), static_cast<uint16_t>(block.size()), &st);
    if (ret == ZQ_OK) {
      uint16_t n = static_cast<uint16_t>(data.size());
      ret = U3VReadMem(&n, 0, 1, data.data(), &st);
    }
    if (ret != ZQ_OK) ret = ApplyErrorRegister(ret, st);
  }
  if (ret != ZQ_OK) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::U3VReadMultiRegs fail, iRet=%d\r\n", ret);
    return ret;
  }
  for (uint16_t i = 0; i < count; ++i) values[i] = GetLe32(&data[4u * i]);
  return ZQ_OK;
}

// Writes the header into the caller's packet, with length counting the payload only, and then
// copies the packet into the send buffer. Only a send that failed by timing out is tried again.
int CZqU3Device::SendCommand(uint16_t command, uint8_t* packet, uint16_t length, uint8_t* receive,
                             uint16_t receiveLimit, uint32_t* received) {
  if (received) *received = 0;
  if (!packet || !receive) return ZQ_ERROR_PARAMETER;
  if (length > kPacketMax - kHeader || receiveLimit > kPacketMax) return ZQ_ERROR_PACKET_SIZE;
  int ret;
  {
    std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
    // Each command carries a fresh request id and only its own acknowledge counts.
    const uint16_t id = m_uRequestId++;
    WriteHeader(packet, command, length, id);
    memcpy(m_sendBuffer.get(), packet, kHeader + length);
    const uint64_t start = platform::MonotonicMicros();
    int tries = 0;
    for (;;) {
      ++tries;
      AckResult ack;
      ret = Transact(kHeader + length, static_cast<uint16_t>(command + 1), id, receive, receiveLimit, &ack,
                     "CZqU3Device::SendCommand", false);
      const uint32_t elapsed = static_cast<uint32_t>(platform::MonotonicMicros() - start);
      if (ret == ZQ_OK) {
        // CmdID logs the m_uCmdSent counter, not the request id.
        const int sentId = static_cast<int>(m_uCmdSent.load());
        if (tries == 1)
          LLOG(ZQDBG_PROC, "Cmd is sent, Cmd:0x%04X, CmdID:0x%04X, Size:%d, Elapsed:%d\r\n", command, sentId,
               static_cast<int>(kHeader + length), static_cast<int>(elapsed));
        else
          LLOG(ZQDBG_WARN, "resend(%d) Cmd:0x%04X, CmdID:0x%04X, Size:%d, Elapsed:%d\r\n", tries - 1, command, sentId,
               static_cast<int>(kHeader + length), static_cast<int>(elapsed));
        if (received) *received = ack.received;
        if (tries > 1) ++m_uCmdResendCount;
        break;
      }
      // Only a command that never left the host is sent again: a lost acknowledge
      // must not run a port transfer twice.
      if (ack.length != 0xFFFF) break;
      LLOG(ZQDBG_ERROR, "CmdXferDirect failed :%d,GetLastError(%d)\r\n", ret, 0);
      // A failed send of any error other than a time-out is not retried.
      if (ret != ZQ_ERROR_TIME_OUT) break;
      if (platform::MonotonicMicros() - start > kResendWindowUs || tries >= kMaxTries) break;
    }
  }
  // Each call counts once, however many times it was resent.
  ++m_uCmdSent;
  if (ret == ZQ_OK)
    ++m_uCmdSucceeded;
  else
    ++m_uCmdFailed;
  return ret;
}

// Takes values before addresses. After an all-zero 8-byte block, each pair is written as a
// big-endian address followed by a big-endian value. A count of 3 gives a payload of 32 bytes.
int CZqU3Device::GvcpWriteRegs(const uint32_t* values, const uint32_t* addresses, int count) {
  // The upper bound is checked before the negative and null tests.
  if (count > u3v::kWriteRegsMax) return ZQ_ERROR_RANGE;
  if (count < 0 || (count && (!values || !addresses))) return ZQ_ERROR_PARAMETER;
  LLOG(ZQDBG_PROC, "%s, %d regs\r\n", "CZqU3Device::GvcpWriteRegs", count);
  std::vector<uint8_t> packet(kHeader + 8 + 8u * static_cast<uint32_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    LLOG(ZQDBG_PROC, "%s, regs[%d], addr:0x%08X, data:0x%08X\r\n", "CZqU3Device::GvcpWriteRegs", i, addresses[i],
         values[i]);
    PutBe32(&packet[kHeader + 8 + 8u * i], addresses[i]);
    PutBe32(&packet[kHeader + 12 + 8u * i], values[i]);
  }
  uint8_t ack[128];
  // The length counts the 8-byte block and every pair.
  int ret = SendCommand(kCmdWriteRegs, packet.data(), static_cast<uint16_t>(8 + 8 * count), ack, sizeof(ack));
  if (ret != ZQ_OK) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GvcpWriteRegs: SendCommand failed, error:%d\r\n", ret);
    return ret;
  }
  // SendCommand succeeds only after Transact has checked the header, so offset 4 holds a real
  // status.
  const uint16_t status = GetLe16(ack + 4);
  if (status != 0) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GvcpWriteRegs: GVCP ACK status code: 0x%04X\r\n", status);
    return MapGvcpStatus(status);
  }
  return ZQ_OK;
}

// The 8-byte block holds the port in byte 0, the write length in bytes 4-5 and the read length in
// bytes 6-7, both big-endian, followed by the data.
int CZqU3Device::GvcpIoRw(uint8_t port, const void* writeData, uint16_t writeLength, void* readData,
                          uint16_t readLength) {
  // Either way the data and the 8-byte block must fit one packet with the header.
  if (writeLength > kWriteMemMax || readLength > kPortReadMax) return ZQ_ERROR_PARAMETER;
  if ((writeLength && !writeData) || (readLength && !readData)) return ZQ_ERROR_PARAMETER;
  std::vector<uint8_t> packet(kHeader + 8 + writeLength, 0);
  packet[kHeader] = port;
  PutBe16(&packet[kHeader + 4], writeLength);
  PutBe16(&packet[kHeader + 6], readLength);
  if (writeLength) memcpy(&packet[kHeader + 8], writeData, writeLength);
  std::vector<uint8_t> ack(kPacketMax);
  uint32_t received = 0;
  int ret = SendCommand(kCmdPortIo, packet.data(), static_cast<uint16_t>(writeLength + 8), ack.data(), kPacketMax,
                        &received);
  if (ret != ZQ_OK) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GvcpIoRw: SendCommand failed, error:%d\r\n", ret);
    return ret;
  }
  const uint16_t status = GetLe16(&ack[4]);
  if (status != 0) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GvcpIoRw: GVCP ACK status code: 0x%04X, port: %d\r\n", status, port);
    return MapGvcpStatus(status);
  }
  // The acknowledge length counts the 8-byte block plus the data: a read length of 16 needs 24.
  const uint16_t ackLength = GetLe16(&ack[8]);
  if (ackLength < 8) return ZQ_ERROR_SHORT_TRANSFER;
  const uint32_t dataLength = ackLength - 8u;
  if (dataLength > readLength) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GvcpIoRw: GVCP ACK Data length is large, need:%d, returned:%d, port: %d\r\n",
         readLength, static_cast<int>(dataLength), port);
    return 0;
  }
  if (dataLength < readLength) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GvcpIoRw: GVCP ACK Data length is short, need:%d, returned:%d, port: %d\r\n",
         readLength, static_cast<int>(dataLength), port);
    return ZQ_ERROR_SHORT_TRANSFER;
  }
  // The data starts at offset 22 of the acknowledge.
  if (dataLength) memcpy(readData, &ack[22], dataLength);
  return ZQ_OK;
}
