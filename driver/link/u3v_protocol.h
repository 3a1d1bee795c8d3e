// The wire between the plug-in and the board, in one place: the command channel's
// packet layout and limits, the stream blocks' magics and sizes, the stream interface
// and the board's register and memory map, the endpoint-0 vendor requests and the
// endpoints. Every host file takes its addresses and sizes from here; the simulated
// board keeps its own copy, so a mistake here cannot cancel out against it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace u3v {

// --- command channel: a "U3VC" command packet, answered by an acknowledge packet ---
//   offset 0  u32 magic         offset 6  u16 command (acknowledge: command + 1)
//   offset 4  u16 flags (command) / status (acknowledge)
//   offset 8  u16 length of the data behind the 14-byte header
//   offset 10 u16 request id    offset 12 u16 interface number (command only)
constexpr uint32_t kCommandMagic = 0x43563355;  // "U3VC"
constexpr uint16_t kFlagAckRequested = 0x4000;
constexpr uint32_t kCommandHeaderSize = 14;
constexpr uint32_t kPacketMax = 0x4000;  // one command or acknowledge packet
constexpr uint32_t kCommandBufferSize = 0xFC00;

constexpr uint16_t kCmdReadMem = 0x0800;   // u64 address, u16 0, u16 length
constexpr uint16_t kCmdWriteMem = 0x0802;  // u64 address, data
constexpr uint16_t kCmdWriteRegs = 0x0082;  // 8-byte block, (address, value) pairs big-endian
constexpr uint16_t kCmdPortIo = 0x0240;    // u8 port, 3 zero, u16 BE write length, u16 BE read length, data

constexpr uint16_t kReadMemMax = 16370;   // bytes of one READMEM (acknowledge fits a packet)
constexpr uint16_t kWriteMemMax = 16362;  // bytes of one WRITEMEM (command fits a packet)
constexpr int kWriteRegsMax = 128;        // pairs of one register-pair write
constexpr uint16_t kStatusBoardError = 0x8FFF;  // the board error register holds the reason

inline void PutCommandHeader(uint8_t* b, uint16_t command, uint16_t length, uint16_t requestId, int8_t interface) {
  platform::PutLe32(b, kCommandMagic);
  platform::PutLe16(b + 4, kFlagAckRequested);
  platform::PutLe16(b + 6, command);
  platform::PutLe16(b + 8, length);
  platform::PutLe16(b + 10, requestId);
  platform::PutLe16(b + 12, static_cast<uint16_t>(static_cast<int16_t>(interface)));
}

struct AckHeader {
  uint32_t magic = 0;
  uint16_t status = 0;
  uint16_t code = 0;
  uint16_t length = 0;
  uint16_t requestId = 0;
};
// The header of an acknowledge of at least kCommandHeaderSize bytes.
inline AckHeader GetAckHeader(const uint8_t* p) {
  AckHeader h;
  h.magic = platform::GetLe32(p);
  h.status = platform::GetLe16(p + 4);
  h.code = platform::GetLe16(p + 6);
  h.length = platform::GetLe16(p + 8);
  h.requestId = platform::GetLe16(p + 10);
  return h;
}

// --- stream blocks ---
constexpr uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
constexpr uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
constexpr uint32_t kLeaderSize = 52;
constexpr uint32_t kTrailerSize = 32;
constexpr uint32_t kTrailerExtSize = 96;
constexpr uint32_t kPayloadTransferSize = 0x100000;
constexpr uint32_t kTestWindowEndMarker = 0xFF00FF00;
constexpr uint32_t kFrameInfoSize = 256;  // the board's block behind every frame's image

// --- stream interface and acquisition registers ---
constexpr uint32_t kRegSiControl = 0x03000004;        // 1: stream interface enabled
constexpr uint32_t kRegSiRequiredLeader = 0x03000010;
constexpr uint32_t kRegSiRequiredTrailer = 0x03000014;
constexpr uint32_t kRegSiMaxLeader = 0x03000018;
constexpr uint32_t kRegSiPayloadSize = 0x0300001C;
constexpr uint32_t kRegSiPayloadCount = 0x03000020;
constexpr uint32_t kRegSiFinal1 = 0x03000024;
constexpr uint32_t kRegSiFinal2 = 0x03000028;
constexpr uint32_t kRegSiMaxTrailer = 0x0300002C;
constexpr uint32_t kRegAcquisitionStart = 0x01000014;
constexpr uint32_t kRegGrabHold = 0x01000580;
constexpr uint32_t kRegGrabRestart = 0x01000588;
constexpr uint32_t kRegGrabRestartSkip = 0x0100058C;

// --- board registers and memory of the link ---
constexpr uint32_t kRegLinkSpeed = 0x01000700;  // 5 USB 3.0, 6 USB 3.1
constexpr uint32_t kRegErrorCode = 0x01001004;
constexpr uint32_t kRegTime = 0x01001030;
constexpr uint32_t kMemLogBuffer = 0x0F004000;   // the board's own log text
constexpr uint32_t kMemDeviceMasks = 0x0F004404;  // 32 device-side log masks
constexpr uint32_t kMemKernelMsg = 0x0F004504;    // kernel messages (U3VR_DBG_KERNEL_MSG_START)
constexpr uint32_t kKernelMsgSize = 512000;
constexpr uint32_t kRegKernelMsgStart = 0x0F081508;
constexpr uint32_t kRegKernelMsgFinish = 0x0F08150C;
constexpr uint32_t kMultiRegWindowHigh = 1;  // 0x1_00000000: register lists

// --- bus windows (the high address word describes the transfer) ---
constexpr uint32_t kI2cConfigWindow = 0x01001150;
constexpr uint32_t kSpiConfigWindow = 0x01001170;  // U3VR_SPI_CONFIG_START
constexpr uint32_t kI2cSingleWindow = 0x010F0000;  // + 16-bit register
constexpr uint32_t kI2cBatchWindow = 0x01100000;
constexpr uint32_t kSpiWindow = 0x016F0000;  // + 16-bit register
constexpr uint32_t kI2cBatchMarker = 0x200;  // descriptor bits 8-9 = 2

// --- firmware store (chip 0) and flash chip (chip 1) ---
constexpr uint32_t kFirmwareStore = 0x80000000;
constexpr uint32_t kRegFwLength = 0x84000000;
constexpr uint32_t kRegFwCrc = 0x84000004;
constexpr uint32_t kRegFwCommit = 0x84000008;
constexpr uint32_t kRegFwProgress = 0x8400000C;
constexpr uint32_t kFlashContents = 0x01510000;
constexpr uint32_t kRegFlashStart = 0x01500030;
constexpr uint32_t kRegFlashStatus = 0x01500034;
constexpr uint32_t kRegFlashLock = 0x01500038;
constexpr uint32_t kRegFlashErase = 0x0150003C;  // CMD_ROM_ERASE
constexpr uint32_t kRegFlashEnd = 0x01500040;
constexpr uint32_t kRegFlashInfo = 0x01500044;

// --- endpoint-0 vendor requests: reply u32 result (1 = done), u16 request echo, u16, data ---
constexpr uint8_t kVendorRequestType = 0xC0;  // device to host, vendor, device
constexpr uint8_t kVendorPipeState = 8;       // value 1; 20 bytes: state, four activity counters
constexpr uint8_t kVendorConnect = 10;
constexpr uint8_t kVendorDisconnect = 11;
constexpr uint32_t kVendorReplyHead = 8;
constexpr int kVendorTransferMax = 512;  // head included
constexpr uint32_t kPipeStateReceiving = 1;  // BULK_CMD_STATE_RCV
constexpr uint32_t kPipeStateResponding = 3;  // BULK_CMD_STATE_RSP

// --- endpoints by interface number (0 or 1) ---
constexpr uint8_t CommandOutEndpoint(int interface) { return interface == 0 ? 0x02 : 0x04; }
constexpr uint8_t CommandInEndpoint(int interface) { return interface == 0 ? 0x82 : 0x84; }
constexpr uint8_t StreamInEndpoint(int interface) { return interface == 0 ? 0x81 : 0x83; }

}  // namespace u3v
