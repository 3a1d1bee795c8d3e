// SensorConfig: the working description of one image sensor (frame size, interface,
// I2C addressing, identification registers, clock and supplies) and the nine register
// lists that bring it up, put it to sleep, switch its quick mode, drive its focus
// actuator and set exposure and gain.
//
// Field order and names are fixed: the record goes whole to the device SDK's
// SensorIsMe2. On this platform each register list is an owned std::vector of 32-bit
// words; its companion *Size field holds the number of words the list carries and is
// kept equal to the vector's size by the helpers below (AssignSensorConfigList,
// FreeSensorConfigLists). Code that walks a list should take SensorConfigListWords,
// which never reaches past the vector even when a size field was set by hand.
//
// Register lists are (register, value) word pairs; 0xffff, 0xfff8 and 0xfffe carry
// directives (pause, slave change, I2C-mode change) - see register_list.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct SensorConfig {
  int32_t width = 0;    // 0: no sensor configured
  int32_t height = 0;
  int32_t Quick_w = 0;  // frame size of the quick mode set up by Quick_ParaList
  int32_t Quick_h = 0;
  int32_t type = 0;     // SensorType code
  int32_t pin = 0;      // bit 0: active level of PWDN, bit 1: of RESET
  int32_t SlaveID = 0;  // I2C address, 8-bit form (low 8 bits used)
  int32_t mode = 0;     // I2cMode code
  int32_t FlagReg = 0;
  int32_t FlagData = 0;
  int32_t FlagMask = 0;
  int32_t FlagReg1 = 0;
  int32_t FlagData1 = 0;
  int32_t FlagMask1 = 0;
  char SensorName[64] = {};  // zero-terminated, at most 63 characters
  std::vector<uint32_t> ParaList;
  int32_t ParaListSize = 0;
  std::vector<uint32_t> SleepParaList;
  int32_t SleepParaListSize = 0;
  std::vector<uint32_t> Quick_ParaList;
  int32_t Quick_ParaListSize = 0;
  int32_t outformat = 0;  // OutFormat code
  uint32_t mclk = 0;      // sensor clock, kHz (a file-loaded record holds MHz, see sensor_file.h)
  int32_t avdd = 0;       // nominal supplies in mV, carried only
  int32_t dovdd = 0;
  int32_t dvdd = 0;
  int32_t port = 0;  // SensorPort code
  uint32_t Ext0 = 0;
  uint32_t Ext1 = 0;
  uint32_t Ext2 = 0;
  std::vector<uint32_t> AF_InitParaList;
  int32_t AF_InitParaListSize = 0;
  std::vector<uint32_t> AF_AutoParaList;
  int32_t AF_AutoParaListSize = 0;
  std::vector<uint32_t> AF_FarParaList;
  int32_t AF_FarParaListSize = 0;
  std::vector<uint32_t> AF_NearParaList;
  int32_t AF_NearParaListSize = 0;
  std::vector<uint32_t> Exposure_ParaList;
  int32_t Exposure_ParaListSize = 0;
  std::vector<uint32_t> Gain_ParaList;
  int32_t Gain_ParaListSize = 0;
};

// The nine lists, in record order (also the order the loader reads them).
enum SensorListId : int {
  kParaList = 0,
  kSleepParaList,
  kQuick_ParaList,
  kAF_InitParaList,
  kAF_AutoParaList,
  kAF_FarParaList,
  kAF_NearParaList,
  kExposure_ParaList,
  kGain_ParaList,
  kSensorListCount
};

// Description of one list: its section header in a sensor configuration file, the
// record members that hold it, and the capacity (in words) of the file loader's buffer.
struct SensorListInfo {
  SensorListId id;
  const char* section;  // "[ParaList]", ...
  std::vector<uint32_t> SensorConfig::*list;
  int32_t SensorConfig::*size;
  int capacity;
};
extern const SensorListInfo kSensorLists[kSensorListCount];

// Sets a record to the all-zero state: numbers 0, name empty, every list empty.
void ZeroSensorConfig(SensorConfig* cfg);

// Releases the nine lists: 0 for a null pointer, else every list is emptied (its
// storage freed) and its size set to 0; nothing else changes; returns 1.
int FreeSensorConfigLists(SensorConfig* cfg);

// True when the record describes a sensor (width is not 0).
inline bool SensorConfigHasSensor(const SensorConfig& cfg) { return cfg.width != 0; }

// Replaces one list with `count` words and sets its size field. An odd count drops
// the last word (lists hold whole pairs).
void AssignSensorConfigList(SensorConfig* cfg, SensorListId id, const uint32_t* words, size_t count);

// The words of one list that can safely be walked: the size field clipped to the
// vector's size, rounded down to whole pairs (negative sizes give an empty span).
std::span<const uint32_t> SensorConfigListWords(const SensorConfig& cfg, SensorListId id);

// Copies at most 63 bytes of `name` into SensorName, zero-terminated.
void SetSensorConfigName(SensorConfig* cfg, std::string_view name);

// Code tables ---------------------------------------------------------------------

enum SensorType : int32_t {
  kTypeRaw10 = 0,
  kTypeRaw8 = 1,
  kTypeYuv422_8 = 2,
  kTypeRaw16 = 3,
  kTypeRgb565 = 4,
  kTypePixartSpi = 5,
  kTypeMipi10 = 6,
  kTypeMipi12 = 7,
  kTypeMtkSpi = 8,
  kTypeYuv422_10 = 9,
  kTypeYuv422_12 = 10,
  kTypeMipi14 = 11,
};

enum I2cMode : int32_t {
  kI2cMode8Addr8Data = 0,         // normal
  kI2cMode8Addr8DataStop = 1,     // Samsung style, with stop
  kI2cMode8Addr16Data = 2,        // Micron style
  kI2cMode16Addr8Data = 3,        // STMicro style
  kI2cMode16Addr16Data = 4,       // second Micron style
};

enum OutFormat : int32_t {
  kOutYCbYCr_RG_GB = 0,
  kOutYCrYCb_GR_BG = 1,
  kOutCbYCrY_GB_RG = 2,
  kOutCrYCbY_BG_GR = 3,
};

enum SensorPort : int32_t {
  kPortMipi = 0,
  kPortParallel = 1,
  kPortMtk = 2,
  kPortSpi = 3,
  kPortTest = 4,
  kPortHispi = 5,
  kPortZ2pZ4p = 6,
  kPortSonyLvds = 129,
  kPortPanasonic = 133,
};

// Texts of the code tables; nullptr for a code outside the table.
const char* SensorTypeName(int32_t type);        // "Raw 10 bit", ..., "MIPI 14 bit"
const char* I2cModeName(int32_t mode);           // "8-bit address, 8-bit data (normal)", ...
const char* OutFormatName(int32_t outformat);    // "YCbYCr / RG_GB", ...
const char* SensorPortName(int32_t port);        // "MIPI", ..., "PANASONIC"
