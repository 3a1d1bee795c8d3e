/*
 * Reads and writes the sensor configuration files. LoadSensorConfigFile fills a SensorConfig in
 * two passes: ReadRegisterSection scans the file once per list, in kSensorLists order, into the
 * caller's SensorFileBuffers; SettingsFile then supplies the [Sensor] numbers and name; and
 * AssignSensorConfigList copies each buffer into the record. FormatSensorConfigFile goes the other
 * way, combining the record with the SensorFileSettings values into CR LF text, and
 * WriteSensorConfig names the file after the sensor and replaces it. The buffers are reused
 * between loads and are resized and zeroed at the start of each load.
 */
#include "app/config/sensor_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "app/config/settings_file.h"
#include "platform/file_replace.h"
#include "platform/number.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

using platform::TrimBlanks;

void LowerAscii(std::string* s) {
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Removes every byte below 0x20 and DEL. Bytes above 0x7f are kept, so a multibyte name survives.
std::string DropControls(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!IsControl(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

// One number of a list line: "0x" followed by at least one hexadecimal digit, else
// an optionally signed decimal with at least one digit; reading stops at the first
// other character. False when the field is neither.
bool ParseListNumber(const std::string& field, uint32_t* value) {
  const std::string_view f = TrimBlanks(field);
  if (f.size() >= 3 && f[0] == '0' && f[1] == 'x' && platform::HexDigitValue(f[2]) >= 0)
    return platform::ScanNumber(f, 16, value) > 0;
  return platform::ScanNumber(f, 10, value) > 0;
}

void AppendF(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack buffer. Only when vsnprintf reports a longer result is the
// argument list restarted with va_start and the text formatted again into a heap string of the
// exact size. An encoding error (n < 0) appends nothing.
void AppendF(std::string* out, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out->append(buf, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  out->append(big);
}

}  // namespace

std::string SensorConfigFolder() { return platform::JoinPath(platform::ProgramFolder(), "CameraConfig/"); }

// Returns the text after the last '/' or '\\'. Text without either is returned whole, and a
// trailing separator gives an empty string.
std::string FileNamePart(const std::string& text) {
  const size_t pos = text.find_last_of("\\/");
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// Keeps only the last path component, without control bytes, so a sensor name cannot lead outside
// the folder. "../IMX" gives "IMX.ini", while "a/.." or an empty name gives an empty string, which
// callers treat as failure.
std::string SensorConfigFileName(const std::string& sensorName) {
  const std::string part = DropControls(FileNamePart(sensorName));
  if (part.empty() || part == "." || part == "..") return {};
  return part + ".ini";
}

// Returns the number of words stored, which is always even. Each call scans the file from the
// start. Only the first matching header is used, and reading ends at the next line starting with
// '['. A capacity below 2 or an unreadable file gives 0.
int ReadRegisterSection(const std::string& path, const std::string& section, uint32_t* buffer, int capacity) {
  if (!buffer || capacity < 2) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::string header = section;
  LowerAscii(&header);
  header = std::string(TrimBlanks(header));

  int count = 0;
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    // Everything from the first '/' is dropped as a comment, and everything after the first ']' is
    // cut, so "[ParaList] // x" still matches. A line beginning with either character is skipped.
    const size_t slash = line.find('/');
    if (slash == 0) continue;
    if (slash != std::string::npos) line.resize(slash);
    const size_t bracket = line.find(']');
    if (bracket == 0) continue;
    if (bracket != std::string::npos) line.resize(bracket + 1);
    // Lowercasing lets "[PARALIST]" match the header and lets "0X3000" parse as hexadecimal.
    LowerAscii(&line);
    line = std::string(TrimBlanks(line));

    if (!inSection) {
      if (line == header) inSection = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') break;

    // Only the first two comma-separated fields count: "0x3000,0x12,0x01" gives reg 0x3000 and
    // value 0x12. A line whose field is not a number is skipped without ending the section.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;  // no value field
    const size_t comma2 = line.find(',', comma + 1);
    const std::string regText = line.substr(0, comma);
    const std::string valText =
        line.substr(comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1);
    uint32_t reg = 0, val = 0;
    if (!ParseListNumber(regText, &reg) || !ParseListNumber(valText, &val)) continue;
    // Both checks keep the count even and stop reading once fewer than two words are free, so a
    // full buffer ends the section instead of being overrun.
    if (count + 2 > capacity) break;
    buffer[count++] = reg;
    buffer[count++] = val;
    if (count + 2 > capacity) break;
  }
  return count;
}

// Each list buffer is sized to exactly its capacity from kSensorLists and zeroed, so words from an
// earlier, longer load cannot show through.
void PrepareFileListBuffers(SensorFileBuffers* buffers) {
  if (!buffers) return;
  for (const SensorListInfo& info : kSensorLists) {
    std::vector<uint32_t>& b = buffers->lists[info.id];
    if (b.size() != static_cast<size_t>(info.capacity)) b.resize(static_cast<size_t>(info.capacity));
    std::fill(b.begin(), b.end(), 0u);
  }
}

int LoadSensorConfigFile(const std::string& path, SensorFileBuffers* buffers, SensorConfig* out) {
  if (!buffers || !out) return 0;
  PrepareFileListBuffers(buffers);
  // The record is zeroed before anything is read, so after a failure it has width 0 and reads as
  // no sensor.
  ZeroSensorConfig(out);

  int counts[kSensorListCount] = {};
  for (const SensorListInfo& info : kSensorLists) {
    std::vector<uint32_t>& b = buffers->lists[info.id];
    counts[info.id] = ReadRegisterSection(path, info.section, b.data(), static_cast<int>(b.size()));
    // ParaList comes first in kSensorLists, so a file without register pairs there fails before
    // the other sections are read or any key is taken.
    if (info.id == kParaList && counts[info.id] == 0) return 0;
  }

  // Scalar keys are read from the [Sensor] section; missing keys default to type 2, FlagMask 255,
  // mclk 1 and 0 for the rest.
  const SettingsFile file(path);
  const char* S = "Sensor";
  out->Quick_w = file.GetInt(S, "Quick_w", 0);
  out->Quick_h = file.GetInt(S, "Quick_h", 0);
  out->width = file.GetInt(S, "width", 0);
  out->height = file.GetInt(S, "height", 0);
  out->type = file.GetInt(S, "type", 2);
  out->port = file.GetInt(S, "port", 0);
  out->pin = file.GetInt(S, "pin", 0);
  out->SlaveID = file.GetInt(S, "SlaveID", 0);
  out->mode = file.GetInt(S, "mode", 0);
  out->FlagReg = file.GetInt(S, "FlagReg", 0);
  out->FlagMask = file.GetInt(S, "FlagMask", 255);
  out->FlagData = file.GetInt(S, "FlagData", 0);
  out->FlagReg1 = file.GetInt(S, "FlagReg1", 0);
  out->FlagMask1 = file.GetInt(S, "FlagMask1", 0);
  out->FlagData1 = file.GetInt(S, "FlagData1", 0);
  out->outformat = file.GetInt(S, "outformat", 0);
  out->mclk = static_cast<uint32_t>(file.GetInt(S, "mclk", 1));
  out->avdd = file.GetInt(S, "avdd", 0);
  out->dovdd = file.GetInt(S, "dovdd", 0);
  out->dvdd = file.GetInt(S, "dvdd", 0);

  // Lists are copied only after all keys are read. The counts are even, so AssignSensorConfigList
  // drops no word.
  for (const SensorListInfo& info : kSensorLists)
    AssignSensorConfigList(out, info.id, buffers->lists[info.id].data(), static_cast<size_t>(counts[info.id]));

  SetSensorConfigName(out, file.GetString(S, "SensorName", ""));
  return 1;
}

std::string FormatSensorConfigFile(const SensorConfig& cfg, const SensorFileSettings& s) {
  // Only the bytes before the terminator; the array may lack one if filled by hand.
  // Without control characters, and trimmed as the loader trims it, so that the name
  // written is the name loaded back.
  const std::string name(platform::TrimBlanks(
      DropControls(std::string(cfg.SensorName, strnlen(cfg.SensorName, sizeof cfg.SensorName)))));
  std::string o;
  // Reserves about 4 KB of fixed text plus eight bytes per list word; the string still grows if
  // this estimate is short.
  o.reserve(4096 + static_cast<size_t>(std::max(cfg.ParaListSize, 0)) * 8);
  auto line = [&o](const std::string& text) { o += text; o += "\r\n"; };
  auto fmt = [&o](const char* f, auto... args) { AppendF(&o, f, args...); o += "\r\n"; };

  line("//" + name + ".ini");
  line("//Preview Type: 0:Raw 10 bit; 1:Raw 8 bit; 2:YUV422_8bit; 3:RAW16");
  line("//Preview Type: 4:RGB565;5:Pixart SPI;6:MIPI 10bit;7:MIPI 12bit");
  line("//Preview Type: 8: MTK SPI;9:YUV422_10bit;0x0a:YUV422_12bit;0x0b:MIPI 14bit");
  line("//I2C Mode    :0:Normal 8Addr,8Data;  1:Samsung 8 Addr,8Data; 2:Micron 8 Addr,16Data");
  line("//I2C Mode    :3:Stmicro 16Addr,8Data;4:Micron2 16 Addr,16Data");
  line("//Out Format  :0:YCbYCr/RG_GB; 1:YCrYCb/GR_BG; 2:CbYCrY/GB_RG; 3:CrYCbY/BG_GR");
  line("//MCLK Speed  :0:12M; 1:24M; 2:48M");
  line("");

  // Casting to unsigned makes %x print a negative value as its 32-bit pattern, e.g. -1 as
  // ffffffff.
  auto hex = [](int32_t v) { return static_cast<unsigned>(v); };
  line("[Sensor]");
  // The reader strips one pair of quotes around a value: a name in quotes gets a
  // second pair so that it loads back with its own.
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  line("SensorName   = " + (quoted ? "\"" + name + "\"" : name));
  fmt("width   = %d", cfg.width);
  fmt("height  = %d", cfg.height);
  fmt("port    = %d", cfg.port);
  fmt("type    = %d", cfg.type);
  fmt("pin     = %d", cfg.pin);
  fmt("SlaveID  = 0x%x", hex(cfg.SlaveID));
  fmt("mode     = %d", cfg.mode);
  fmt("FlagReg  = 0x%x", hex(cfg.FlagReg));
  fmt("FlagMask = 0x%x", hex(cfg.FlagMask));
  fmt("FlagData = 0x%x", hex(cfg.FlagData));
  fmt("FlagReg1 = 0x%x", hex(cfg.FlagReg1));
  fmt("FlagMask1 = 0x%x", hex(cfg.FlagMask1));
  fmt("FlagData1 = 0x%x", hex(cfg.FlagData1));
  // Hexadecimal as the key always was, but the reader takes digits without "0x" as
  // decimal: codes 0-9 keep their single digit, larger codes carry the prefix so that
  // they load back the same.
  fmt(hex(cfg.outformat) <= 9 ? "outformat  = %x" : "outformat  = 0x%x", hex(cfg.outformat));
  // The quick size and the nominal supplies the file was loaded with (0, the loader's
  // default, is left out), so that writing over the loaded file keeps them.
  const std::pair<const char*, int32_t> carried[] = {{"Quick_w  = %d", cfg.Quick_w}, {"Quick_h  = %d", cfg.Quick_h},
                                                     {"avdd     = %d", cfg.avdd},    {"dovdd    = %d", cfg.dovdd},
                                                     {"dvdd     = %d", cfg.dvdd}};
  for (const auto& [format, value] : carried)
    if (value != 0) fmt(format, value);
  line("");
  // The clock written comes from the settings, not from the record's mclk field.
  fmt("mclk   = %f", s.mclkMHz);

  line("[POWER]");
  fmt("avdd     = %d", s.AVDD_mv);
  fmt("dovdd     = %d", s.DOVDD_mv);
  fmt("dvdd     = %d", s.DVDD_mv);
  fmt("afvcc    = %d", s.AFVCC_mv);
  fmt("avdd2    = %d", s.AVDD2_mv);
  fmt("oisvdd    = %d", s.AUX1_mv);
  fmt("vpp    = %d", s.VPP_mv);
  fmt("avdd_En = %d", s.AVDD_SW);
  fmt("dovdd_En     = %d", s.DOVDD_SW);
  fmt("dvdd_En     = %d", s.DVDD_SW);
  fmt("afvcc_En    = %d", s.AFVCC_SW);
  fmt("avdd2_En    = %d", s.AVDD2_SW);
  fmt("oisvdd_En    = %d", s.AUX1_SW);
  fmt("vpp_En    = %d", s.VPP_SW);
  fmt("Ext0    = %d", 0);
  fmt("Ext1    = %d", 0);
  fmt("Ext2    = %d", 0);

  line("[GPIO]");
  fmt("m_GPIOEN   = %x", hex(s.Gpio_EN));
  fmt("m_GPIO1    = %x", hex(s.PO1));
  fmt("m_GPIO2    = %x", hex(s.PO2));
  fmt("m_GPIO3    = %x", hex(s.PO3));
  fmt("m_GPIO4    = %x", hex(s.PO4));
  fmt("m_GPIO5    = %x", 0u);

  // Both error-filter keys follow Show_Dis: 0 writes 1, and any other value writes 0.
  const unsigned crcErr = s.Show_Dis == 0 ? 1u : 0u;
  line("[Mipi]");
  fmt("m_byPhyType   = %x", hex(s.MIPI_Type));
  // The lane count is written one above the setting's value, e.g. a setting of 3 writes 4.
  fmt("m_byLaneCnt   = %x", hex(s.MIPI_LANE_Cnt + 1));
  fmt("m_MipilpEn   = %x", hex(s.MIPI_CLK_LP));
  fmt("m_MipilpCHK  = %x", hex(s.MIPI_LP_CHK));
  fmt("m_uLp00MinTime  = %d", s.m_uLp00MinTime);
  fmt("m_LRTE    = %x", 0u);
  fmt("CrcErrEn    = %x", crcErr);
  fmt("SizeErrEn    = %x", crcErr);
  fmt("m_MipiPacketEn  = %x", hex(s.EnMipiPacket));
  fmt("m_iPackID_Count = %x", hex(s.iPackIDNum));
  fmt("m_iPackID0    = %x", hex(s.iPackID01));
  fmt("m_iPackID1    = %x", hex(s.iPackID02));
  fmt("m_iPackID2    = %x", hex(s.iPackID03));
  fmt("m_ImageVc    = %x", hex(s.ImageVc));
  fmt("m_VcFilterEnable    = %x", hex(s.VcFilterEnable));

  line("[DVP]");
  fmt("m_HDPol    = %x", hex(s.HSYNC_Polarity));
  fmt("m_VDPol    = %x", hex(s.VSYNC_Polarity));
  fmt("m_pclkPol    = %x", hex(s.PCLK_Polarity));

  line("[IIC]");
  fmt("m_InitsensorMode    = %x", hex(s.m_InitsensorMode));
  fmt("m_I2cRate    = %d", 400);
  fmt("m_PullupResistorSel    = %x", 0u);
  fmt("m_I2cAckWait    = %d", s.m_uAckWait);
  line("");

  line("[ParaList]");
  const char* pairFormat;
  // Register and value widths follow the I2C mode: 8-bit fields print two digits and 16-bit fields
  // four, e.g. mode 3 writes reg 0x3000, value 0x12 as "0x3000,0x12,". The widths are minimums, so
  // larger values print all their digits. The reader's field split ignores the trailing comma.
  switch (cfg.mode) {
    case 0:
    case 1: pairFormat = "0x%02x,0x%02x,"; break;
    case 2: pairFormat = "0x%02x,0x%04x,"; break;
    case 3: pairFormat = "0x%04x,0x%02x,"; break;
    default: pairFormat = "0x%04x,0x%04x,"; break;  // mode 4 and the wider modes
  }
  auto pairs = [&](SensorListId id) {
    // SensorConfigListWords limits the loop to the vector and to whole pairs, so a size field set
    // by hand cannot make it read past the list.
    const std::span<const uint32_t> words = SensorConfigListWords(cfg, id);
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
      AppendF(&o, pairFormat, static_cast<unsigned>(words[i]), static_cast<unsigned>(words[i + 1]));
      o += "\r\n";
    }
  };
  pairs(kParaList);
  // The other lists the record holds (the sleep, quick, focus, exposure and gain lists),
  // each under its own header; an empty list is left out, as it loads back empty.
  for (const SensorListInfo& info : kSensorLists) {
    if (info.id == kParaList || SensorConfigListWords(cfg, info.id).size() < 2) continue;
    line(info.section);
    pairs(info.id);
  }

  line("[PinDef]");
  // Reads s.pins[0] to s.pins[25], so the settings must hold at least 26 pins.
  for (int i = 0; i < 26; ++i) fmt("PIN%d=%d", i, s.pins[i]);
  line("");
  return o;
}

int WriteSensorConfig(const SensorConfig* active, const SensorFileSettings& settings, std::string* path,
                      const std::string& folder) {
  // No file is written for a record without a sensor (width 0) or whose name gives no file name.
  // `path` is set before writing, so it holds the target even when the write fails.
  if (!active || active->width == 0) return 0;
  const std::string fileName =
      SensorConfigFileName(std::string(active->SensorName, strnlen(active->SensorName, sizeof active->SensorName)));
  if (fileName.empty()) return 0;
  const std::string target = platform::JoinPath(folder, fileName);
  if (path) *path = target;
  return platform::ReplaceFileContents(target, FormatSensorConfigFile(*active, settings)) ? 1 : 0;
}

int StoreChosenConfigFile(const std::string& path) { return WriteProfileString("Last Load File", "FileName", path); }
