// Export of a sensor configuration file into the "ez" configuration format, a text
// that begins with "[ezZQCCM_Config]": the file is parsed into an EzSensorConfig,
// missing power rails and packet identifiers get defaults, the register list is
// converted (directive pairs become comments or sleep statements, register pairs
// carry the slave address and I2C mode in force), and the result is written to the
// program folder's CameraConfig/ExportConfig/ as "ez" + the input's file name. The
// Chinese comment lines of the format are written in the GBK code page.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/config/sensor_config.h"
#include "app/config/sensor_file.h"

// One power rail: the nine numbers of a [PMU] line.
struct PmuRail {
  int32_t volt = 0;  // mV
  int32_t onOff = 0;
  int32_t rise = 100;
  int32_t ocpCurrentLimit = 600;
  int32_t rang_Work = 0;
  int32_t sampleSpeed_Work = 200;
  int32_t rang_Standby = 1;
  int32_t sampleSpeed_Standby = 50;
  int32_t time = 0;
};

// The parsed configuration. Every field the input does not set starts at 0 / empty
// unless the format gives it another default.
struct EzSensorConfig {
  std::string SensorName;
  int32_t width = 0, height = 0, port = 0, type = 0;
  int32_t pwdn_pin = 1, reset_pin = 1;
  int32_t outformat = 0;
  double mclk = 0.0;  // MHz
  std::string slaveID;
  int32_t mode = 0;
  int32_t rate = 0;
  int32_t rapid = 0, interval = 0;
  int32_t ackWait = 0;
  int32_t initRegMode = 0;
  int32_t checkChipID = 1;
  std::string FlagReg, FlagMask, FlagData, FlagReg1, FlagMask1, FlagData1;
  std::map<std::string, PmuRail> pmu;
  int32_t TargetFormat = 32;
  int32_t roi_x_start = 0, roi_y_start = 0;
  int32_t FilterCrcError = 1, FilterSizeError = 1;
  int32_t Raw2RgbAlgorithm = 0;
  int32_t pclk_RVS = 0, vsync_RVS = 0, hsync_RVS = 0, auto_POL = 0;
  int32_t phyType = 0;
  int32_t laneCnt = 0;
  int32_t checkMipiLP01 = 0;
  int32_t LRTE = 0;
  int32_t MipiMode = 0, FullCap = 0, FsForVc = 0, FeForVc = 0;
  int32_t Lp00MinTime = 0;
  int32_t ShortPacket = 0;
  int32_t PackCount = 0;
  std::vector<std::string> PackID;
  int32_t VC_Count = 0;
  std::vector<std::string> VC;
  int32_t TestVolt = 1200, PowerCurrent = 1000, GpioCurrent = 1000;
  int32_t Positive = 0, Negative = 1, commonGND = 0;
  int32_t openLimit = 1000, shortLimit = 100;
  std::string IoMask_L = "0xffff", IoMask_M = "0x07", IoMask_H = "0xfff0";
  int32_t GPIO1 = 0, GPIO2 = 0, GPIO3 = 0, GPIO4 = 0, GPIO5 = 0;
  std::map<int, int32_t> pins;
  std::vector<std::string> ParaList;
  // State of the list conversion.
  uint8_t currentSlave = 0;
  uint8_t currentMode = 0;
  bool plainMode = false;
};

// Folder of the export files: the program folder's "CameraConfig/ExportConfig/".
std::string ExportConfigFolder();

// Parses the whole text of a sensor configuration file ("\n"-separated lines) into
// `cfg`. Never fails on content: lines that fit no rule are ignored.
void ParseSensorConfigText(const std::string& text, EzSensorConfig* cfg);

// The export file's content, lines ending in "\n" (the file writer turns them into
// CR LF); the Chinese comment lines are GBK bytes.
std::string ExportSensorConfig(const EzSensorConfig& cfg);

// Adds rail `name` with `volt`, `onOff` and the default numbers, only when missing.
void EnsurePmuRail(EzSensorConfig* cfg, const std::string& name, int32_t volt, int32_t onOff);

// Converts the file at `inputPath` into the export file at `outputPath` (CR LF line
// ends). 1 when written; 0 when the input cannot be read or the output cannot be
// written (its folder is not created).
int ConvertToExportFile(const std::string& inputPath, const std::string& outputPath);

// Exports a sensor configuration file to ExportConfigFolder() + "ez" + its file name
// and reports "Export successful" or "Export fail " through `showMessage` (when set).
// Returns ConvertToExportFile's result. `outputPath`, when set, receives the path.
int ExportSensorConfigFile(const std::string& path,
                           const std::function<void(const std::string&)>& showMessage = nullptr,
                           std::string* outputPath = nullptr);

// The configuration chooser's export request: writes the active record with the
// current settings (WriteSensorConfig) and exports the written file. When the file
// cannot be written nothing is exported and "Export fail " is reported. Returns 1
// when both steps succeeded.
int WriteAndExportSensorConfig(const SensorConfig* active, const SensorFileSettings& settings,
                               const std::function<void(const std::string&)>& showMessage = nullptr);
