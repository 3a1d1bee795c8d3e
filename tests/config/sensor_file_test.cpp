// Sensor configuration files: the list reader, the loader, the writer and its file
// names, and the shipped configuration of the simulated sensor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_files.h"
#include "app/config/register_list.h"
#include "app/config/sensor_config.h"
#include "app/config/sensor_file.h"
#include "app/config/settings_file.h"
#include "platform/file_replace.h"

namespace fs = std::filesystem;

namespace {

using testfiles::ReadAll;
using testfiles::ScopedProgramFolder;
using testfiles::TempDir;
using testfiles::WriteAll;

const std::string kData = std::string(OSTREVO_TEST_DATA) + "/config/";

std::vector<uint32_t> ReadSection(const std::string& section, int capacity = 1024) {
  std::vector<uint32_t> buf(static_cast<size_t>(capacity) + 4, 0xdeadbeef);
  const int n = ReadRegisterSection(kData + "register_sections.ini", section, buf.data(), capacity);
  EXPECT_GE(n, 0);
  EXPECT_EQ(buf[static_cast<size_t>(capacity)], 0xdeadbeefu) << "wrote past the capacity";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// ---- ReadRegisterSection -------------------------------------------------------

TEST(ReadRegisterSection, LineRules) {
  struct Case {
    const char* section;
    std::vector<uint32_t> words;
  } cases[] = {
      // comment after the pair, ';' lines, '/' and ']' at column 0, next section ends
      {"[Comments]", {0x3012, 0x0a, 0x20, 0x21}},
      // header in capitals with blanks around it; upper-case X; decimal; blanks and
      // trailing commas; non-numeric or missing fields skipped; extra fields ignored;
      // negative decimal; directive words are plain numbers here
      {"[ParaList]",
       {0x3012, 0x0a, 0x3012, 0x0a, 0x10, 20, 16, 0x20, 0x60, 0x61, 0xffffffffu, 0x00, 0xffff, 0xfef1}},
      {"  [tail] ", {0x99, 0x99}},
      {"[Empty]", {}},
      {"[Missing]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(ReadSection(c.section), c.words);
  }
}

TEST(ReadRegisterSection, CapacityKeepsWholePairs) {
  EXPECT_EQ(ReadSection("[Four]", 8).size(), 8u);
  EXPECT_EQ(ReadSection("[Four]", 6), (std::vector<uint32_t>{0x01, 0x11, 0x02, 0x12, 0x03, 0x13}));
  EXPECT_EQ(ReadSection("[Four]", 5).size(), 4u);  // a third pair does not fit
  EXPECT_EQ(ReadSection("[Four]", 1).size(), 0u);
}

TEST(ReadRegisterSection, BadArguments) {
  uint32_t buf[4];
  EXPECT_EQ(ReadRegisterSection("/nonexistent/file.ini", "[ParaList]", buf, 4), 0);
  EXPECT_EQ(ReadRegisterSection(kData + "register_sections.ini", "[Four]", nullptr, 4), 0);
  EXPECT_EQ(ReadRegisterSection(kData + "register_sections.ini", "[Four]", buf, 0), 0);
}

// ---- file names ----------------------------------------------------------------

TEST(SensorConfigFileName, NamePartAndRefusals) {
  struct Case {
    std::string sensorName;
    std::string fileName;  // empty: refused
  } cases[] = {
      {"SIM4208", "SIM4208.ini"},
      {"a/b", "b.ini"},
      {"vendor\\b", "b.ini"},
      {"x\\..\\..\\foo", "foo.ini"},
      {"../../etc/passwd", "passwd.ini"},
      {"a\\b/c", "c.ini"},
      {"SIM\r\n[Evil]", "SIM[Evil].ini"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"x/..", ""},
      {"a\\.", ""},
      {"a/", ""},
      {"\x01\x02", ""},
      {".\t.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensorName);
    EXPECT_EQ(SensorConfigFileName(c.sensorName), c.fileName);
  }
  EXPECT_EQ(FileNamePart("CameraConfig\\abc.ini"), "abc.ini");
  EXPECT_EQ(FileNamePart("abc.ini"), "abc.ini");
}

// ---- writer and loader ---------------------------------------------------------

SensorConfig Tst100() {
  SensorConfig cfg;
  SetSensorConfigName(&cfg, "vendor/TST100");
  cfg.width = 1600;
  cfg.height = 1200;
  cfg.Quick_w = 800;
  cfg.Quick_h = 600;
  cfg.port = 1;
  cfg.type = 2;
  cfg.pin = 2;
  cfg.SlaveID = 0x30;
  cfg.mode = 2;
  cfg.FlagReg = 0x3000;
  cfg.FlagMask = 0xff00;
  cfg.FlagData = 0x2500;
  cfg.FlagReg1 = 0x3001;
  cfg.outformat = 3;
  cfg.mclk = 24000;
  cfg.avdd = 2800;
  const uint32_t para[] = {0x30, 0x5678, 0x31, 0x0001, 0xffff, 0x000a};
  AssignSensorConfigList(&cfg, kParaList, para, 6);
  const uint32_t sleep[] = {0x0100, 0x00};
  AssignSensorConfigList(&cfg, kSleepParaList, sleep, 2);
  return cfg;
}

SensorFileSettings Tst100Settings() {
  SensorFileSettings s;
  s.mclkMHz = 19.2;
  s.DVDD_mv = 1500;
  s.AVDD2_mv = 1000;
  s.AUX1_mv = 3300;
  s.AFVCC_SW = 0;
  s.AVDD2_SW = 1;
  s.Gpio_EN = 1;
  s.PO1 = 1;
  s.PO3 = 1;
  s.MIPI_Type = 1;
  s.MIPI_LANE_Cnt = 1;
  s.MIPI_CLK_LP = 1;
  s.m_uLp00MinTime = 12;
  s.Show_Dis = 1;
  s.EnMipiPacket = 1;
  s.iPackIDNum = 2;
  s.iPackID01 = 0x2b;
  s.iPackID02 = 0x2c;
  s.ImageVc = 1;
  s.HSYNC_Polarity = 1;
  s.PCLK_Polarity = 1;
  s.m_InitsensorMode = 1;
  s.m_uAckWait = 500;
  s.pins[0] = 13;
  s.pins[1] = 15;
  return s;
}

TEST(WriteSensorConfig, GoldenFileByteForByte) {
  TempDir dir;
  const SensorConfig cfg = Tst100();
  std::string path;
  ASSERT_EQ(WriteSensorConfig(&cfg, Tst100Settings(), &path, dir.path()), 1);
  EXPECT_EQ(path, dir / "TST100.ini");
  EXPECT_EQ(ReadAll(path), ReadAll(kData + "write_golden_TST100.ini"));
}

TEST(WriteSensorConfig, ParaListLineFormatFollowsMode) {
  struct Case {
    int mode;
    const char* line;
  } cases[] = {{0, "0x30,0x5678,"}, {1, "0x30,0x5678,"}, {2, "0x30,0x5678,"},
               {3, "0x0030,0x5678,"}, {4, "0x0030,0x5678,"}, {0, "0x05,0x07,"}, {3, "0x0005,0x07,"},
               {2, "0x05,0x0007,"}, {4, "0x0005,0x0007,"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SensorConfig cfg = Tst100();
    cfg.mode = cases[i].mode;
    AssignSensorConfigList(&cfg, kSleepParaList, nullptr, 0);
    const uint32_t pair[] = {i < 5 ? 0x30u : 0x05u, i < 5 ? 0x5678u : 0x07u};
    AssignSensorConfigList(&cfg, kParaList, pair, 2);
    const std::string text = FormatSensorConfigFile(cfg, SensorFileSettings{});
    EXPECT_NE(text.find("[ParaList]\r\n" + std::string(cases[i].line) + "\r\n[PinDef]\r\n"), std::string::npos)
        << "mode " << cases[i].mode << " expected " << cases[i].line;
  }
}

TEST(WriteSensorConfig, ControlCharactersOfTheNameAreNotWritten) {
  TempDir dir;
  SensorConfig cfg = Tst100();
  SetSensorConfigName(&cfg, "EVIL\r\n[ParaList]\r\n0x0100,0x00");
  std::string path;
  ASSERT_EQ(WriteSensorConfig(&cfg, SensorFileSettings{}, &path, dir.path()), 1);
  EXPECT_EQ(path, dir / "EVIL[ParaList]0x0100,0x00.ini");
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.rfind("//EVIL[ParaList]0x0100,0x00.ini\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nSensorName   = EVIL[ParaList]0x0100,0x00\r\n"), std::string::npos);
  SensorFileBuffers buffers;
  SensorConfig back;
  ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &back), 1);
  EXPECT_EQ(std::vector<uint32_t>(back.ParaList), cfg.ParaList);  // no injected list
}

TEST(WriteSensorConfig, NothingWrittenOutsideTheFolderOrWithoutASensor) {
  TempDir dir;
  const std::string folder = dir / "CameraConfig";
  fs::create_directory(folder);
  WriteAll(dir / "victim.ini", "keep");

  for (const char* name : {"..", "x\\..", "a/", ""}) {
    SCOPED_TRACE(name);
    SensorConfig cfg = Tst100();
    SetSensorConfigName(&cfg, name);
    std::string path = "untouched";
    EXPECT_EQ(WriteSensorConfig(&cfg, SensorFileSettings{}, &path, folder), 0);
  }
  // The old traversal: with both separators honoured the name stays inside.
  SensorConfig cfg = Tst100();
  SetSensorConfigName(&cfg, "x\\..\\victim");
  std::string path;
  ASSERT_EQ(WriteSensorConfig(&cfg, SensorFileSettings{}, &path, folder), 1);
  EXPECT_EQ(path, folder + "/victim.ini");
  EXPECT_EQ(ReadAll(dir / "victim.ini"), "keep");

  cfg.width = 0;
  EXPECT_EQ(WriteSensorConfig(&cfg, SensorFileSettings{}, &path, folder), 0);
  EXPECT_EQ(WriteSensorConfig(nullptr, SensorFileSettings{}, &path, folder), 0);
  // Missing folder: not created, nothing written.
  cfg.width = 10;
  EXPECT_EQ(WriteSensorConfig(&cfg, SensorFileSettings{}, &path, dir / "absent"), 0);
  EXPECT_FALSE(fs::exists(dir / "absent"));
  // Only the written file is in the folder: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
}

TEST(WriteSensorConfig, WritesThroughALinkAndKeepsTheMode) {
  // The same rule as the settings files: a link is followed, the file keeps its mode.
  TempDir dir;
  const std::string folder = dir / "CameraConfig";
  fs::create_directory(folder);
  WriteAll(dir / "shared.ini", "old");
  ASSERT_EQ(chmod((dir / "shared.ini").c_str(), 0600), 0);
  fs::create_symlink(dir / "shared.ini", folder + "/TST100.ini");
  const SensorConfig cfg = Tst100();
  std::string path;
  ASSERT_EQ(WriteSensorConfig(&cfg, SensorFileSettings{}, &path, folder), 1);
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_NE(ReadAll(dir / "shared.ini").find("[Sensor]"), std::string::npos);
  EXPECT_EQ(fs::status(dir / "shared.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LoadSensorConfigFile, RoundTripOfAWrittenFile) {
  TempDir dir;
  const SensorConfig cfg = Tst100();
  std::string path;
  ASSERT_EQ(WriteSensorConfig(&cfg, Tst100Settings(), &path, dir.path()), 1);

  SensorFileBuffers buffers;
  SensorConfig back = Tst100();  // pre-filled: every field must come from the file
  ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &back), 1);
  EXPECT_STREQ(back.SensorName, "vendor/TST100");
  EXPECT_EQ(back.width, 1600);
  EXPECT_EQ(back.height, 1200);
  EXPECT_EQ(back.port, 1);
  EXPECT_EQ(back.type, 2);
  EXPECT_EQ(back.pin, 2);
  EXPECT_EQ(back.SlaveID, 0x30);
  EXPECT_EQ(back.mode, 2);
  EXPECT_EQ(back.FlagReg, 0x3000);
  EXPECT_EQ(back.FlagMask, 0xff00);
  EXPECT_EQ(back.FlagData, 0x2500);
  EXPECT_EQ(back.FlagReg1, 0x3001);
  EXPECT_EQ(back.FlagMask1, 0);
  EXPECT_EQ(back.FlagData1, 0);
  EXPECT_EQ(back.outformat, 3);
  EXPECT_EQ(back.mclk, 19u);  // integer part of the MHz written
  EXPECT_EQ(back.Quick_w, 800);
  EXPECT_EQ(back.Quick_h, 600);
  EXPECT_EQ(back.avdd, 2800);
  EXPECT_EQ(back.dovdd, 0);  // zero keys and empty lists are left out and load back so
  EXPECT_EQ(back.ParaList, cfg.ParaList);
  EXPECT_EQ(back.ParaListSize, 6);
  EXPECT_EQ(back.SleepParaList, cfg.SleepParaList);
  for (const SensorListInfo& info : kSensorLists) {
    if (info.id == kParaList || info.id == kSleepParaList) continue;
    EXPECT_TRUE((back.*info.list).empty()) << info.section;
    EXPECT_EQ(back.*info.size, 0) << info.section;
  }
}

// Writing a configuration over the file it was loaded from keeps everything the file
// carried: the quick size, the supplies and every register list, not just ParaList.
TEST(LoadSensorConfigFile, RoundTripKeepsEveryListAndTheQuickSizeAndSupplies) {
  TempDir dir;
  SensorConfig cfg = Tst100();
  cfg.dovdd = 1800;
  cfg.dvdd = 1050;
  for (const SensorListInfo& info : kSensorLists) {
    if (info.id == kParaList) continue;
    const uint32_t words[] = {0x3000u + static_cast<uint32_t>(info.id), 0x12, 0x0100, static_cast<uint32_t>(info.id)};
    AssignSensorConfigList(&cfg, info.id, words, 4);
  }
  std::string path;
  ASSERT_EQ(WriteSensorConfig(&cfg, Tst100Settings(), &path, dir.path()), 1);
  SensorFileBuffers buffers;
  SensorConfig back{};
  ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &back), 1);
  EXPECT_EQ(back.Quick_w, 800);
  EXPECT_EQ(back.Quick_h, 600);
  EXPECT_EQ(back.avdd, 2800);
  EXPECT_EQ(back.dovdd, 1800);
  EXPECT_EQ(back.dvdd, 1050);
  for (const SensorListInfo& info : kSensorLists) {
    EXPECT_EQ(back.*info.list, cfg.*info.list) << info.section;
    EXPECT_EQ(back.*info.size, cfg.*info.size) << info.section;
  }
  // Written again from what was loaded: the same file, byte for byte.
  std::string again;
  TempDir dir2;
  ASSERT_EQ(WriteSensorConfig(&back, Tst100Settings(), &again, dir2.path()), 1);
  EXPECT_EQ(ReadAll(again), ReadAll(path));
}

// Values the writer once wrote in a form the loader read differently.
TEST(LoadSensorConfigFile, AwkwardValuesLoadBackTheSame) {
  struct Case {
    int outformat;
    const char* name;
    const char* outformatLine;  // codes 0-9 keep their old bytes
  };
  const Case cases[] = {
      {0, "TST100", "outformat  = 0\r\n"},
      {9, "TST100", "outformat  = 9\r\n"},
      {10, "TST100", "outformat  = 0xa\r\n"},
      {48, "\"quoted\"", "outformat  = 0x30\r\n"},
      {-1, "\"", "outformat  = 0xffffffff\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outformat);
    TempDir dir;
    SensorConfig cfg = Tst100();
    cfg.outformat = c.outformat;
    SetSensorConfigName(&cfg, c.name);
    const std::string text = FormatSensorConfigFile(cfg, Tst100Settings());
    EXPECT_NE(text.find(c.outformatLine), std::string::npos);
    const std::string path = dir.path() + "/t.ini";
    ASSERT_TRUE(platform::ReplaceFileContents(path, text));
    SensorFileBuffers buffers;
    SensorConfig back;
    ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &back), 1);
    EXPECT_EQ(back.outformat, c.outformat);
    EXPECT_STREQ(back.SensorName, c.name);
  }
}

TEST(LoadSensorConfigFile, DefaultsAndFailure) {
  TempDir dir;
  SensorFileBuffers buffers;
  SensorConfig cfg = Tst100();

  // No [ParaList] entries: fails and leaves the record all zeros.
  WriteAll(dir / "nolist.ini", "[Sensor]\r\nwidth = 640\r\n[ParaList]\r\n; empty\r\n");
  EXPECT_EQ(LoadSensorConfigFile(dir / "nolist.ini", &buffers, &cfg), 0);
  EXPECT_EQ(cfg.width, 0);
  EXPECT_EQ(cfg.SensorName[0], '\0');
  EXPECT_TRUE(cfg.SleepParaList.empty());
  EXPECT_EQ(LoadSensorConfigFile(dir / "missing.ini", &buffers, &cfg), 0);

  // Only a list: the [Sensor] defaults.
  WriteAll(dir / "bare.ini", "[ParaList]\r\n0x10,0x20\r\n");
  ASSERT_EQ(LoadSensorConfigFile(dir / "bare.ini", &buffers, &cfg), 1);
  EXPECT_EQ(cfg.type, 2);
  EXPECT_EQ(cfg.FlagMask, 255);
  EXPECT_EQ(cfg.mclk, 1u);
  EXPECT_EQ(cfg.width, 0);
  EXPECT_EQ(cfg.ParaList, (std::vector<uint32_t>{0x10, 0x20}));

  // Buffers are reused and cleared: a second load sees nothing of the first.
  for (const SensorListInfo& info : kSensorLists)
    EXPECT_EQ(buffers.lists[info.id].size(), static_cast<size_t>(info.capacity)) << info.section;
  EXPECT_EQ(LoadSensorConfigFile(dir / "bare.ini", nullptr, &cfg), 0);
}

TEST(LoadSensorConfigFile, ShippedSimulatedSensor) {
  const std::string path = std::string(OSTREVO_TEST_DATA) + "/../../app/res/CameraConfig/SIM4208.ini";
  SensorFileBuffers buffers;
  SensorConfig cfg;
  ASSERT_EQ(LoadSensorConfigFile(path, &buffers, &cfg), 1);
  EXPECT_STREQ(cfg.SensorName, "SIM4208");
  EXPECT_EQ(cfg.SlaveID, 0x6c);
  EXPECT_EQ(cfg.mode, kI2cMode16Addr8Data);
  EXPECT_EQ(cfg.FlagReg, 0x0016);
  EXPECT_EQ(cfg.FlagData, 0x42);
  EXPECT_EQ(cfg.FlagMask, 0xff);
  EXPECT_EQ(cfg.FlagReg1, 0x0017);
  EXPECT_EQ(cfg.FlagData1, 0x08);
  EXPECT_EQ(cfg.FlagMask1, 0xff);
  EXPECT_EQ(cfg.width, 4208);
  EXPECT_EQ(cfg.height, 3120);
  EXPECT_EQ(cfg.Quick_w, 2104);
  EXPECT_EQ(cfg.Quick_h, 1560);
  EXPECT_EQ(cfg.port, kPortMipi);
  EXPECT_EQ(cfg.type, kTypeMipi10);
  EXPECT_EQ(cfg.outformat, kOutYCbYCr_RG_GB);
  EXPECT_EQ(cfg.mclk, 24u);

  const std::vector<uint32_t> full = {
      0x0103, 0x01, 0xffff, 0x0a, 0x0112, 0x0a, 0x0113, 0x0a, 0x0340, 0x0c, 0x0341, 0x4e, 0x0342, 0x12,
      0x0343, 0x30, 0x034c, 0x10, 0x034d, 0x70, 0x034e, 0x0c, 0x034f, 0x30, 0x0900, 0x00, 0x0202, 0x0c,
      0x0203, 0x00, 0x0204, 0x00, 0x0205, 0x40, 0x0600, 0x00, 0x0601, 0x00, 0x0100, 0x01};
  std::vector<uint32_t> quick = full;
  quick[17] = 0x08;
  quick[19] = 0x38;
  quick[21] = 0x06;
  quick[23] = 0x18;
  quick[25] = 0x01;
  EXPECT_EQ(cfg.ParaList, full);
  EXPECT_EQ(cfg.Quick_ParaList, quick);
  EXPECT_EQ(cfg.SleepParaList, (std::vector<uint32_t>{0x0100, 0x00}));
  EXPECT_EQ(cfg.AF_InitParaList,
            (std::vector<uint32_t>{0xfff8, 0x1c, 0xfffe, 0x00, 0x02, 0x00, 0x03, 0x01, 0x04, 0x2c, 0xfff8, 0x6c, 0xfffe, 0x03}));

  // The frame size the list programs (big-endian width/height registers).
  EXPECT_EQ((full[17] << 8 | full[19]), 4208u);
  EXPECT_EQ((full[21] << 8 | full[23]), 3120u);
  EXPECT_EQ((quick[17] << 8 | quick[19]), 2104u);
  EXPECT_EQ((quick[21] << 8 | quick[23]), 1560u);

  // The focus list reaches the driver IC at 0x1c in 8-bit mode and hands the bus back.
  std::vector<RegisterStep> writes;
  RegisterListWalker walker(SensorConfigListWords(cfg, kAF_InitParaList), 0x6c, 3);
  RegisterStep s;
  while (walker.Next(&s))
    if (s.kind == RegisterStepKind::kWrite) writes.push_back(s);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].slave, 0x1c);
  EXPECT_EQ(writes[0].mode, kI2cMode8Addr8Data);
  EXPECT_EQ(writes[0].reg, 0x02u);
  EXPECT_EQ(walker.Slave(), 0x6c);
  EXPECT_EQ(walker.Mode(), 3);
}

TEST(StoreChosenConfigFile, WritesLastLoadFile) {
  TempDir dir;
  SetProfilePathRaw(dir / "vgset.ini");
  EXPECT_EQ(StoreChosenConfigFile("/opt/x/CameraConfig/SIM4208.ini"), 1);
  EXPECT_EQ(GetProfileString("Last Load File", "FileName", ""), "/opt/x/CameraConfig/SIM4208.ini");
  ResetProfilePath();
}

}  // namespace
