// Firmware store and flash chip through the link.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/driver/link_fixture.h"

namespace {

// Pins the checksum on a fixed three-byte input and on an empty input. The board's own function
// must give the same value, so an image checked on both sides of the link agrees.
TEST(LinkCrc, KnownValues) {
  EXPECT_EQ(CZqU3Device::Crc32(reinterpret_cast<const uint8_t*>("abc"), 3), 0xCA6598D0u);
  // A null pointer with length 0 must yield 0 without reading any memory.
  EXPECT_EQ(CZqU3Device::Crc32(nullptr, 0), 0u);
  // The board checks with the same function.
  EXPECT_EQ(sim::BoardCrc32(reinterpret_cast<const uint8_t*>("abc"), 3), 0xCA6598D0u);
}

// Deterministic test pattern where byte i is (i*31+7) mod 256, so byte 0 is 7 and byte 1 is 38. A
// piece landing at the wrong offset therefore shows up as a mismatch.
std::vector<uint8_t> Image(size_t n) {
  std::vector<uint8_t> image(n);
  for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
  return image;
}

// Runs the firmware-store sequence in its required order: RomOpInit(0), then RomWriteCommand with
// the total size and data, then 16000-byte RomWr pieces, then RomOpFinish, where the board checks
// and commits. It returns the first status that is not ZQ_OK.
int WriteImage(CZqU3Device& link, const std::vector<uint8_t>& image) {
  int ret = link.RomOpInit(0);
  if (ret != ZQ_OK) return ret;
  ret = link.RomWriteCommand(static_cast<uint32_t>(image.size()), image.data());
  if (ret != ZQ_OK) return ret;
  // For 40000 bytes the pieces start at 0, 16000 and 32000, and the last one is 40000-32000 = 8000
  // bytes.
  for (size_t off = 0; off < image.size(); off += 16000) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(16000, image.size() - off));
    ret = link.RomWr(0, static_cast<uint32_t>(off), n, image.data() + off);
    if (ret != ZQ_OK) return ret;
  }
  return link.RomOpFinish(0);
}

// Same sequence, but the whole image goes in a single RomWr call, so splitting it into packets is
// left to the link.
int WriteImageInOnePiece(CZqU3Device& link, const std::vector<uint8_t>& image) {
  int ret = link.RomOpInit(0);
  if (ret == ZQ_OK) ret = link.RomWriteCommand(static_cast<uint32_t>(image.size()), image.data());
  if (ret == ZQ_OK) ret = link.RomWr(0, 0, static_cast<uint32_t>(image.size()), image.data());
  return ret == ZQ_OK ? link.RomOpFinish(0) : ret;
}

// The read-back starts at offset 39000 for 1000 bytes, so it covers the tail of the third
// 16000-byte piece.
TEST_F(LinkTest, FirmwareUpdateVerifiesCrcAndCommits) {
  const std::vector<uint8_t> image = Image(40000);
  EXPECT_EQ(WriteImage(*link, image), ZQ_OK);
  EXPECT_EQ(board->FirmwareImage(), image);
  EXPECT_EQ(board->FirmwareCommits(), 1u);
  std::vector<uint8_t> back(1000);
  ASSERT_EQ(link->RomRd(0, 39000, 1000, back.data()), ZQ_OK);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + 39000));
}

TEST_F(LinkTest, FirmwareCommitOutcomes) {
  const std::vector<uint8_t> image = Image(5000);
  // With the board corrupting the checksum, finishing fails with ZQ_ERROR_CRC and no commit is
  // counted.
  board->SetFirmwareCrcCorruption(true);
  EXPECT_EQ(WriteImage(*link, image), ZQ_ERROR_CRC);
  EXPECT_EQ(board->FirmwareCommits(), 0u);
  board->SetFirmwareCrcCorruption(false);

  // A commit result from the board other than success is handed back to the caller unchanged.
  board->SetFirmwareCommitResult(105);
  EXPECT_EQ(WriteImage(*link, image), 105);

  // When the commit never completes, the driver polls with exactly 100 sleeps before giving up
  // with ZQ_ERROR_TIME_OUT.
  board->SetFirmwareCommitResult(100, 0);  // the commit never ends
  sleeps = 0;
  EXPECT_EQ(WriteImage(*link, image), ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(sleeps, 100);
}

// RomErase(1, 0, 3, 5) erases blocks 3 through 5 and sends one command per block, the block number
// shifted left by 8 (3 gives 0x300). The flash is made to report busy for two polls first. With a
// second argument of 0, a start after the end is accepted and returns 0; with 1 it is refused.
// Chip 0 accepts the call, while chip 2 is refused.
TEST_F(LinkTest, BlockEraseWritesEachBlockAndPolls) {
  ASSERT_EQ(link->RomOpInit(1), ZQ_OK);
  board->SetFlashBusyPolls(2);
  EXPECT_EQ(link->RomErase(1, 0, 3, 5), ZQ_OK);
  EXPECT_EQ(board->FlashEraseCommands(), (std::vector<uint32_t>{0x300, 0x400, 0x500}));
  EXPECT_EQ(link->RomErase(1, 0, 5, 3), 0);
  EXPECT_EQ(link->RomErase(1, 1, 5, 3), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->RomErase(0, 1, 0, 2), ZQ_OK);
  EXPECT_EQ(link->RomErase(2, 1, 0, 2), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(link->RomOpFinish(1), ZQ_OK);
}

// A flash that stays busy makes the erase give up after 80 sleeps totalling 8000 ms, which is 100
// ms each, and only one erase command reaches the board.
TEST_F(LinkTest, EraseGivesUpOnPermanentBusy) {
  board->SetFlashBusyPolls(-1);
  sleeps = 0;
  sleptMs = 0;
  EXPECT_EQ(link->RomErase(1, 1, 0, 2), ZQ_ERROR_TIME_OUT);
  EXPECT_EQ(sleeps, 80);
  EXPECT_EQ(sleptMs, 8000u);
  EXPECT_EQ(board->FlashEraseCommands(), (std::vector<uint32_t>{8}));
}

// Chip 0 has no status to give, yet the output is still cleared to 0. A null output pointer is
// refused.
TEST_F(LinkTest, FlashWriteProtectionAndStatus) {
  uint32_t s = 99;
  EXPECT_EQ(link->RomGetStatus(0, &s), ZQ_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(link->RomGetStatus(1, nullptr), ZQ_ERROR_PARAMETER);
  ASSERT_EQ(link->RomGetStatus(1, &s), ZQ_OK);
  EXPECT_EQ(s, 0u);  // only bits 0-2 pass

  const uint8_t data[4] = {1, 2, 3, 4};
  board->SetFlashWriteProtect(2);
  // Under board write-protection, RomWr reads the status once and stops before sending any data,
  // so exactly one more command is seen.
  const uint32_t seen = board->CommandsSeen();
  EXPECT_EQ(link->RomWr(1, 0x100, 4, data), ZQ_ERROR_WRITE_PROTECT);
  EXPECT_EQ(board->CommandsSeen(), seen + 1);  // the status read only
  board->SetFlashWriteProtect(0);
  ASSERT_EQ(link->RomWr(1, 0x100, 4, data), ZQ_OK);
  uint8_t back[4] = {};
  ASSERT_EQ(link->RomRd(1, 0x100, 4, back), ZQ_OK);
  EXPECT_EQ(memcmp(back, data, 4), 0);

  // A locked flash refuses writes at the board.
  ASSERT_EQ(link->RomLockCtrl(1, 1), ZQ_OK);
  // The refusal of a locked chip comes back from the board as plain ZQ_ERROR.
  EXPECT_EQ(link->RomWr(1, 0x100, 4, data), ZQ_ERROR);
  ASSERT_EQ(link->RomLockCtrl(1, 0), ZQ_OK);

  uint32_t info = 0;
  // RomGetInfo with 1 fills in a nonzero word, and with 0 it is refused.
  EXPECT_EQ(link->RomGetInfo(&info, 1), ZQ_OK);
  EXPECT_NE(info, 0u);
  EXPECT_EQ(link->RomGetInfo(&info, 0), ZQ_ERROR_PARAMETER);
  std::vector<uint8_t> big(70000);
  // A 64505-byte read is out of range, while the next test moves 64484 bytes, so the limit lies
  // between those sizes.
  EXPECT_EQ(link->RomRd(1, 0, 64505, big.data()), ZQ_ERROR_RANGE);
  EXPECT_EQ(link->RomRd(1, 0, 4, nullptr), ZQ_ERROR_PARAMETER);
}

// Flash transfers larger than one packet go in pieces, both ways and on both chips.
TEST_F(LinkTest, FlashTransfersAboveOnePacketRoundTrip) {
  // 64484 bytes split at 16362 bytes per piece gives three full pieces (49086 bytes) and a fourth
  // of 15398.
  const std::vector<uint8_t> data = Image(64484);
  const uint32_t before = board->CommandsSeen();
  ASSERT_EQ(link->RomWr(1, 0x10000, static_cast<uint32_t>(data.size()), data.data()), ZQ_OK);
  // The status read and four pieces of at most 16362 bytes.
  EXPECT_EQ(board->CommandsSeen(), before + 1 + 4);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(link->RomRd(1, 0x10000, static_cast<uint32_t>(back.size()), back.data()), ZQ_OK);
  EXPECT_EQ(back, data);

  const std::vector<uint8_t> image = Image(20000);
  // 20000 bytes passed to RomWr in one call must still arrive at the board intact.
  ASSERT_EQ(WriteImageInOnePiece(*link, image), ZQ_OK);
  EXPECT_EQ(board->FirmwareImage(), image);

  // A failing piece ends the transfer with its status.
  sim::Fault fault;
  // The fault overrides the status only on commands with code 0x0800. The 40000-byte read then
  // spans several pieces and must stop with a failure.
  fault.kind = sim::FaultKind::kStatusOverride;
  fault.status = 0x8003;
  fault.onlyCommand = 0x0800;
  board->InjectFault(fault);
  EXPECT_NE(link->RomRd(1, 0x10000, 40000, back.data()), ZQ_OK);
}

}  // namespace
