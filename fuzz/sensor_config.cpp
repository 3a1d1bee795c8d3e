// Sensor configuration files: any file that loads is written back; the written file
// loads to the same record and writes the same text again.
#include <cstring>
#include <string>

#include "app/config/sensor_config.h"
#include "app/config/sensor_file.h"
#include "platform/file_replace.h"
#include "fuzz/fuzz_input.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/sensor.ini";
  FUZZ_CHECK(fuzz::WriteFile(path, data, size));
  static SensorFileBuffers buffers;  // the loader's buffers are large: kept across inputs
  SensorConfig first;
  if (LoadSensorConfigFile(path, &buffers, &first) != 1) return 0;

  const SensorFileSettings settings;
  const std::string text = FormatSensorConfigFile(first, settings);
  FUZZ_CHECK(platform::ReplaceFileContents(path, text));
  SensorConfig second;
  FUZZ_CHECK(LoadSensorConfigFile(path, &buffers, &second) == 1);

  // Every field the writer saves comes back.
  FUZZ_CHECK(second.width == first.width && second.height == first.height);
  FUZZ_CHECK(second.port == first.port && second.type == first.type && second.pin == first.pin);
  FUZZ_CHECK(second.SlaveID == first.SlaveID && second.mode == first.mode);
  FUZZ_CHECK(second.FlagReg == first.FlagReg && second.FlagMask == first.FlagMask &&
             second.FlagData == first.FlagData);
  FUZZ_CHECK(second.FlagReg1 == first.FlagReg1 && second.FlagMask1 == first.FlagMask1 &&
             second.FlagData1 == first.FlagData1);
  FUZZ_CHECK(second.outformat == first.outformat);
  FUZZ_CHECK(second.ParaList == first.ParaList && second.ParaListSize == first.ParaListSize);
  std::string name;  // the writer leaves out control characters
  for (size_t i = 0; i < sizeof first.SensorName && first.SensorName[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(first.SensorName[i]);
    if (c >= 0x20 && c != 0x7F) name.push_back(static_cast<char>(c));
  }
  FUZZ_CHECK(strnlen(second.SensorName, sizeof second.SensorName) < sizeof second.SensorName);
  FUZZ_CHECK(std::string(platform::TrimBlanks(name)) == second.SensorName);
  FUZZ_CHECK(FormatSensorConfigFile(second, settings) == text);
  return 0;
}
