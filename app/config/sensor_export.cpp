/*
 * Turns a sensor configuration file into the "ez" export text. ConvertToExportFile reads the whole
 * file, ParseSensorConfigText walks it line by line keeping the current section and fills an
 * EzSensorConfig, and ExportSensorConfig renders that record section by section into a string. The
 * string gets CR LF line ends before it replaces the output file. The register list is converted
 * while parsing: ConvertListLine keeps the slave address, I2C mode and plain-mode flag in the
 * record between lines, so each list line depends on the [Sensor] values and on the directive
 * lines above it. ExportSensorConfigFile and WriteAndExportSensorConfig add the output path and a
 * user message around the conversion.
 */
#include "app/config/sensor_export.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/file_replace.h"
#include "platform/number.h"
#include "platform/paths.h"

namespace {

// The Chinese comment lines, in the GBK code page.
constexpr const char kGbkIicComment[] = "//[Sensor_IIC]  : IIC\xc9\xe8\xd6\xc3";
// Adjacent literals are joined into one array, so each of these constants is written by
// ExportSensorConfig as a single text line.
constexpr const char kGbkInitRegModeComment[] =
    "//initRegMode(\xb3\xf5\xca\xbc\xbb\xafsensor\xbc\xc4\xb4\xe6\xc6\xf7\xb7\xbd\xca\xbd)   : "
    "0-BATCH(\xc5\xfa\xc1\xbf); 1-SINGLE(\xb5\xa5\xb8\xf6)";
constexpr const char kGbkPmuComment[] =
    "//PMU [\xb5\xe7\xd1\xb9,\xbf\xaa/\xb9\xd8,\xc9\xcf\xc9\xfd\xd0\xb1\xc2\xca,\xc8\xed\xbc\xfe\xcf\xde\xc1\xf7,"
    "\xb9\xa4\xd7\xf7\xb5\xb2\xce\xbb,\xb9\xa4\xd7\xf7\xb5\xe7\xc1\xf7\xb2\xc9\xd1\xf9\xcb\xd9\xc2\xca,"
    "\xb4\xfd\xbb\xfa\xb5\xb2\xce\xbb,\xb4\xfd\xbb\xfa\xb5\xe7\xc1\xf7\xb2\xc9\xd1\xf9\xcb\xd9\xc2\xca,"
    "\xc9\xcf\xb5\xe7\xca\xb1\xd0\xf2]";
constexpr const char kGbkGrabComment[] = "//GRAB : \xb2\xc9\xbc\xaf\xc9\xe8\xd6\xc3";
constexpr const char kGbkParallelComment[] = "//PARALLEL : \xb2\xa2\xbf\xda\xb2\xce\xca\xfd\xc9\xe8\xd6\xc3";
constexpr const char kGbkMipiComment[] = "//MIPI \xb2\xce\xca\xfd\xc9\xe8\xd6\xc3";
constexpr const char kGbkOpenShortComment[] = "//OpenShort : \xbf\xaa\xb6\xcc\xc2\xb7\xc9\xe8\xd6\xc3";
constexpr const char kGbkGpioComment[] = "//GPIO pin level(GPIO\xb5\xe7\xc6\xbd 0:low, 1:high)";
constexpr const char kGbkParaListComment[] = "//\xb8\xf1\xca\xbd: SlaveID,Reg,Value,mode \xbb\xf2 sleep(time)";

// Strips every character found in `chars` from both ends. A string made only of those characters
// gives an empty string; for example, TrimChars(" ,0x12, ", " ,") is "0x12".
std::string TrimChars(const std::string& s, const char* chars) {
  const size_t b = s.find_first_not_of(chars);
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

// True when `s` begins with `prefix`. rfind starting at position 0 can only match there, so the
// rest of `s` is not searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// ASCII-only case-insensitive equality. The loop stops at the shorter text, and the final test
// requires both texts to end there, so "[sensor]" equals "[Sensor]" but "[Sensor] x" does not.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Decimal conversion: leading white space, optional sign, digits up to the first
// other character; 0 without digits. Wraps to 32 bits instead of overflowing.
int32_t ToInt(const std::string& s) {
  uint32_t v = 0;
  platform::ScanNumber(s, 10, &v);
  return static_cast<int32_t>(v);
}

// Hexadecimal digits at the start of `s` (after the "0x" the caller removed); 0 without.
uint32_t HexValue(const std::string& s) {
  uint32_t v = 0;
  platform::ScanNumber(s, 16, &v);
  return v;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Measures the text with a first vsnprintf on a null buffer, then formats into a string one byte
// larger (room for the terminator) and drops that byte. The second pass needs its own copy of the
// argument list because the first pass consumed `ap`. An empty result or a formatting error (n <=
// 0) gives an empty string.
std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

// Only volt and onOff are set; the other seven numbers keep PmuRail's defaults.
PmuRail MakeRail(int32_t volt, int32_t onOff) {
  PmuRail r;
  r.volt = volt;
  r.onOff = onOff;
  return r;
}

// Turns one [ParaList] line into export lines appended to ParaList. Outer blanks and commas are
// trimmed, and a line without a comma is copied as it is. Otherwise the text before the first
// comma is the register and the rest is the value. Register lines come out as
// slave,register,value,mode using the slave and mode in force: with slave 0x6c and mode 3,
// "0x3000,0x12," becomes "0x6c,0x3000,0x12,3".
void ConvertListLine(const std::string& raw, EzSensorConfig* cfg) {
  const std::string l = TrimChars(raw, " ,\t\r\n");
  if (l.empty()) return;
  const size_t comma = l.find(',');
  if (comma == std::string::npos) {
    cfg->ParaList.push_back(l);
    return;
  }
  const std::string r = TrimChars(l.substr(0, comma), " \t\r\n");
  std::string v = TrimChars(l.substr(comma + 1), " \t\r\n");
  if (!v.empty() && v.back() == ',') v.pop_back();

  // A slave-change pair is kept as a comment. When its value is hexadecimal, it also switches the
  // slave address used by every later register line, keeping only the low 8 bits.
  if (r == "0xfff8") {
    cfg->ParaList.push_back("//" + l);
    if (StartsWith(v, "0x")) cfg->currentSlave = static_cast<uint8_t>(HexValue(v.substr(2)) & 0xff);
  } else if (r == "0xfffe") {
    cfg->ParaList.push_back("//" + l);
    if (StartsWith(v, "0x")) cfg->currentMode = static_cast<uint8_t>(HexValue(v.substr(2)) & 0xff);
  }
  // These two pause values switch plain mode on and off. They are written only as comments and
  // produce no register or sleep line.
  if (r == "0xffff" && v == "0xfef1") {
    cfg->ParaList.push_back("//" + l);
    cfg->plainMode = true;
    return;
  }
  if (r == "0xffff" && v == "0xfef0") {
    cfg->ParaList.push_back("//" + l);
    cfg->plainMode = false;
    return;
  }
  // Outside plain mode a pause pair becomes a sleep statement: "0xffff,0x0a" gives "sleep(10);",
  // and a value without 0x is copied as it is, so "0xffff,20" gives "sleep(20);".
  if (r == "0xffff" && !cfg->plainMode) {
    if (StartsWith(v, "0x"))
      cfg->ParaList.push_back(Format("sleep(%d);", static_cast<int>(HexValue(v.substr(2)))));
    else
      cfg->ParaList.push_back("sleep(" + v + ");");
    return;
  }
  // In plain mode a pause pair is kept as an ordinary register line with 0xffff as its register,
  // e.g. "0x6c,0xffff,0x0a,3".
  if (cfg->plainMode && r == "0xffff")
    cfg->ParaList.push_back(Format("0x%02x,0xffff,%s,%d", cfg->currentSlave, v.c_str(), cfg->currentMode));
  else
    cfg->ParaList.push_back(Format("0x%02x,%s,%s,%d", cfg->currentSlave, r.c_str(), v.c_str(), cfg->currentMode));
}

}  // namespace

// The trailing slash lets callers append a file name directly, as ExportSensorConfigFile does with
// "ez" + the input's name.
std::string ExportConfigFolder() {
  return platform::JoinPath(platform::ProgramFolder(), "CameraConfig/ExportConfig/");
}

void EnsurePmuRail(EzSensorConfig* cfg, const std::string& name, int32_t volt, int32_t onOff) {
  if (!cfg) return;
  // try_emplace leaves an existing rail untouched, so voltages and states read from the file win
  // over these defaults.
  cfg->pmu.try_emplace(name, MakeRail(volt, onOff));
}

void ParseSensorConfigText(const std::string& text, EzSensorConfig* cfg) {
  if (!cfg) return;
  // Starts from the slave ID and mode already in `cfg` (0 for a fresh record). The slaveID text is
  // taken to start with a two-character prefix, which is cut off before the hex digits are read.
  cfg->currentSlave =
      cfg->slaveID.size() > 2 ? static_cast<uint8_t>(HexValue(cfg->slaveID.substr(2)) & 0xff) : uint8_t{0};
  cfg->currentMode = static_cast<uint8_t>(cfg->mode & 0xff);

  std::string section;
  size_t start = 0;
  // Splits on '\n' by position. The `<=` allows one last pass for the text after the final
  // newline; that text is empty when the input ends in '\n' and is then skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimChars(text.substr(start, end - start), " \t\r\n");
    start = end + 1;
    if (line.empty()) continue;
    // Any line starting with '[' becomes the current section. Sections are compared without regard
    // to case, but keys inside a section are compared case-sensitively.
    if (line[0] == '[') {
      section = line;
      continue;
    }
    if (StartsWith(line, "//")) continue;

    // List lines are handled before the key = value split, so they are never taken as settings.
    // They use the slave and mode in force when they are reached, so [Sensor] must come before
    // [ParaList] for its SlaveID and mode to apply to them.
    if (EqualsNoCase(section, "[ParaList]")) {
      ConvertListLine(line, cfg);
      continue;
    }
    // Outside the list only key = value lines count. Anything else is ignored, and so is a key its
    // section does not know.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = TrimChars(line.substr(0, eq), " \t\r\n");
    const std::string value = TrimChars(line.substr(eq + 1), " \t\r\n");

    if (EqualsNoCase(section, "[Sensor]")) {
      if (key == "SensorName") cfg->SensorName = value;
      else if (key == "width") cfg->width = ToInt(value);
      else if (key == "height") cfg->height = ToInt(value);
      else if (key == "port") cfg->port = ToInt(value);
      else if (key == "type") cfg->type = ToInt(value);
      else if (key == "outformat") cfg->outformat = ToInt(value);
      else if (key == "mclk") cfg->mclk = std::strtod(value.c_str(), nullptr);
      else if (key == "SlaveID") {
        // The text is kept as written for export; only a value with the 0x prefix changes the
        // slave used for list lines.
        cfg->slaveID = value;
        if (StartsWith(value, "0x")) cfg->currentSlave = static_cast<uint8_t>(HexValue(value.substr(2)) & 0xff);
      } else if (key == "mode") {
        cfg->mode = ToInt(value);
        cfg->currentMode = static_cast<uint8_t>(cfg->mode & 0xff);
      } else if (key == "FlagReg") cfg->FlagReg = value;
      else if (key == "FlagMask") cfg->FlagMask = value;
      else if (key == "FlagData") cfg->FlagData = value;
      else if (key == "FlagReg1") cfg->FlagReg1 = value;
      else if (key == "FlagMask1") cfg->FlagMask1 = value;
      else if (key == "FlagData1") cfg->FlagData1 = value;
    } else if (EqualsNoCase(section, "[POWER]")) {
      // The Ext keys are not rails. A key ending in _En sets only the on/off state of its rail,
      // creating the rail at 0 mV if needed; any other key replaces the whole rail with that
      // voltage switched on. Order therefore matters: "avdd_En = 0" after "avdd = 2800" leaves
      // 2800 mV off, but placed before it the rail ends up on.
      if (key == "Ext0" || key == "Ext1" || key == "Ext2") continue;
      const int32_t v = ToInt(value);
      if (key.size() >= 3 && key.compare(key.size() - 3, 3, "_En") == 0) {
        const std::string rail = key.substr(0, key.size() - 3);
        auto it = cfg->pmu.find(rail);
        if (it != cfg->pmu.end()) it->second.onOff = v;
        else cfg->pmu.emplace(rail, MakeRail(0, v));
      } else {
        cfg->pmu[key] = MakeRail(v, 1);
      }
    } else if (EqualsNoCase(section, "[GPIO]")) {
      if (key == "m_GPIO1") cfg->GPIO1 = ToInt(value);
      else if (key == "m_GPIO2") cfg->GPIO2 = ToInt(value);
      else if (key == "m_GPIO3") cfg->GPIO3 = ToInt(value);
      else if (key == "m_GPIO4") cfg->GPIO4 = ToInt(value);
      else if (key == "m_GPIO5") cfg->GPIO5 = ToInt(value);
    } else if (EqualsNoCase(section, "[Mipi]")) {
      // [Mipi] keys map onto differently named fields. The three packet IDs are appended as text
      // in the order they appear, and the list is padded to six after the loop.
      if (key == "m_byPhyType") cfg->phyType = ToInt(value);
      else if (key == "m_byLaneCnt") cfg->laneCnt = ToInt(value);
      else if (key == "m_MipilpCHK") cfg->checkMipiLP01 = ToInt(value);
      else if (key == "m_LRTE") cfg->LRTE = ToInt(value);
      else if (key == "m_uLp00MinTime") cfg->Lp00MinTime = ToInt(value);
      else if (key == "m_iPackID_Count") cfg->PackCount = ToInt(value);
      else if (key == "m_iPackID0" || key == "m_iPackID1" || key == "m_iPackID2") cfg->PackID.push_back(value);
    } else if (EqualsNoCase(section, "[IIC]")) {
      if (key == "m_I2cRate") cfg->rate = ToInt(value);
      else if (key == "m_I2cAckWait") cfg->ackWait = ToInt(value);
      else if (key == "m_InitsensorMode") cfg->initRegMode = ToInt(value);
    } else if (EqualsNoCase(section, "[PinDef]")) {
      // The number after "PIN" is read as decimal and used as the map key, so "PIN07 = 3" sets
      // pins[7]; if a pin is repeated, the last value is kept.
      if (key.compare(0, 3, "PIN") == 0) cfg->pins[ToInt(key.substr(3))] = ToInt(value);
    }
  }

  // Rails the file did not name are added after parsing, so the [PMU] output always has these
  // seven: avdd, dovdd and dvdd switched on, the rest off.
  EnsurePmuRail(cfg, "avdd", 2800, 1);
  EnsurePmuRail(cfg, "dovdd", 1800, 1);
  EnsurePmuRail(cfg, "dvdd", 1200, 1);
  EnsurePmuRail(cfg, "afvcc", 1200, 0);
  EnsurePmuRail(cfg, "avdd2", 1800, 0);
  EnsurePmuRail(cfg, "oisvdd", 0, 0);
  EnsurePmuRail(cfg, "vpp", 0, 0);
  while (cfg->PackID.size() < 6) cfg->PackID.push_back("0x00");
}

// Builds the text in a fixed section order. Every value comes from `c` except the fixed header,
// version and vendor lines, and fields the input never set are written with EzSensorConfig's
// defaults.
std::string ExportSensorConfig(const EzSensorConfig& c) {
  std::string o;
  auto line = [&o](const std::string& text) {
    o += text;
    o += '\n';
  };

  line("[ezZQCCM_Config]");
  line("version = 1.1");
  line("");
  line("[Vendor]");
  line("VendorName = SONY");
  line("");
  line("//type          : 0-DVP Raw10; 1-Raw8; 2-YUV422; 3-RAW16; 4-RGB565;");
  line("//type          : 5-YUV SPI; 6-MIPI Raw10; 7-Raw12; 8- YUV_MTK_SPI; 11-Raw14");
  line("//port          : 0-MIPI; 1-Parallel; 2-MTK; 3-SPI; 4-TEST; 5-HISPI; 6-Z2P/Z4P; 129-SONY_LVDS; 133-PANASONIC");
  line("//outformat     : 0-YCbYCr/RG_GB; 1-YCrYCb/GR_BG; 2-CbYCrY/GB_RG; 3-CrYCbY/BG_GR");
  line("//mclk          : double, unit MHz");
  line("//pwdn_pin      : bool, pwdn work status; 0-pwdn_pin low; 1-pwdn_pin high");
  line("//reset_pin     : bool, reset work status; 0-reset_pin low; 1-reset_pin high");
  line("");

  line("[Sensor]");
  line("SensorName = " + c.SensorName);
  line(Format("width = %d", c.width));
  line(Format("height = %d", c.height));
  line(Format("port = %d", c.port));
  line(Format("type = %d", c.type));
  line(Format("pwdn_pin = %d", c.pwdn_pin));
  line(Format("reset_pin = %d", c.reset_pin));
  line(Format("outformat = %d", c.outformat));
  line(Format("mclk = %.1f", c.mclk));
  line("");

  line(kGbkIicComment);
  line("//mode(iic)     : 0-8Addr,8Data; 1-8Addr,8Data(stop); 2-8Addr,16Data; 3-16Addr,8Data; 4-16Addr,16Data");
  line("//rate(iic)     : 10 - 2000KHz");
  line(kGbkInitRegModeComment);
  line("//checkChipID   : bool, 0-don't check sensor chip id; 1-check sensor chip id;");
  line("[Sensor_IIC]");
  line("slaveID = " + c.slaveID);
  line(Format("mode = %d", c.mode));
  line(Format("rate = %d", c.rate));
  line(Format("rapid = %d", c.rapid));
  line(Format("interval = %d", c.interval));
  line(Format("ackWait = %d", c.ackWait));
  line(Format("initRegMode = %d", c.initRegMode));
  line(Format("checkChipID = %d", c.checkChipID));
  line("FlagReg = " + c.FlagReg);
  line("FlagMask = " + c.FlagMask);
  line("FlagData = " + c.FlagData);
  line("FlagReg1 = " + c.FlagReg1);
  line("FlagMask1 = " + c.FlagMask1);
  line("FlagData1 = " + c.FlagData1);
  line("");

  line("//PMU [volt,onOff,rise,ocpCurrentLimit,rang_Work,sampleSpeed_Work,rang_Standby,sampleSpeed_Standby,time]");
  line(kGbkPmuComment);
  line("[PMU]");
  // Rails are written in this fixed order. A rail missing from the map gets its default voltage,
  // off, and the numbers PmuRail uses by default; rails stored under other names are not written.
  static const struct {
    const char* name;
    int32_t defaultVolt;
  } kRails[] = {{"avdd", 2800}, {"dovdd", 1800}, {"dvdd", 1200}, {"afvcc", 0},
                {"avdd2", 0},   {"oisvdd", 0},   {"vpp", 0}};
  for (const auto& rail : kRails) {
    auto it = c.pmu.find(rail.name);
    if (it == c.pmu.end()) {
      line(Format("%s = %d,0,100,600,0,200,1,50,0", rail.name, rail.defaultVolt));
      continue;
    }
    const PmuRail& r = it->second;
    line(Format("%s = %d,%d,%d,%d,%d,%d,%d,%d,%d", rail.name, r.volt, r.onOff, r.rise, r.ocpCurrentLimit,
                r.rang_Work, r.sampleSpeed_Work, r.rang_Standby, r.sampleSpeed_Standby, r.time));
  }
  line("");

  line(kGbkGrabComment);
  line("[GRAB]");
  line(Format("TargetFormat = %d", c.TargetFormat));
  line(Format("roi_x_start = %d", c.roi_x_start));
  line(Format("roi_y_start = %d", c.roi_y_start));
  line(Format("FilterCrcError = %d", c.FilterCrcError));
  line(Format("FilterSizeError = %d", c.FilterSizeError));
  line(Format("Raw2RgbAlgorithm = %d", c.Raw2RgbAlgorithm));
  line("");

  line(kGbkParallelComment);
  line("[PARALLEL]");
  line(Format("pclk_RVS = %d", c.pclk_RVS));
  line(Format("vsync_RVS = %d", c.vsync_RVS));
  line(Format("hsync_RVS = %d", c.hsync_RVS));
  line(Format("auto_POL = %d", c.auto_POL));
  line("");

  line(kGbkMipiComment);
  line("[MIPI]");
  line(Format("phyType = %d", c.phyType));
  line(Format("laneCnt = %d", c.laneCnt));
  line(Format("checkMipiLP01 = %d", c.checkMipiLP01));
  line(Format("LRTE = %d", c.LRTE));
  line(Format("MipiMode = %d", c.MipiMode));
  line(Format("FullCap = %d", c.FullCap));
  line(Format("FsForVc = %d", c.FsForVc));
  line(Format("FeForVc = %d", c.FeForVc));
  line(Format("Lp00MinTime = %d", c.Lp00MinTime));
  line(Format("ShortPacket = %d", c.ShortPacket));
  line(Format("PackCount = %d", c.PackCount));
  // One line per stored packet ID, numbered from 00. After parsing there are at least six, e.g.
  // two IDs in the file give PackID00-01 from the file and PackID02-05 as 0x00.
  for (size_t i = 0; i < c.PackID.size(); ++i) line(Format("PackID%02zu = %s", i, c.PackID[i].c_str()));
  line(Format("VC_Count = %d", c.VC_Count));
  // VC lines appear only when VC holds entries; ParseSensorConfigText never adds any.
  for (size_t i = 0; i < c.VC.size(); ++i) line(Format("VC%02zu = %s", i, c.VC[i].c_str()));
  line("");

  line(kGbkOpenShortComment);
  line("[OpenShort]");
  line(Format("TestVolt = %d", c.TestVolt));
  line(Format("PowerCurrent = %d", c.PowerCurrent));
  line(Format("GpioCurrent = %d", c.GpioCurrent));
  line(Format("Positive = %d", c.Positive));
  line(Format("Negative = %d", c.Negative));
  line(Format("commonGND = %d", c.commonGND));
  line(Format("openLimit = %d", c.openLimit));
  line(Format("shortLimit = %d", c.shortLimit));
  line("IoMask_L = " + c.IoMask_L);
  line("IoMask_M = " + c.IoMask_M);
  line("IoMask_H = " + c.IoMask_H);
  line("");

  line(kGbkGpioComment);
  line("[GPIO]");
  line(Format("GPIO1 = %d", c.GPIO1));
  line(Format("GPIO2 = %d", c.GPIO2));
  line(Format("GPIO3 = %d", c.GPIO3));
  line(Format("GPIO4 = %d", c.GPIO4));
  line(Format("GPIO5 = %d", c.GPIO5));
  line("");

  line("[PIN]");
  // Always 26 pin lines, PIN00 to PIN25. A pin the input did not set is written as 20, and map
  // entries outside 0-25 are not written.
  for (int i = 0; i < 26; ++i) {
    auto it = c.pins.find(i);
    line(Format("PIN%02d = %d", i, it == c.pins.end() ? 20 : it->second));
  }
  line("");

  line("//ParaList : sensor initialization register");
  line(kGbkParaListComment);
  line("[ParaList]");
  // The converted list lines are written in the order they were produced during parsing.
  for (const std::string& l : c.ParaList) line(l);
  return o;
}

// Reading line by line and adding '\n' back gives a final line without a newline one as well. CR
// bytes from CR LF input stay in the lines and are trimmed during parsing.
int ConvertToExportFile(const std::string& inputPath, const std::string& outputPath) {
  try {
    std::ifstream in(inputPath, std::ios::binary);
    if (!in) return 0;
    std::string text, line;
    while (std::getline(in, line)) {
      text += line;
      text += '\n';
    }
    // A read error, as opposed to reaching end of file, fails the conversion before anything is
    // written.
    if (in.bad()) return 0;
    in.close();

    EzSensorConfig cfg;
    ParseSensorConfigText(text, &cfg);
    const std::string content = ExportSensorConfig(cfg);
    std::string crlf;
    // Each '\n' gets a '\r' in front of it; the reserve is only an estimate of the extra bytes.
    crlf.reserve(content.size() + content.size() / 16);
    for (char ch : content) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    return platform::ReplaceFileContents(outputPath, crlf) ? 1 : 0;
  } catch (...) {  // allocation failure on a huge input: report, don't crash
    return 0;
  }
}

int ExportSensorConfigFile(const std::string& path, const std::function<void(const std::string&)>& showMessage,
                           std::string* outputPath) {
  // The output name is "ez" + the input's last path component, e.g. "CameraConfig/IMX.ini" gives
  // ExportConfigFolder() + "ezIMX.ini". `outputPath` is filled before converting, so it holds the
  // path even when the conversion fails.
  const std::string out = ExportConfigFolder() + "ez" + FileNamePart(path);
  if (outputPath) *outputPath = out;
  const int ok = ConvertToExportFile(path, out);
  if (showMessage) showMessage(ok == 1 ? "Export successful" : "Export fail ");
  return ok;
}

int WriteAndExportSensorConfig(const SensorConfig* active, const SensorFileSettings& settings,
                               const std::function<void(const std::string&)>& showMessage) {
  std::string written;
  // The export step reads the file just written, so the result reflects what WriteSensorConfig
  // produced from the record and the settings, not the record alone.
  if (WriteSensorConfig(active, settings, &written) != 1) {
    if (showMessage) showMessage("Export fail ");
    return 0;
  }
  return ExportSensorConfigFile(written, showMessage);
}
