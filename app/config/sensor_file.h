// Sensor configuration files: one ini-form text file per sensor in the program
// folder's CameraConfig/ folder, holding the [Sensor] keys, the main window's power,
// GPIO, MIPI, parallel-port and I2C settings that go with the sensor, its register
// lists and its pin assignment.
//
// The main window wires these functions: the L key and the play path load a file
// into the file-loaded SensorConfig with LoadSensorConfigFile; the configuration
// chooser's "chosen" message stores the path with StoreChosenConfigFile; its export
// message calls WriteSensorConfig and then ExportSensorConfigFile (sensor_export.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/sensor_config.h"

// Folder of the sensor configuration files: the program folder's "CameraConfig/".
std::string SensorConfigFolder();

// The file-name part of a path or name: the text after the last '\' or '/', or the
// whole text when it holds neither.
std::string FileNamePart(const std::string& text);

// File name ("<name>.ini") the writer uses for a sensor name: the file-name part of
// the name with control characters dropped. Empty when that part is empty, "." or
// "..", so that no name can lead out of the folder.
std::string SensorConfigFileName(const std::string& sensorName);

// Reads the register-list section `section` ("[ParaList]"; case and blanks around it
// do not matter) of the text file `path` into `buffer` and returns the number of
// words stored, two per pair. A pair is stored only while two words still fit in
// `capacity`. 0 when the file cannot be opened or the section is missing or empty.
// Lines: "reg,value[,]" with each number "0x" hexadecimal or decimal; text from '/'
// is a comment, a line starting with '/' or ']' or ';' is dropped, a line starting
// with '[' ends the section. Lines whose register or value is not a number are
// skipped.
int ReadRegisterSection(const std::string& path, const std::string& section, uint32_t* buffer, int capacity);

// Read buffers of the file loader, one per list, with the capacities of kSensorLists.
struct SensorFileBuffers {
  std::vector<uint32_t> lists[kSensorListCount];
};

// Allocates any buffer that is not allocated yet and clears all of them.
void PrepareFileListBuffers(SensorFileBuffers* buffers);

// Fills `out` from the sensor configuration file at `path` (the record is zeroed
// first, so its lists are released). 1 on success; 0 when the file yields no
// [ParaList] entries, leaving `out` all zeros. The [Sensor] keys are read with the
// ini integer reader ("mclk" written as MHz, 24.000000, reads as 24); the record owns
// copies of the lists read.
int LoadSensorConfigFile(const std::string& path, SensorFileBuffers* buffers, SensorConfig* out);

// The main window's current settings that the writer puts beside the sensor record
// (start values as the main settings file's defaults).
struct SensorFileSettings {
  double mclkMHz = 24.0;  // [NORMAL] "MCLK KHZ" / 1000
  // [DPS]
  int AVDD_mv = 2800, DOVDD_mv = 1800, DVDD_mv = 1200, AFVCC_mv = 2800, AVDD2_mv = 0, AUX1_mv = 0, VPP_mv = 0;
  int AVDD_SW = 1, DOVDD_SW = 1, DVDD_SW = 1, AFVCC_SW = 1, AVDD2_SW = 0, AUX1_SW = 0, VPP_SW = 0;
  // [GPIO_CONTROL]
  int Gpio_EN = 0, PO1 = 0, PO2 = 0, PO3 = 0, PO4 = 0;
  // [NORMAL]
  int MIPI_Type = 0;
  int MIPI_LANE_Cnt = 3;  // lane count - 1
  int MIPI_CLK_LP = 0;
  int MIPI_LP_CHK = 0;
  int Show_Dis = 0;
  int EnMipiPacket = 0;
  int iPackIDNum = 0;
  int iPackID01 = 0, iPackID02 = 0, iPackID03 = 0;
  int HSYNC_Polarity = 0, VSYNC_Polarity = 0, PCLK_Polarity = 0;
  int m_InitsensorMode = 0;
  // [MIPI]
  int m_uLp00MinTime = 10;
  int ImageVc = 0;
  int VcFilterEnable = 0;
  // [Ack_Wait]
  int m_uAckWait = 1000;
  // Kit pin assignment (soft-pin codes), pins 0 to 25; 20 is "not connected".
  int pins[26] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
                  20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
};

// Writes `active` with `settings` as CameraConfig/<FileNamePart(SensorName)>.ini under
// `folder` and returns the path through `path`. Returns 1 when the file was written;
// 0 when there is no record or its width is 0, when the name gives no safe file
// name, or when the file cannot be written (the folder is not created). Control
// characters of SensorName are not written. Lines end in CR LF. An existing file is
// replaced whole (written beside it, then renamed over it). Every register list the
// record holds is written, and the quick size and supplies that are not 0, so that a
// file loaded and written again loses nothing.
int WriteSensorConfig(const SensorConfig* active, const SensorFileSettings& settings, std::string* path,
                      const std::string& folder = SensorConfigFolder());

// The file's text as WriteSensorConfig writes it.
std::string FormatSensorConfigFile(const SensorConfig& cfg, const SensorFileSettings& settings);

// Remembers the configuration file the chooser named: [Last Load File] "FileName" of
// the current settings file. Returns the settings writer's result.
int StoreChosenConfigFile(const std::string& path);

