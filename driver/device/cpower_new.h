// CPOWER_NEW: the board's power controller as register blocks. Channel k's block
// starts at 0x52000 + 0x200 * k (afvcc 0, dvdd 1, dovdd 2, vpp 3, avdd 4, avdd2 5,
// aux 6); every list operation turns its (channel, value) pairs into register
// addresses in the channels' blocks and moves the whole list in one batched register
// transfer of the link. A few operations use single board-wide registers.
//
// Entries the unit cannot place (oisvdd, ids 10 and 13, and unknown ids) are logged
// and left out of the transfer; a getter answers 0 for them.
#pragma once
#include <cstdint>

#include "driver/device/cpower.h"

class CPOWER_NEW : public CPOWER {
 public:
  // Register offsets within a channel block.
  enum Offset : uint32_t {
    kOffMode = 0x00,
    kOffCurrent = 0x08,
    kOffVoltage = 0x0C,
    kOffRise = 0x10,
    kOffSampleSpeed = 0x14,
    kOffOnOff = 0x18,
    kOffOcpLimit = 0x1C,
    kOffOcpDelay = 0x20,
    kOffOcpHold = 0x24,
    kOffOcpState = 0x28,
    kOffActualVoltage = 0x30,
    kOffResistance = 0x34,
    kOffRemoteVoltage = 0x38,
    kOffRemoteOnOff = 0x3C,
    kOffHwCurrentLimit = 0x40,
    kOffRmtVoltSampleSpeed = 0x44,
    kOffFilterCap = 0x48,
    kOffFbVoltAdjSpeed = 0x4C,
    kOffNearVoltSampleSpeed = 0x54,
    kOffLc = 0x58,
  };
  static constexpr uint32_t kBlockBase = 0x52000;
  static constexpr uint32_t kBlockStride = 0x200;
  static constexpr uint32_t kRegStart = 0x30028;
  static constexpr uint32_t kRegFwVersion = 0x50000;
  static constexpr uint32_t kRegAvddFilterCapMode = 0x41000;
  static constexpr uint32_t kRegDvddFilterCapMode = 0x41010;
  static constexpr uint32_t kRegVddioVolt = 0x53500;
  static constexpr uint32_t kRegResisTrigger = 0x53504;
  static constexpr uint32_t kRegMeasurementMode = 0x53508;
  static constexpr uint32_t kRegEnableLevel = 0x5350C;
  static constexpr uint32_t kRegLcTrigger = 0x53510;
  static constexpr uint32_t kRegAdc0 = 0x40200;  // + 0x40 * i, i = 0..5
  static constexpr uint32_t kRegAdc1 = 0x40440;  // + 4 * i, i = 0..9
  static constexpr uint32_t kRegAdc2 = 0x40400;  // + 4 * i, i = 0..9
  // The batch of one list operation: the placeable entries in list order.
  static constexpr int kBatchMax = 8;
  struct PmuBatch {
    uint32_t reg[kBatchMax] = {};
    uint32_t data[kBatchMax] = {};
    uint8_t slot[kBatchMax] = {};  // the entry's position in the caller's list
    uint16_t count = 0;
  };

  CPOWER_NEW(const char* name, ZqDevCon* link);

  // Block index of a channel id, or -1 when the unit cannot place it.
  static int ChannelBlock(int id);
  // The channel's name in log lines ("avdd", ...; "oisvdd" for 10 and 13, "" else).
  static const char* ChannelName(int id);
  // The register of `offset` in the channel's block; false when it has none.
  static bool ChannelRegister(int id, uint32_t offset, uint32_t* reg);

  // Builds the batch of a list: mode bit 0 fills the registers, bit 1 the data words
  // (from `dataIn`, logged when `opName` is not empty). Returns the entries placed.
  int PmuChannelRegOrDataMap(unsigned mode, int count, const char* opName, const int* ids, uint32_t offset,
                             const uint32_t* dataIn, PmuBatch* batch) const;

  int PmuStart() override;
  int PmuGetFwVersion(int out[4]) override;
  int PmuGetModuleInfo(const int* ids, int* outA, int* outB, int count) override;
  int PmuSetMode(const int* ids, const int* values, int count) override;
  int PmuSetCurrentRange(const int* ids, const int* values, int count) override;
  int PmuSetVoltage(const int* ids, const int* values, int count) override;
  int PmuGetVoltage(const int* ids, int* out, int count) override;
  int PmuGetCurrent(const int* ids, int* out, int count) override;
  int PmuGetCurrentDouble(const int* ids, double* out, int count) override;
  int PmuGetSampleBuffer(const int* ids, int count, int* buffer, int perChannel) override;
  int PmuSetRise(const int* ids, const int* values, int count) override;
  int PmuSetSampleSpeed(const int* ids, const int* values, int count) override;
  int PmuSetOnOff(const int* ids, const int* values, int count) override;
  int PmuGetOnOff(const int* ids, int* out, int count) override;
  int PmuSetOcpCurrentLimit(const int* ids, const int* values, int count) override;
  int PmuSetOcpDelay(const int* ids, const int* values, int count) override;
  int PmuSetOcpHold(const int* ids, const int* values, int count) override;
  int PmuGetOcpState(const int* ids, int* out, int count) override;
  int PmuGetActualVoltage(const int* ids, int* out, int count) override;
  int PmuSetResisValue(const int* ids, const double* values, int count) override;
  int PmuGetResisValue(const int* ids, double* out, int count) override;
  int PmuResisTrigger() override;
  int PmuSetLcValue(const int* ids, const int* values, int count) override;
  int PmuGetLcValue(const int* ids, int* out, int count) override;
  int PmuLcTrigger() override;
  int PmuSetMeasurementMode(const PmuMeasurementModeRecord* record) override;
  int PmuGetRemoteVoltage(const int* ids, int* out, int count) override;
  int PmuSetRemoteOnOff(const int* ids, const int* values, int count) override;
  int PmuGetRemoteOnOff(const int* ids, int* out, int count) override;
  int PmuSetHwCurrentLimit(const int* ids, const int* values, int count) override;
  int PmuSetNearVoltSampleSpeed(const int* ids, const int* values, int count) override;
  int PmuSetRmtVoltSampleSpeed(const int* ids, const int* values, int count) override;
  int PmuGetAdcConvertVoltage(const int* selectors, int* out, int count) override;
  int PmuGetAdc1ConvertVoltage(const int* selectors, int* out, int count) override;
  int PmuGetAdc2ConvertVoltage(const int* selectors, int* out, int count) override;
  int PmuSetFilterCap(const PmuFilterCap* record) override;
  int PmuSetFilterCapOnOff(const PmuFilterCap* records, int count) override;
  int PmuSetEnableLevel(const PmuEnableLevelRecord* record) override;
  int PmuSetFbVoltAdjSpeed(const int* ids, const int* values, int count) override;
  int PmuSetVddioVolt(int value) override;
  // The last slot of the unit: nothing calls it.
  virtual int PmuReserved(int a, int b, int c, int d, int e);

 private:
  enum class Word { kPlain, kBit0, kUnsigned };
  int SetList(const char* opName, uint32_t offset, const int* ids, const int* values, int count);
  // Reads the list into `raw` (one word per entry, 0 for entries not placed).
  int GetList(const char* opName, uint32_t offset, const int* ids, int count, int clampTo, uint32_t raw[kBatchMax],
              int* clamped);
  int GetWords(const char* opName, uint32_t offset, const int* ids, int* out, int count, Word kind,
               int clampTo = -1);
  int GetDoubles(const char* opName, uint32_t offset, const int* ids, double* out, int count);
  int WriteRegister(uint32_t address, uint32_t value);
  int ReadRegisters(const uint32_t* addresses, uint32_t* values, uint16_t count);
};
