// Command acknowledges from a scripted board: the link runs its memory, register, port
// and bus commands against the simulated board while the input rewrites, cuts, empties
// or extends each acknowledge. A call that reports success has returned exactly the
// data its acknowledge carried; a call that fails leaves no stale bytes behind.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/link/enum_device.h"
#include "driver/link/zq_u3_device.h"
#include "fuzz/fuzz_input.h"
#include "platform/byte_order.h"
#include "sim/board.h"
#include "usb/sim_boards.h"

namespace {

constexpr uint8_t kSentinel = 0xC3;
constexpr size_t kHeader = 14;

struct Rig {
  std::shared_ptr<sim::Board> board;
  std::unique_ptr<CZqU3Device> link;
};

Rig& TheRig() {
  static Rig rig = [] {
    Rig r;
    setenv("TESTRIG_SIM", "1", 1);
    usb::ResetSimBoardsForTests();
    r.board = usb::SimBoard(1);
    EnumDeviceRecord rec{};
    const std::string path = usb::SimBoardPath(1);
    snprintf(rec.szDevPath, sizeof(rec.szDevPath), "%s", path.c_str());
    snprintf(rec.szDevName, sizeof(rec.szDevName), "FX3#SIM010");
    r.link = std::make_unique<CZqU3Device>(&rec, path.c_str());
    r.link->SetSleepFunction([](uint32_t) {});
    if (!r.board || r.link->Open("FX3#SIM010", 0, 0) != ZQ_OK) std::abort();
    r.link->StopDeviceLog();  // no commands from another thread
    r.link->SetLinkEnabled(true);
    r.link->SetCommandTimeoutMs(5);  // a dropped or mismatched acknowledge costs little
    return r;
  }();
  return rig;
}

// Rewrites one acknowledge as the script says; remembers what was sent.
void Script(fuzz::Input& in, std::vector<uint8_t>* ack, std::vector<uint8_t>* sent) {
  switch (in.Byte() % 8) {
    case 0: case 1: case 2:
      break;  // as the board made it
    case 3:
      ack->resize(std::min<size_t>(ack->size(), in.Range(0, 40)));  // cut
      break;
    case 4: {  // one header field
      const size_t at = 4 + 2 * (in.Byte() % 5);
      if (ack->size() >= at + 2) platform::PutLe16(ack->data() + at, in.U16());
      break;
    }
    case 5: {  // fewer or more data bytes, length field to match or not
      const size_t n = in.Range(0, 64);
      if (ack->size() >= kHeader) {
        ack->resize(kHeader + std::min<size_t>(n, ack->size() - kHeader + 16), 0x77);
        if (in.Bool()) platform::PutLe16(ack->data() + 8, static_cast<uint16_t>(ack->size() - kHeader));
      }
      break;
    }
    case 6: {  // data bytes from the input
      for (size_t i = kHeader; i < ack->size(); ++i) (*ack)[i] = in.Byte();
      break;
    }
    case 7:
      ack->clear();  // an empty transfer
      break;
  }
  *sent = *ack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& rig = TheRig();
  fuzz::Input in(data, size);
  std::vector<uint8_t> sent;
  rig.board->SetAckFilter([&](std::vector<uint8_t>* ack) { Script(in, ack, &sent); });
  CZqU3Device& link = *rig.link;
  std::vector<uint8_t> out(16384);

  for (int op = 0; op < 6 && !in.Empty(); ++op) {
    sent.clear();
    std::memset(out.data(), kSentinel, out.size());
    switch (in.Byte() % 6) {
      case 0: {  // memory read of a scratch area
        uint16_t n = static_cast<uint16_t>(in.Range(0, 64));
        const uint16_t want = n;
        const int ret = link.U3VReadMem(&n, 0x00200000u + in.Byte(), 0, out.data());
        if (ret == ZQ_OK) {
          FUZZ_CHECK(n == want && sent.size() >= kHeader + want);
          FUZZ_CHECK(std::memcmp(out.data(), sent.data() + kHeader, want) == 0);
        } else {
          FUZZ_CHECK(n == 0);
          for (size_t i = 0; i < want; ++i) FUZZ_CHECK(out[i] == kSentinel);
        }
        break;
      }
      case 1: {
        const std::vector<uint8_t> bytes = in.Bytes(in.Range(1, 32));
        link.U3VWriteMem(0x00200000u + in.Byte(), 0, bytes.data(), static_cast<uint16_t>(bytes.size()));
        break;
      }
      case 2: {
        uint32_t addresses[4], values[4];
        const uint16_t count = static_cast<uint16_t>(in.Range(1, 4));
        for (int i = 0; i < count; ++i) addresses[i] = 0x00200000u + 4 * in.Byte();
        link.U3VReadMultiRegs(addresses, values, count);
        link.GvcpWriteRegs(values, addresses, count);
        break;
      }
      case 3: {  // port transfer: block read from the sensor bus
        const uint8_t reg[2] = {0x00, static_cast<uint8_t>(0x16 + in.Byte() % 2)};
        const uint16_t want = static_cast<uint16_t>(in.Range(0, 32));
        const int ret = link.BuildI2cIoFrame(0x6C, reg, 2, 0, out.data(), want, 0x02);
        if (ret == ZQ_OK) {
          FUZZ_CHECK(sent.size() >= 22u + want);
          FUZZ_CHECK(std::memcmp(out.data(), sent.data() + 22, want) == 0);
        } else {
          for (size_t i = 0; i < want; ++i) FUZZ_CHECK(out[i] == kSentinel);
        }
        break;
      }
      case 4: {
        const uint16_t want = static_cast<uint16_t>(in.Range(0, 48));
        const int ret = link.GvcpIoRw(6, nullptr, 0, out.data(), want);
        if (ret == ZQ_OK) {
          FUZZ_CHECK(sent.size() >= 22u + want);
          FUZZ_CHECK(std::memcmp(out.data(), sent.data() + 22, want) == 0);
        }
        break;
      }
      case 5: {
        uint32_t value = 0;
        link.U3VReadReg(0x00200000u + 4 * in.Byte(), &value);
        link.I2cRd(2, out.data(), 0, 0x6C, 0x0016, static_cast<uint16_t>(in.Range(1, 8)), false, false);
        break;
      }
    }
  }
  rig.board->SetAckFilter(nullptr);
  return 0;
}
