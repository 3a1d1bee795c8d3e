/*
 * Every register list of a SensorConfig is reachable by id through one table of member pointers to
 * its word vector and its size field, so clearing, filling and reading all go through that table.
 * Reads use the smaller of that size field and the vector's length. The name lookups map codes to
 * display text and return null for unknown codes.
 */
#include "app/config/sensor_config.h"

#include <algorithm>
#include <cstring>

// Entries follow the SensorListId order, because the functions below index this table directly by
// id; the trailing number is not read here.
const SensorListInfo kSensorLists[kSensorListCount] = {
    {kParaList, "[ParaList]", &SensorConfig::ParaList, &SensorConfig::ParaListSize, 81920},
    {kSleepParaList, "[SleepParaList]", &SensorConfig::SleepParaList, &SensorConfig::SleepParaListSize, 2048},
    {kQuick_ParaList, "[Quick_ParaList]", &SensorConfig::Quick_ParaList, &SensorConfig::Quick_ParaListSize,
     32768},
    {kAF_InitParaList, "[AF_InitParaList]", &SensorConfig::AF_InitParaList, &SensorConfig::AF_InitParaListSize,
     16384},
    {kAF_AutoParaList, "[AF_AutoParaList]", &SensorConfig::AF_AutoParaList, &SensorConfig::AF_AutoParaListSize,
     2048},
    {kAF_FarParaList, "[AF_FarParaList]", &SensorConfig::AF_FarParaList, &SensorConfig::AF_FarParaListSize, 2048},
    {kAF_NearParaList, "[AF_NearParaList]", &SensorConfig::AF_NearParaList, &SensorConfig::AF_NearParaListSize,
     2048},
    {kExposure_ParaList, "[Exposure_ParaList]", &SensorConfig::Exposure_ParaList,
     &SensorConfig::Exposure_ParaListSize, 2048},
    {kGain_ParaList, "[Gain_ParaList]", &SensorConfig::Gain_ParaList, &SensorConfig::Gain_ParaListSize, 2048},
};

void ZeroSensorConfig(SensorConfig* cfg) {
  if (cfg) *cfg = SensorConfig{};
}

int FreeSensorConfigLists(SensorConfig* cfg) {
  if (!cfg) return 0;
  for (const SensorListInfo& info : kSensorLists) {
    std::vector<uint32_t>& list = cfg->*info.list;
    // A list that holds nothing is left as it is, like a null pointer.
    if (list.empty() && list.capacity() == 0) continue;
    // Swapping with an empty vector releases the storage, which clear() need not do; the size
    // field is zeroed with it.
    std::vector<uint32_t>().swap(list);
    cfg->*info.size = 0;
  }
  return 1;
}

void AssignSensorConfigList(SensorConfig* cfg, SensorListId id, const uint32_t* words, size_t count) {
  if (!cfg || id < 0 || id >= kSensorListCount) return;
  const SensorListInfo& info = kSensorLists[id];
  // Only whole pairs are kept: a count of 7 stores 6 words; a null pointer stores an empty list.
  count &= ~static_cast<size_t>(1);
  if (!words) count = 0;
  std::vector<uint32_t>& list = cfg->*info.list;
  list.assign(words, words + count);
  // The int32_t size field is held below INT32_MAX and stays even, while the vector keeps every
  // word.
  cfg->*info.size = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX - 1));
}

std::span<const uint32_t> SensorConfigListWords(const SensorConfig& cfg, SensorListId id) {
  if (id < 0 || id >= kSensorListCount) return {};
  const SensorListInfo& info = kSensorLists[id];
  const std::vector<uint32_t>& list = cfg.*info.list;
  const int32_t size = cfg.*info.size;
  // A size of 10 with 8 stored words yields 8, and a size of 9 with 12 words yields 8 after
  // rounding down to even; a size of zero or below gives an empty span.
  if (size <= 0) return {};
  size_t n = std::min(static_cast<size_t>(size), list.size());
  n &= ~static_cast<size_t>(1);
  return {list.data(), n};
}

void SetSensorConfigName(SensorConfig* cfg, std::string_view name) {
  if (!cfg) return;
  const size_t n = std::min(name.size(), sizeof(cfg->SensorName) - 1);
  // Zeroing the whole field first ensures termination and leaves no bytes of a longer earlier
  // name; longer input is cut.
  std::memset(cfg->SensorName, 0, sizeof(cfg->SensorName));
  std::memcpy(cfg->SensorName, name.data(), n);
}

const char* SensorTypeName(int32_t type) {
  static const char* const kNames[] = {
      "Raw 10 bit",  "Raw 8 bit",  "YUV422 8 bit", "RAW16",         "RGB565",        "Pixart SPI",
      "MIPI 10 bit", "MIPI 12 bit", "MTK SPI",     "YUV422 10 bit", "YUV422 12 bit", "MIPI 14 bit",
  };
  if (type < 0 || type >= static_cast<int32_t>(std::size(kNames))) return nullptr;
  return kNames[type];
}

const char* I2cModeName(int32_t mode) {
  static const char* const kNames[] = {
      "8-bit address, 8-bit data (normal)",
      "8-bit address, 8-bit data (Samsung style, with stop)",
      "8-bit address, 16-bit data (Micron style)",
      "16-bit address, 8-bit data (STMicro style)",
      "16-bit address, 16-bit data (second Micron style)",
  };
  if (mode < 0 || mode >= static_cast<int32_t>(std::size(kNames))) return nullptr;
  return kNames[mode];
}

const char* OutFormatName(int32_t outformat) {
  static const char* const kNames[] = {"YCbYCr / RG_GB", "YCrYCb / GR_BG", "CbYCrY / GB_RG", "CrYCbY / BG_GR"};
  if (outformat < 0 || outformat >= static_cast<int32_t>(std::size(kNames))) return nullptr;
  return kNames[outformat];
}

// Port codes are named constants, not indices, so a switch maps them instead of a table.
const char* SensorPortName(int32_t port) {
  switch (port) {
    case kPortMipi: return "MIPI";
    case kPortParallel: return "Parallel";
    case kPortMtk: return "MTK";
    case kPortSpi: return "SPI";
    case kPortTest: return "TEST";
    case kPortHispi: return "HISPI";
    case kPortZ2pZ4p: return "Z2P/Z4P";
    case kPortSonyLvds: return "SONY_LVDS";
    case kPortPanasonic: return "PANASONIC";
    default: return nullptr;
  }
}
