// CZqU3Device: construction, opening and closing, disconnection, status text,
// statistics, vendor requests and the device-side log.
#include "driver/link/zq_u3_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "driver/link/frame_buffer.h"
#include "driver/link/u3v_protocol.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/crash.h"

// Expands to ZQ_LOG under the link category with m_szLogName as the tag, so it can be used only
// inside CZqU3Device members.
#define LLOG(level, ...) ZQ_LOG(ZQDBG_LINK, level, m_szLogName, __VA_ARGS__)

namespace {

using platform::GetLe16;
using platform::GetLe32;
using u3v::kKernelMsgSize;
using u3v::kMemDeviceMasks;
using u3v::kMemKernelMsg;
using u3v::kMemLogBuffer;
using u3v::kRegKernelMsgFinish;
using u3v::kRegKernelMsgStart;
using u3v::kRegLinkSpeed;
using u3v::kRegTime;

// Wall-clock seconds; the open and disconnect stamps hold these and the status text turns them
// into local time.
int64_t NowSeconds() { return static_cast<int64_t>(time(nullptr)); }

// Truncates to size-1 characters and always terminates; a null source gives an empty string, and a
// null or zero-size destination is left untouched.
void CopyText(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return;
  snprintf(dst, size, "%s", src ? src : "");
}

}  // namespace

// A null record leaves m_record value-initialized, so its interface number is 0 and Open still
// accepts it.
CZqU3Device::CZqU3Device(const EnumDeviceRecord* rec, const char* path) {
  if (rec) memcpy(&m_record, rec, sizeof(m_record));
  if (path) {
    CopyText(m_szDevPath, sizeof(m_szDevPath), path);
    CopyText(m_szDevPath2, sizeof(m_szDevPath2), path);
  }
  LLOG(ZQDBG_PROC, "CZqU3Device::CZqU3Device\r\n");
  // Both command buffers are allocated once here, zero-filled, and kept for the object's life.
  m_sendBuffer.reset(new uint8_t[kBufferSize]());
  m_recvBuffer.reset(new uint8_t[kBufferSize]());
  // The default sleep really blocks; tests swap it through SetSleepFunction to make open retries
  // instant.
  m_sleep = [](uint32_t ms) { platform::SleepMs(ms); };
}

// The grab thread and the log thread both use the board, so both are stopped before the handle is
// dropped; the locks are then taken in the header's order, command before transfer, so no exchange
// is still running.
CZqU3Device::~CZqU3Device() {
  LLOG(ZQDBG_PROC, "CZqU3Device::~CZqU3Device\r\n");
  GrabShutdown(true);
  StopDeviceLog();
  std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
  std::lock_guard<std::mutex> xfer(m_xferLock);
  m_device.reset();
}

bool CZqU3Device::IsOpen() const {
  std::lock_guard<std::mutex> xfer(m_xferLock);
  return m_device != nullptr;
}

// Only the pointer swap runs under the transfer lock; the platform open itself runs unlocked.
int CZqU3Device::OpenDevice(const char* path) {
  usb::OpenResult result = usb::OpenResult::kNotFound;
  std::unique_ptr<usb::Device> dev = usb::Open(path ? path : "", &result);
  if (dev) {
    std::lock_guard<std::mutex> xfer(m_xferLock);
    m_device = std::move(dev);
    return ZQ_OK;
  }
  LLOG(ZQDBG_ERROR, "CreateFile failed,LastError:%d\r\n", static_cast<int>(result));
  // A busy board maps to "already opened", and a general failure maps to plain ZQ_ERROR, the only
  // code OpenOnce retries; every other outcome is final.
  switch (result) {
    case usb::OpenResult::kBusy: return ZQ_ERROR_DEVICE_IS_OPENED;
    case usb::OpenResult::kGeneralFailure: return ZQ_ERROR;  // retried by the caller
    default: return ZQ_ERROR_OPEN_FAILED;
  }
}

int CZqU3Device::Open(const char* logName, int, int) {
  // The retry counter is cleared here so each public Open gets the full set of retries.
  m_uOpenRetry = 0;
  return OpenOnce(logName);
}

int CZqU3Device::OpenOnce(const char* logName) {
  LLOG(ZQDBG_PROC, "CZqU3Device::Open\r\n");
  CopyText(m_szLogName, sizeof(m_szLogName), logName);
  // The log name is stored before this check, so even a rejected second Open renames the log tag.
  if (IsOpen()) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::Open: ZQ_ERROR_DEVICE_IS_OPENED\r\n");
    return ZQ_ERROR_DEVICE_IS_OPENED;
  }
  // Only interfaces 0 and 1 have command pipes.
  if (m_record.iInterface != 0 && m_record.iInterface != 1) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::Open: no endpoints for interface %d\r\n", m_record.iInterface);
    return ZQ_ERROR_OPEN_FAILED;
  }
  LLOG(ZQDBG_PROC, "CreateFile\r\n");
  int ret = OpenDevice(m_szDevPath);
  // At most six attempts in all, with 500 ms of sleep; a last ZQ_ERROR becomes
  // ZQ_ERROR_OPEN_FAILED so callers never see the retryable code.
  if (ret == ZQ_ERROR) {
    // The board did not answer: retry up to five times, 100 ms apart.
    while (ret == ZQ_ERROR && m_uOpenRetry < 5) {
      Sleep(100);
      ++m_uOpenRetry;
      ret = OpenDevice(m_szDevPath);
    }
    if (ret == ZQ_ERROR) ret = ZQ_ERROR_OPEN_FAILED;
  }
  if (ret != ZQ_OK) return ret;

  m_uOpenRetry = 0;
  m_bConnected = true;
  m_tOpenTime = NowSeconds();
  // The endpoints depend on the interface number, which was limited to 0 or 1 above, and must be
  // set before the first register read below.
  m_epCmdOut = u3v::CommandOutEndpoint(m_record.iInterface);
  m_epCmdIn = u3v::CommandInEndpoint(m_record.iInterface);
  m_epStreamIn = u3v::StreamInEndpoint(m_record.iInterface);

  // The result is ignored; a failed speed read leaves the text empty and does not fail the open.
  ReadLinkSpeed();
  // The connect request goes first; if it fails, Open returns its code with the handle still held.
  ret = SetupVendorCmdRead(0, u3v::kVendorConnect, 0, nullptr);
  if (ret != ZQ_OK) return ret;
  SetDevCurTime();

  if (DbgRemoteEnabled()) {
    uint32_t masks[ZQDBG_CATEGORY_COUNT];
    DbgGetDeviceMasks(masks);
    uint8_t bytes[4 * ZQDBG_CATEGORY_COUNT];
    for (int i = 0; i < ZQDBG_CATEGORY_COUNT; ++i)
      for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(masks[i] >> (8 * k));
    // If the masks cannot be written, the board is sent a disconnect and the handle is dropped
    // under both locks, so IsOpen is false afterwards.
    if (U3VWriteMem(kMemDeviceMasks, 0, bytes, sizeof(bytes)) != ZQ_OK) {
      SetupVendorCmdRead(0, u3v::kVendorDisconnect, 0, nullptr);
      std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
      std::lock_guard<std::mutex> xfer(m_xferLock);
      m_device.reset();
      return 0;
    }
    // The log thread is started only once; the stop flag and event are reset first so a thread
    // left from an earlier stop does not quit at once.
    if (!m_logThread.joinable()) {
      m_iLogStop = 0;
      m_logStopEvent.Reset();
      m_logThread = std::thread(&CZqU3Device::DeviceLogProc, this);
    }
  }
  return ZQ_OK;
}

// A path that contains "PID_" must have "DB30" right after it, while a path without "PID_" is not
// checked; unlike Open, no endpoints, open time or connect request are set up.
int CZqU3Device::OpenSimple(const char* path) {
  if (IsOpen()) return ZQ_ERROR_DEVICE_IS_OPENED;
  if (path) {
    const char* pid = strstr(path, "PID_");
    if (pid && strncmp(pid + 4, "DB30", 4) != 0) return ZQ_ERROR_OPEN_FAILED;
  }
  const int ret = OpenDevice(path);
  if (ret != ZQ_OK) return ZQ_ERROR_OPEN_FAILED;
  m_bConnected = true;
  return ZQ_OK;
}

int CZqU3Device::Close() {
  LLOG(ZQDBG_INFO, "CZqU3Device::Close\r\n");
  GrabShutdown(false);
  int ret = 0;
  // The kernel message dump is attempted only when remote debugging is on; any failure in it is
  // logged and Close still goes on to disconnect.
  if (DbgRemoteEnabled() && IsOpen()) {
    ret = U3VWriteReg(kRegKernelMsgStart, 2000);
    if (ret == ZQ_OK) {
      std::vector<uint8_t> log(kKernelMsgSize);
      uint32_t done = 0;
      while (done < kKernelMsgSize) {
        const uint32_t left = kKernelMsgSize - done;
        // While more than kReadMemMax bytes remain, 768 are asked for; after that, the rest. done
        // then advances by n as U3VReadMem left it.
        uint16_t n = static_cast<uint16_t>(left > kReadMemMax ? 768 : left);
        const int r = U3VReadMem(&n, kMemKernelMsg + done, 0, log.data() + done);
        if (r != ZQ_OK) {
          ZQ_LOG(ZQDBG_REMOTE, ZQDBG_ERROR, m_szLogName, "ReadMem U3VR_DBG_KERNEL_MSG_START failed ret:%d\n", r);
          break;
        }
        done += n;
      }
      // The finish register is written even after a failed read, so the board leaves its dump
      // state.
      const int f = U3VWriteReg(kRegKernelMsgFinish, 0);
      if (f != ZQ_OK) LLOG(ZQDBG_ERROR, "U3VWriteMem U3VR_DBG_KERNEL_MSG_FINISH failed ret:%d\n", f);
      // A link planted at the name is not followed.
      const int fd = open("./dmesg.log", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr) {
        // Only the bytes actually read are written, so a dump that broke off early yields a
        // shorter file.
        fwrite(log.data(), 1, done, file);
        fclose(file);
      } else if (fd >= 0) {
        close(fd);
      }
    }
  }
  // With the board open, Close reports ZQ_OK whatever the dump returned; only a closed board
  // passes the dump's code back.
  if (IsOpen()) {
    SetupVendorCmdRead(0, u3v::kVendorDisconnect, 0, nullptr);
    std::lock_guard<std::recursive_mutex> cmd(m_cmdLock);
    std::lock_guard<std::mutex> xfer(m_xferLock);
    m_device.reset();
    return ZQ_OK;
  }
  return ret;
}

// m_iLogStop is 0 while running, 1 when stop is asked and 2 once the thread has ended; the event
// wakes the thread from its 100 ms wait, so the join does not wait a full period.
int CZqU3Device::StopDeviceLog() {
  if (m_logThread.joinable()) {
    m_iLogStop = 1;
    m_logStopEvent.Set();
    m_logThread.join();
  }
  return ZQ_OK;
}

void CZqU3Device::DeviceLogProc() {
  const platform::CrashAltStack altStack;  // a stack overflow here still gets its report
  // One byte more than a read so the text is always terminated.
  char text[1025];
  while (m_iLogStop.load() == 0) {
    uint16_t n = 1024;
    // Up to 1024 bytes are read from the board's log buffer; an empty first byte means nothing new
    // and is not logged.
    if (U3VReadMem(&n, kMemLogBuffer, 0, text) == ZQ_OK) {
      text[n] = '\0';
      if (text[0]) ZQ_LOG(ZQDBG_REMOTE, ZQDBG_INFO, m_szLogName, "%s", text);
    }
    // Pause between reads; a stop request ends the wait at once.
    m_logStopEvent.Wait(100);
  }
  m_iLogStop = 2;
  LLOG(ZQDBG_INFO, "DeviceLogProc Exit!\r\n");
}

// A command-pipe loss stamps its own time and counts toward DisconnectCount; any other loss stamps
// m_tDisconnectTime, the time the status text shows.
void CZqU3Device::MarkDisconnected(bool commandPipes) {
  m_bConnected = false;
  if (commandPipes) {
    m_tCmdDisconnectTime = NowSeconds();
    ++m_uDisconnectCount;
  } else {
    m_tDisconnectTime = NowSeconds();
  }
}

int CZqU3Device::GetDeviceName(char name[260]) {
  if (!name) return ZQ_ERROR_PARAMETER;
  std::string n;
  {
    std::lock_guard<std::mutex> xfer(m_xferLock);
    if (!m_device) return ZQ_ERROR_DEVICE_NOT_OPEN;
    if (!m_bConnected) return ZQ_ERROR_DISCONNECTED;
    n = m_device->DeviceName();
  }
  CopyText(name, 260, n.c_str());
  ZQ_LOG(ZQDBG_MCU, ZQDBG_INFO, m_szLogName, "Device Name:%s\r\n", name);
  return ZQ_OK;
}

int CZqU3Device::ReadLinkSpeed() {
  uint32_t value = 0;
  // The board's own register is preferred: 5 and 6 are the USB 3 values and any other value reads
  // as "USB2.0". The host-reported speed is used only when the register read fails.
  if (U3VReadReg(kRegLinkSpeed, &value) == ZQ_OK) {
    CopyText(m_szLinkSpeed, sizeof(m_szLinkSpeed), value == 5 ? "USB3.0" : value == 6 ? "USB3.1" : "USB2.0");
    m_bUsb3 = value == 5 || value == 6;
    LLOG(ZQDBG_INFO, "Open Device, link status:%s\r\n", m_szLinkSpeed);
    return ZQ_OK;
  }
  int speed;
  {
    std::lock_guard<std::mutex> xfer(m_xferLock);
    if (!m_device) return ZQ_ERROR_DEVICE_NOT_OPEN;
    if (!m_bConnected) return ZQ_ERROR_DISCONNECTED;
    speed = m_device->Speed();
  }
  // A speed of 0 from the host means unknown and yields ZQ_ERROR_DRIVER with the text unchanged.
  if (speed == 0) return ZQ_ERROR_DRIVER;
  m_bUsb3 = speed == usb::kSpeedSuper;
  CopyText(m_szLinkSpeed, sizeof(m_szLinkSpeed), speed == usb::kSpeedSuper ? "USB3.0" : "USB2.0");
  LLOG(ZQDBG_INFO, "Open Device OK, link status:%s\r\n", m_szLinkSpeed);
  return ZQ_OK;
}

// Each field is masked to its width and the year is dropped. For 14:05:30 on 9 March (tm_mon 2)
// the word is 30 | 5<<8 | 14<<16 | 9<<21 | 3<<26 = 0x0D2E051E.
uint32_t CZqU3Device::DeviceTimeWord(const struct tm& t) {
  return static_cast<uint32_t>(t.tm_sec & 0xFF) | static_cast<uint32_t>(t.tm_min & 0xFF) << 8 |
         static_cast<uint32_t>(t.tm_hour & 0x1F) << 16 | static_cast<uint32_t>(t.tm_mday & 0x1F) << 21 |
         static_cast<uint32_t>((t.tm_mon + 1) & 0xF) << 26;
}

int CZqU3Device::SetDevCurTime() {
  const time_t now = time(nullptr);
  struct tm t {};
  // localtime_r keeps the conversion off the shared static tm that localtime uses.
  localtime_r(&now, &t);
  const int ret = U3VWriteReg(kRegTime, DeviceTimeWord(t));
  if (ret != ZQ_OK) LLOG(ZQDBG_ERROR, "CZqU3Device::SetDevCurTime: failed, err:%d\r\n", ret);
  return ret;
}

int CZqU3Device::GetFrameStatistics(LinkStatistics* out) {
  // With no ring yet (before the first GrabOpen), this returns ZQ_ERROR_NO_LINK even for a null
  // out.
  if (!GrabFrameBuffer()) return ZQ_ERROR_NO_LINK;
  if (!out) return ZQ_ERROR_PARAMETER;
  *out = GrabStatistics();  // the grab thread updates the counters under the grab lock
  return ZQ_OK;
}

// The text is built in m_szStatus and returned as a pointer into it, so the next call overwrites
// what an earlier caller holds.
const char* CZqU3Device::GetUsbStatusInfo() {
  char* s = m_szStatus;
  const size_t size = sizeof(m_szStatus);
  size_t n = 0;
  auto add = [&](const char* fmt, auto... args) {
    if (n < size) {
      const int w = snprintf(s + n, size - n, fmt, args...);
      if (w > 0) n += static_cast<size_t>(w);
      // snprintf returns the length it wanted, so on truncation n is held at the last byte; later
      // lines then write only a terminator.
      if (n >= size) n = size - 1;
    }
  };
  auto when = [](int64_t t, char* buf, size_t len) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    strftime(buf, len, "%Y/%m/%d %X %A", &tmv);
  };
  s[0] = '\0';
  char buf[128];
  add("%s", "USB Status Info:\r\n");
  const bool connected = m_bConnected.load();
  add("-Link Status:%s\r\n", connected ? "Connected" : "Disconnected");
  when(m_tOpenTime, buf, sizeof(buf));
  add("-Connected Time:%s\r\n", buf);
  // The disconnect time is shown only while the link is down.
  if (!connected) {
    when(m_tDisconnectTime, buf, sizeof(buf));
    add("-Disconnected Time:%s\r\n", buf);
  }
  add("-USB Link Speed:%s\r\n", m_szLinkSpeed);
  add("-Bus Reset Count:%d\r\n", static_cast<int>(m_uBusResetCount.load()));
  add("-Pipe Reset Count:%d\r\n", static_cast<int>(m_uPipeResetCount.load()));
  add("-Cmd Fail Count:%d\r\n", static_cast<int>(m_uCmdFailCount.load()));
  add("-Cmd Resend Count:%d\r\n", static_cast<int>(m_uCmdResendCount.load()));
  LinkStatistics st{};
  if (GetFrameStatistics(&st) == ZQ_OK)
    add("Grab status:%s, FrameRate:%5.3f, FrameCount:%d, FrameDrop:%d, FrameErr:%d, GrabTimeoutCount:%d\r\n",
        st.grabRunning ? "enable" : "disable", static_cast<double>(st.frameRate), static_cast<int>(st.framesCommitted),
        static_cast<int>(st.framesLost), static_cast<int>(st.frameErrors), static_cast<int>(st.readTimeouts));
  uint8_t state[20] = {};
  const int ret = GetCmdPipeState(state);
  // On a failed pipe-state read, the text built so far is returned without the pipe lines.
  if (ret != ZQ_OK) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::GetCmdPipeState: failed, err=%d\r\n", ret);
    return s;
  }
  // Words 1 to 4 are little-endian at byte offsets 4, 8, 12 and 16; the state code is only the
  // first byte of word 0.
  auto word = [&](int i) { return static_cast<int>(GetLe32(state + 4 * i)); };
  const int st0 = state[0];
  if (st0 == u3v::kPipeStateReceiving)
    add("%s", "bulk cmd state = BULK_CMD_STATE_RCV\r\n");
  else if (st0 == u3v::kPipeStateResponding)
    add("%s", "bulk cmd state = BULK_CMD_STATE_RSP\r\n");
  else
    add("bulk cmd state = %d\r\n", st0);
  add("uBulkCmdActiveCnt:%d, uIPCUActiveCnt0:%d, uIPCUActiveCnt1:%d, uIPCUActiveCnt2:%d\r\n", word(1), word(2),
      word(3), word(4));
  return s;
}

// ---------------------------------------------------------------------------------
// Vendor requests on endpoint 0

int CZqU3Device::SetupVendorCmdXfer(uint8_t request, uint16_t value, void* data, int length) {
  LLOG(ZQDBG_INFO, "CZqU3Device::SetupVendorCmdXfer, req Code:0x%02X\r\n", request);
  // The length must fit both the 16-bit transfer field and u3v::kVendorTransferMax; a negative
  // length is rejected rather than cast.
  if (length < 0 || length > u3v::kVendorTransferMax) return ZQ_ERROR_PARAMETER;
  std::vector<uint8_t> buffer(static_cast<size_t>(length));
  uint32_t got = 0;
  usb::Error e;
  {
    std::lock_guard<std::mutex> xfer(m_xferLock);
    if (!m_device) return ZQ_ERROR_DEVICE_NOT_OPEN;
    if (!m_bConnected) return ZQ_ERROR_DISCONNECTED;
    // The data goes into a local buffer and is copied to the caller only after the whole length
    // has arrived, so a short or failed transfer leaves data untouched.
    e = m_device->ControlTransfer(u3v::kVendorRequestType, request, value, 0, buffer.data(), static_cast<uint16_t>(length), 2000, &got);
  }
  if (e == usb::Error::kDisconnected) {
    LLOG(ZQDBG_ERROR, "CZqU3Device::SetupVendorCmdXfer(uReqCode:0x%02x) Device is disconnected, LastError=%d\r\n",
         request, static_cast<int>(e));
    // A vendor-request loss counts as a stream-side disconnect (false), not a command-pipe one.
    MarkDisconnected(false);
    return ZQ_ERROR_DISCONNECTED;
  }
  if (e == usb::Error::kTimeout) {
    // A time-out is a time-out, as for commands: callers retry or report it as such.
    LLOG(ZQDBG_ERROR, "%s (uReqCode:0x%02x) wait timeout, LastError:%d, usbStatus:0x%x\r\n",
         "CZqU3Device::SetupVendorCmdXfer", request, static_cast<int>(e), 0);
    return ZQ_ERROR_TIME_OUT;
  }
  if (e != usb::Error::kOk) {
    LLOG(ZQDBG_ERROR, "%s, DeviceIoControl(uReqCode:0x%02x) fail, LastError:%d\r\n", "CZqU3Device::SetupVendorCmdXfer",
         request, static_cast<int>(e));
    return ZQ_ERROR_DRIVER;
  }
  // A short transfer is an error of its own, apart from driver failures.
  if (got != static_cast<uint32_t>(length)) return ZQ_ERROR_SHORT_TRANSFER;
  if (data && length) memcpy(data, buffer.data(), static_cast<size_t>(length));
  return ZQ_OK;
}

int CZqU3Device::SetupVendorCmdRead(int length, uint8_t request, uint16_t value, void* out) {
  if (length < 0) return ZQ_ERROR_PARAMETER;
  constexpr int kHead = static_cast<int>(u3v::kVendorReplyHead);
  // The reply is a kVendorReplyHead header followed by the payload: a little-endian 32-bit result
  // at offset 0 and the echoed request code at offset 4.
  std::vector<uint8_t> buffer(static_cast<size_t>(length) + kHead, 0);
  const int ret = SetupVendorCmdXfer(request, value, buffer.data(), length + kHead);
  if (ret != ZQ_OK) return ret;
  const int32_t result = static_cast<int32_t>(GetLe32(buffer.data()));
  const uint16_t echo = GetLe16(buffer.data() + 4);
  // A mismatch is only logged; the payload is still copied and the board's result word is returned
  // as it stands, not mapped to a ZQ code.
  if (echo != request || result != 1)
    LLOG(ZQDBG_ERROR, "%s (0x%02X) failed, CmdID:0x%04X, Res:%d\r\n", "CZqU3Device::SetupVendorCmdRead", request, echo,
         result);
  if (out && length) memcpy(out, buffer.data() + kHead, static_cast<size_t>(length));
  return result;
}

int CZqU3Device::GetCmdPipeState(uint8_t state[20]) {
  // Reads the 20-byte pipe-state block with value 1; GetUsbStatusInfo decodes it.
  const int ret = SetupVendorCmdRead(20, u3v::kVendorPipeState, 1, state);
  if (ret != ZQ_OK) LLOG(ZQDBG_ERROR, "CZqU3Device::GetCmdPipeState: failed, err=%d\r\n", ret);
  return ret;
}
