// Export of sensor configuration files into the "ez" format.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_files.h"
#include "app/config/sensor_export.h"
#include "app/config/sensor_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

using testfiles::ReadAll;
using testfiles::ScopedProgramFolder;
using testfiles::TempDir;
using testfiles::WriteAll;

// Folder of the golden files; the trailing slash lets a file name be appended directly.
const std::string kData = std::string(OSTREVO_TEST_DATA) + "/config/";

// Converts UTF-8 text to GBK with iconv so it can be compared with the export. It returns an empty
// string when the converter cannot be opened or the text fails to convert, and the caller treats
// empty as failure.
std::string Utf8ToGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8;
  std::string out(utf8.size() * 2 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  // iconv moves ip and op forward and lowers il and ol as it converts.
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  // ol is the room left unused, so this keeps only the bytes iconv wrote.
  out.resize(out.size() - ol);
  return out;
}

TEST(ConvertToExportFile, GoldenFileByteForByte) {
  TempDir dir;
  const std::string out = dir / "ezexport_input.ini";
  ASSERT_EQ(ConvertToExportFile(kData + "export_input.ini", out), 1);
  const std::string got = ReadAll(out);
  const std::string want = ReadAll(kData + "export_golden_ezexport_input.ini");
  EXPECT_EQ(got, want);

  // The Chinese comment lines are GBK, as iconv makes them from their UTF-8 text.
  for (const char* utf8 : {
           "//[Sensor_IIC]  : IIC设置",
           "//initRegMode(初始化sensor寄存器方式)   : 0-BATCH(批量); 1-SINGLE(单个)",
           "//PMU [电压,开/关,上升斜率,软件限流,工作挡位,工作电流采样速率,待机挡位,待机电流采样速率,上电时序]",
           "//GRAB : 采集设置",
           "//PARALLEL : 并口参数设置",
           "//MIPI 参数设置",
           "//OpenShort : 开短路设置",
           "//GPIO pin level(GPIO电平 0:low, 1:high)",
           "//格式: SlaveID,Reg,Value,mode 或 sleep(time)",
       }) {
    const std::string gbk = Utf8ToGbk(utf8);
    ASSERT_FALSE(gbk.empty()) << "iconv cannot convert to GBK";
    EXPECT_NE(got.find("\r\n" + gbk + "\r\n"), std::string::npos) << utf8;
  }
  // CR LF everywhere, no bare LF.
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == '\n') {
      // An LF at position 0 has no CR before it, so it fails too.
      ASSERT_TRUE(i > 0 && got[i - 1] == '\r') << "bare LF at " << i;
    }
  }
}

// Wraps list lines in a minimal file with slave 0x6c and mode 4, so each converted write shows as
// slave,reg,value,mode.
std::vector<std::string> ConvertList(const std::string& lines) {
  EzSensorConfig cfg;
  ParseSensorConfigText("[Sensor]\nSlaveID = 0x6c\nmode = 4\n[ParaList]\n" + lines, &cfg);
  return cfg.ParaList;
}

TEST(ParseSensorConfigText, ListConversionTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* lines;
    V want;
  } cases[] = {
      {"0xffff,0x0a,\n0xffff,20\n", V{"sleep(10);", "sleep(20);"}},
      {"0xffff,0xfef1\n0xffff,0x10\n0xffff,0xfef0\n0xffff,0x10\n",
       V{"//0xffff,0xfef1", "0x6c,0xffff,0x10,4", "//0xffff,0xfef0", "sleep(16);"}},
      {"0xfff8,0x20\n0x3012,0x01\n", V{"//0xfff8,0x20", "0x20,0xfff8,0x20,4", "0x20,0x3012,0x01,4"}},
      {"0xfffe,0x02,\n0x30,0x5678\n", V{"//0xfffe,0x02", "0x6c,0xfffe,0x02,2", "0x6c,0x30,0x5678,2"}},
      // the slave change still acts in plain mode
      {"0xffff,0xfef1\n0xfff8,0x20\n", V{"//0xffff,0xfef1", "//0xfff8,0x20", "0x20,0xfff8,0x20,4"}},
      {"0XFFFF,0x05\n", V{"0x6c,0XFFFF,0x05,4"}},
      {"bareword\n", V{"bareword"}},
      {" , 0x10 , 0x20 , ,\n", V{"0x6c,0x10,0x20,4"}},
      {"0x10,0x20,0x30,\n", V{"0x6c,0x10,0x20,0x30,4"}},
      {"// a comment\n\n0x10,0x20\r\n", V{"0x6c,0x10,0x20,4"}},
      {"0xffff,abc\n", V{"sleep(abc);"}},
  };
  // The rows show these rules. Lowercase 0xffff with a value becomes sleep(value), in decimal.
  // 0xffff,0xfef1 and 0xfef0 switch plain mode on and off and are kept as comments; in plain mode,
  // 0xffff pairs are written as registers. 0xfff8 sets the slave and 0xfffe sets the mode for the
  // lines that follow, and each is kept as a comment and also written. Blank fields are dropped
  // and extra fields kept. Comments and blank lines are skipped, and a line without commas passes
  // through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(ConvertList(c.lines), c.want);
  }
}

TEST(ParseSensorConfigText, DefaultsForAMinimalFile) {
  EzSensorConfig cfg;
  ParseSensorConfigText("[Sensor]\nSensorName = M\n[Mipi]\nm_iPackID0 = 0x2b\n[PinDef]\nPIN5=13\n", &cfg);
  const std::string text = ExportSensorConfig(cfg);
  // Rails absent from the input get these voltages and switches, each followed by the same seven
  // fixed values.
  const char* rails[] = {"avdd = 2800,1,", "dovdd = 1800,1,", "dvdd = 1200,1,", "afvcc = 1200,0,",
                         "avdd2 = 1800,0,", "oisvdd = 0,0,",   "vpp = 0,0,"};
  for (const char* r : rails)
    EXPECT_NE(text.find(std::string("\n") + r + "100,600,0,200,1,50,0\n"), std::string::npos) << r;
  // PackID00 takes m_iPackID0, and the other five IDs and VC_Count are 0.
  EXPECT_NE(text.find("\nPackID00 = 0x2b\nPackID01 = 0x00\nPackID02 = 0x00\nPackID03 = 0x00\nPackID04 = 0x00\n"
                      "PackID05 = 0x00\nVC_Count = 0\n\n"),
            std::string::npos);
  // Fields the input never sets are written as 0.
  EXPECT_NE(text.find("\nwidth = 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nmclk = 0.0\n"), std::string::npos);
  // slaveID is left empty rather than 0.
  EXPECT_NE(text.find("\nslaveID = \nmode = 0\nrate = 0\n"), std::string::npos);
  EXPECT_NE(text.find("\nGPIO5 = 0\n"), std::string::npos);
  // [PIN] always has 26 lines; unassigned pins read 20.
  const size_t pin = text.find("[PIN]\n");
  ASSERT_NE(pin, std::string::npos);
  std::string expected = "[PIN]\n";
  // Pin numbers have two digits; PIN05 comes from the input's PIN5, and every other pin reads 20.
  for (int i = 0; i < 26; ++i) expected += "PIN" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " = " +
                                          (i == 5 ? "13" : "20") + "\n";
  EXPECT_EQ(text.substr(pin, expected.size()), expected);
}

TEST(ParseSensorConfigText, PowerRailsAndCaseRules) {
  EzSensorConfig cfg;
  ParseSensorConfigText(
      "[power]\n"
      "afvcc_En = 1\n"      // before its rail: volt 0, on
      "dvdd = 1500\n"
      "dvdd_En = 0\n"       // switches the rail off
      "Ext0 = 7\n"          // ignored
      "[Sensor]\n"
      "Width = 99\n"        // keys compare with case: ignored
      "width = 640x\n"      // decimal up to the first other character
      "mclk = 19.25\n",
      &cfg);
  ASSERT_TRUE(cfg.pmu.count("afvcc"));
  EXPECT_EQ(cfg.pmu["afvcc"].volt, 0);
  EXPECT_EQ(cfg.pmu["afvcc"].onOff, 1);
  EXPECT_EQ(cfg.pmu["dvdd"].volt, 1500);
  EXPECT_EQ(cfg.pmu["dvdd"].onOff, 0);
  EXPECT_FALSE(cfg.pmu.count("Ext0"));
  EXPECT_EQ(cfg.width, 640);
  EXPECT_DOUBLE_EQ(cfg.mclk, 19.25);
}

// The export writes ez plus the input's name into an ExportConfig folder beside the input, and
// each call sends one message through show.
TEST(ExportSensorConfigFile, MessagesAndOutputPath) {
  TempDir dir;
  ScopedProgramFolder home(dir.path());
  fs::create_directories(dir / "CameraConfig");
  const std::string input = dir / "CameraConfig/abc.ini";
  WriteAll(input, ReadAll(kData + "export_input.ini"));

  std::vector<std::string> messages;
  auto show = [&](const std::string& m) { messages.push_back(m); };
  std::string out;

  // No ExportConfig folder: it is not created and the export fails.
  EXPECT_EQ(ExportSensorConfigFile(input, show, &out), 0);
  // out receives the path even when the export fails.
  EXPECT_EQ(out, dir / "CameraConfig/ExportConfig/ezabc.ini");
  EXPECT_FALSE(fs::exists(dir / "CameraConfig/ExportConfig"));

  fs::create_directory(dir / "CameraConfig/ExportConfig");
  EXPECT_EQ(ExportSensorConfigFile(input, show, &out), 1);
  EXPECT_EQ(ReadAll(out), ReadAll(kData + "export_golden_ezexport_input.ini"));
  EXPECT_EQ(ReadAll(input), ReadAll(kData + "export_input.ini"));  // source unchanged

  // Without out, a missing input still fails with the same message.
  EXPECT_EQ(ExportSensorConfigFile(dir / "CameraConfig/missing.ini", show), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Export fail ", "Export successful", "Export fail "}));
}

TEST(WriteAndExportSensorConfig, WritesThenExportsTheActiveRecord) {
  TempDir dir;
  ScopedProgramFolder home(dir.path());
  fs::create_directories(dir / "CameraConfig/ExportConfig");
  SensorConfig cfg;
  // Only the part of the name after the slash is used for both files.
  SetSensorConfigName(&cfg, "vendor/NEW1");
  cfg.width = 640;
  cfg.SlaveID = 0x20;
  const uint32_t para[] = {0x10, 0x01};
  AssignSensorConfigList(&cfg, kParaList, para, 2);

  std::vector<std::string> messages;
  auto show = [&](const std::string& m) { messages.push_back(m); };
  EXPECT_EQ(WriteAndExportSensorConfig(&cfg, SensorFileSettings{}, show), 1);
  EXPECT_TRUE(fs::exists(dir / "CameraConfig/NEW1.ini"));
  const std::string ez = ReadAll(dir / "CameraConfig/ExportConfig/ezNEW1.ini");
  // The record's SlaveID 0x20 leads each ParaList line, followed by the pair and mode 0.
  EXPECT_NE(ez.find("\r\n[ParaList]\r\n0x20,0x10,0x01,0\r\n"), std::string::npos);

  cfg.width = 0;  // no sensor: nothing written, nothing exported
  EXPECT_EQ(WriteAndExportSensorConfig(&cfg, SensorFileSettings{}, show), 0);
  EXPECT_EQ(messages, (std::vector<std::string>{"Export successful", "Export fail "}));
}

TEST(ConvertToExportFile, UnreadableInputOrUnwritableOutput) {
  TempDir dir;
  EXPECT_EQ(ConvertToExportFile(dir / "missing.ini", dir / "out.ini"), 0);
  // A failed read leaves no output file behind.
  EXPECT_FALSE(fs::exists(dir / "out.ini"));
  EXPECT_EQ(ConvertToExportFile(kData + "export_input.ini", dir / "no/such/folder/out.ini"), 0);
  // Binary garbage parses without failing.
  std::string junk;
  // 131 is odd, so each run of 256 values of i yields every byte value once.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131) & 0xff));
  WriteAll(dir / "junk.ini", "[ParaList]\n" + junk);
  EXPECT_EQ(ConvertToExportFile(dir / "junk.ini", dir / "ezjunk.ini"), 1);
}

}  // namespace
