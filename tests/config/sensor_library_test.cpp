// Sensor-library file, tree lookups, recent list and record conversion, on files made
// by the library builder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/config/library_builder.h"
#include "app/config/sensor_config.h"
#include "app/config/sensor_library.h"
#include "platform/paths.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PatchU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = uint8_t(v >> (8 * i));
}

LibraryVendor Vendor(const std::string& name, std::initializer_list<const char*> sensors = {}) {
  LibraryVendor vendor{name, {}};
  for (const char* s : sensors) vendor.sensors.push_back(MakeLibrarySensor(s));
  return vendor;
}

std::vector<std::string> VendorNames(const SensorLibraryData& library) {
  std::vector<std::string> names;
  for (const auto& node : library.vendors) names.emplace_back(node->name);
  return names;
}

std::vector<std::string> RecentNames(const SensorLibraryData& library) {
  std::vector<std::string> names;
  for (const auto& entry : library.recent.names) names.emplace_back(entry, strnlen(entry, kLibraryNameSize));
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

class SensorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
  std::string PathOf(const std::string& name) const { return (fs::path(m_dir) / name).string(); }

  // Builds `description` into <dir>/name and returns the image.
  LibraryImage Build(const LibraryDescription& description, const std::string& name = "lib.dat") {
    LibraryImage image;
    std::string error;
    EXPECT_TRUE(BuildSensorLibraryImage(description, &image, &error)) << error;
    WriteBytes(PathOf(name), image.bytes);
    return image;
  }

  std::unique_ptr<SensorLibraryData> Load(const std::string& name = "lib.dat") { return LoadSensorLibrary(PathOf(name)); }

  testfiles::TempDir m_tmp{"ostrevo_library"};
  std::string m_dir = m_tmp.path();
};

// ---------------------------------------------------------------------------------
// Byte layout

TEST(SensorLibraryLayout, HeaderAndRecordSitAtTheirOffsets) {
  LibraryHeader header;
  InitLibraryHeader(&header);
  uint8_t bytes[kLibraryHeaderSize];
  EncodeLibraryHeader(header, bytes);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes), "Quorvatex2");
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 64), kLibraryNoticeText);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 114), "2014-10-31");
  EXPECT_STREQ(reinterpret_cast<char*>(bytes + 146), "2.0.0.1");
  EXPECT_EQ(bytes[180], 0xe8);
  EXPECT_EQ(bytes[181], 0x03);
  for (size_t i = 184; i < kLibraryHeaderSize; ++i) ASSERT_EQ(bytes[i], 0) << i;

  SensorRecord record{};
  std::strcpy(record.SensorName, "ABC");
  record.width = 0x11223344;
  record.mclk = 24000;
  record.tables[kQuick_ParaListTable] = {0x01020304, 6, 0};
  record.port = -1;
  record.Ext2 = 0xa0b0c0d0;
  uint8_t raw[kSensorRecordSize];
  EncodeSensorRecord(record, raw);
  EXPECT_EQ(raw[64], 0x44);
  EXPECT_EQ(raw[67], 0x11);
  EXPECT_EQ(raw[120] | raw[121] << 8, 24000);
  EXPECT_EQ(raw[124 + 8 * 12], 0x04);      // Quick_ParaList offset
  EXPECT_EQ(raw[124 + 8 * 12 + 4], 6);     // Quick_ParaList size
  EXPECT_EQ(raw[248], 0xff);
  EXPECT_EQ(raw[271], 0xa0);

  SensorRecord back{};
  DecodeSensorRecord(raw, &back);
  EXPECT_EQ(std::memcmp(&back, &record, sizeof(record)), 0);
}

// ---------------------------------------------------------------------------------
// Loading the vendor blocks

TEST_F(SensorLibraryTest, EndMarkerAndFillers) {
  struct Case {
    const char* what;
    std::vector<LibraryVendor> vendors;
    std::string endMarker;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"end marker with blanks", {Vendor("A")}, "  EndVendor \t", {"A"}},
      {"EndVendor2 is a vendor", {Vendor("EndVendor2"), Vendor("B")}, "EndVendor", {"EndVendor2", "B"}},
      {"only the end marker", {}, "EndVendor", {}},
      {"fillers are skipped", {Vendor("A"), Vendor(""), Vendor(""), Vendor(""), Vendor("B")}, "EndVendor", {"A", "B"}},
      {"no end marker", {Vendor(" Spaced ")}, "", {"Spaced"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryDescription d;
    d.vendors = c.vendors;
    d.endMarker = c.endMarker;
    Build(d);
    auto library = Load();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(VendorNames(*library), c.expected);
  }
}

TEST_F(SensorLibraryTest, EndMarkerStopsReadingBeforeLaterBlocks) {
  LibraryDescription d;
  d.vendors = {Vendor("A"), Vendor("  EndVendor  "), Vendor("Hidden", {"X"})};
  d.endMarker = "EndVendor";
  Build(d);
  auto library = Load();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(VendorNames(*library), std::vector<std::string>{"A"});
}

TEST_F(SensorLibraryTest, AtMost101BlocksFillersIncluded) {
  LibraryDescription d;
  d.vendors.push_back(Vendor("V0"));
  for (int i = 0; i < 3; ++i) d.vendors.push_back(Vendor(""));
  for (int i = 1; i <= 98; ++i) d.vendors.push_back(Vendor(std::string("V").append(std::to_string(i))));
  // Blocks 1..101 are V0, three fillers and V1..V97; V98 is the 102nd block.
  Build(d);
  auto library = Load();
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->vendors.size(), 98u);
  EXPECT_STREQ(library->vendors.back()->name, "V97");
  EXPECT_EQ(FindVendor(&library->vendors, "V98"), nullptr);
}

TEST_F(SensorLibraryTest, ByteCountsGiveRecordsInFileOrder) {
  LibraryDescription d;
  d.vendors = {Vendor("Empty"), Vendor("Two", {"S1", "S2"})};
  LibraryImage image = Build(d);
  EXPECT_EQ(image.bytes[image.vendorOffsets[0] + 64], 0);    // count 0
  EXPECT_EQ(image.bytes[image.vendorOffsets[1] + 64], 0x20);  // 544 = 0x220
  EXPECT_EQ(image.bytes[image.vendorOffsets[1] + 65], 0x02);
  auto library = Load();
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->vendors.size(), 2u);
  EXPECT_TRUE(library->vendors[0]->records.empty());
  ASSERT_EQ(library->vendors[1]->records.size(), 2u);
  EXPECT_STREQ(library->vendors[1]->records[0]->SensorName, "S1");
  EXPECT_STREQ(library->vendors[1]->records[1]->SensorName, "S2");
}

TEST_F(SensorLibraryTest, CorruptByteCountIsBoundedByTheFile) {
  LibraryDescription d;
  d.vendors = {Vendor("A", {"S1", "S2"}), Vendor("B", {"S3"})};
  d.endMarker = "";
  LibraryImage image = Build(d);
  PatchU32(&image.bytes, image.vendorOffsets[0] + 64, 0xffffffffu);
  WriteBytes(PathOf("lib.dat"), image.bytes);
  auto library = Load();
  ASSERT_NE(library, nullptr);
  // A's block swallows the rest of the file: whole records only, then the reader stops.
  ASSERT_EQ(library->vendors.size(), 1u);
  const size_t left = image.bytes.size() - (image.vendorOffsets[0] + 68);
  EXPECT_EQ(library->vendors[0]->records.size(), left / kSensorRecordSize);
  EXPECT_STREQ(library->vendors[0]->records[0]->SensorName, "S1");
}

TEST_F(SensorLibraryTest, FileEndingInsideABlockKeepsWhatWasWhole) {
  LibraryDescription d;
  d.vendors = {Vendor("A", {"S1"}), Vendor("B", {"S2", "S3"})};
  LibraryImage image = Build(d);
  struct Case {
    size_t length;
    std::vector<std::string> vendors;
    size_t recordsOfLast;
  };
  const size_t b = image.vendorOffsets[1];
  const Case cases[] = {
      {b + 10, {"A"}, 1},                        // inside B's name
      {b + 66, {"A"}, 1},                        // inside B's byte count
      {b + 68 + 272 + 100, {"A", "B"}, 1},       // inside B's second record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    WriteBytes(PathOf("cut.dat"), std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + c.length));
    auto library = Load("cut.dat");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(VendorNames(*library), c.vendors);
    EXPECT_EQ(library->vendors.back()->records.size(), c.recordsOfLast);
  }
}

TEST_F(SensorLibraryTest, ByteCountNotAMultipleOfTheRecordSizeSkipsItsTail) {
  LibraryDescription d;
  d.vendors = {Vendor("A", {"S1"}), Vendor("B", {"S2"})};
  LibraryImage image = Build(d);
  // Give A ten bytes of tail after its record and count them.
  const size_t tail = image.vendorOffsets[1];
  image.bytes.insert(image.bytes.begin() + tail, 10, uint8_t{0x55});
  PatchU32(&image.bytes, image.vendorOffsets[0] + 64, kSensorRecordSize + 10);
  WriteBytes(PathOf("lib.dat"), image.bytes);
  auto library = Load();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(VendorNames(*library), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(library->vendors[0]->records.size(), 1u);
  ASSERT_EQ(library->vendors[1]->records.size(), 1u);
  EXPECT_STREQ(library->vendors[1]->records[0]->SensorName, "S2");
}

// ---------------------------------------------------------------------------------
// Header, missing file, start-up loading

TEST_F(SensorLibraryTest, EmptyMagicIsRefused) {
  LibraryDescription d;
  d.vendors = {Vendor("A", {"S1"})};
  std::memset(d.header.magic, 0, sizeof(d.header.magic));
  Build(d);
  EXPECT_EQ(Load(), nullptr);
}

TEST_F(SensorLibraryTest, MissingFileGivesAnEmptyLibraryAndCreatesNothing) {
  const std::string path = PathOf("absent.dat");
  auto library = LoadSensorLibrary(path);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->vendors.empty());
  EXPECT_STREQ(library->header.magic, "Quorvatex2");
  EXPECT_STREQ(library->header.notice, kLibraryNoticeText);
  EXPECT_TRUE(RecentNames(*library).empty());
  EXPECT_EQ(library->path, path);

  RememberRecentSensor(library.get(), "SIM4208");
  EXPECT_EQ(RecentNames(*library), std::vector<std::string>{"SIM4208"});
  EXPECT_FALSE(fs::exists(path));

  // A folder in place of the file reads as an empty library too.
  auto folder = LoadSensorLibrary(m_dir);
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->vendors.empty());
  RememberRecentSensor(folder.get(), "SIM4208");
  EXPECT_TRUE(fs::is_directory(m_dir));
}

TEST_F(SensorLibraryTest, HeaderTextsAreTerminatedInMemory) {
  LibraryDescription d;
  Build(d);
  std::vector<uint8_t> bytes = ReadBytes(PathOf("lib.dat"));
  std::memset(bytes.data(), 'M', 64);  // magic without a terminating zero
  std::memset(bytes.data() + 312, 'R', 64);
  WriteBytes(PathOf("lib.dat"), bytes);
  auto library = Load();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(strnlen(library->header.magic, 64), 63u);
  EXPECT_EQ(RecentNames(*library).at(0), std::string(63, 'R'));
}

class ProgramFolderLibraryTest : public SensorLibraryTest {
 protected:
  testfiles::ScopedProgramFolder m_home{m_dir};
  struct Recorder : SensorLibraryNotifier {
    std::vector<std::pair<std::string, std::string>> shown;
    void ShowInformation(const std::string& text, const std::string& caption) override {
      shown.emplace_back(text, caption);
    }
  };
};

TEST_F(ProgramFolderLibraryTest, LoadsQuorvatex2FromTheProgramFolder) {
  LibraryDescription d;
  d.vendors = {Vendor("Simulated", {"SIM4208"})};
  d.recent = {"SIM4208"};
  Build(d, "Quorvatex2.dat");
  SensorLibraryData global;
  Recorder recorder;
  EXPECT_EQ(LoadSystemSensorLibrary(&recorder, global), 1);
  EXPECT_TRUE(recorder.shown.empty());
  EXPECT_EQ(global.path, PathOf("Quorvatex2.dat"));
  EXPECT_EQ(VendorNames(global), std::vector<std::string>{"Simulated"});
  EXPECT_EQ(RecentNames(global), std::vector<std::string>{"SIM4208"});
  EXPECT_STREQ(global.header.magic, "Quorvatex2");
}

TEST_F(ProgramFolderLibraryTest, RefusedLibraryIsReportedOnceAndLeavesAnEmptyTree) {
  LibraryDescription d;
  d.vendors = {Vendor("Simulated", {"SIM4208"})};
  std::memset(d.header.magic, 0, sizeof(d.header.magic));
  Build(d, "Quorvatex2.dat");
  SensorLibraryData global;
  InitLibraryHeader(&global.header);
  Recorder recorder;
  EXPECT_EQ(LoadSystemSensorLibrary(&recorder, global), 0);
  ASSERT_EQ(recorder.shown.size(), 1u);
#ifndef OSTREVO_CHS
  EXPECT_EQ(recorder.shown[0].first,
            "Data failed to load library files,check database file exists,or has no content!");
  EXPECT_EQ(recorder.shown[0].second, "Tips");
#endif
  EXPECT_TRUE(global.vendors.empty());
  EXPECT_EQ(global.header.magic[0], '\0');
  EXPECT_EQ(global.header.notice[0], '\0');
  EXPECT_STREQ(global.header.date, "2014-10-31");
  EXPECT_EQ(global.path, PathOf("Quorvatex2.dat"));
}

// ---------------------------------------------------------------------------------
// Recent list

TEST(RecentSensorListTest, NewNameGoesFirst) {
  std::vector<std::string> full;
  for (int i = 0; i < 30; ++i) full.push_back("X" + std::to_string(i));
  std::vector<std::string> fullShifted = {"N"};
  fullShifted.insert(fullShifted.end(), full.begin(), full.end() - 1);
  std::vector<std::string> lastFirst = {"X29"};
  lastFirst.insert(lastFirst.end(), full.begin(), full.end() - 1);

  struct Case {
    const char* what;
    std::vector<std::string> before;
    const char* name;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"move to front", {"A", "B", "C"}, "B", {"B", "A", "C"}},
      {"new name", {"A", "B"}, "D", {"D", "A", "B"}},
      {"already first", {"A", "B"}, "A", {"A", "B"}},
      {"trimmed", {"A", "B"}, "  B\t", {"B", "A"}},
      {"blank name ignored", {"A", "B"}, "   ", {"A", "B"}},
      {"empty list", {}, "A", {"A"}},
      {"full list drops the oldest", full, "N", fullShifted},
      {"full list, name last", full, "X29", lastFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SensorLibraryData library;
    library.path = "/nonexistent/ostrevo/lib.dat";
    for (size_t i = 0; i < c.before.size(); ++i) SetLibraryText(library.recent.names[i], 64, c.before[i]);
    RememberRecentSensor(&library, c.name);
    EXPECT_EQ(RecentNames(library), c.after);
    EXPECT_EQ(library.path, "/nonexistent/ostrevo/lib.dat");  // nothing written past the list
  }
}

TEST_F(SensorLibraryTest, RewriteChangesOnlyTheRecentList) {
  LibraryDescription d;
  d.vendors = {Vendor("A", {"S1", "S2"})};
  d.recent = {"S2", "S1"};
  d.vendors[0].sensors[0].tables[kParaListTable] = {0x0100, 0x01};
  Build(d);
  const std::vector<uint8_t> before = ReadBytes(PathOf("lib.dat"));
  auto library = Load();
  ASSERT_NE(library, nullptr);
  RememberRecentSensor(library.get(), "S1");
  const std::vector<uint8_t> after = ReadBytes(PathOf("lib.dat"));
  ASSERT_EQ(after.size(), before.size());
  size_t firstDiff = before.size(), lastDiff = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) {
      firstDiff = std::min(firstDiff, i);
      lastDiff = i;
    }
  }
  EXPECT_GE(firstDiff, 312u);
  EXPECT_LE(lastDiff, 2231u);
  auto reloaded = Load();
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(RecentNames(*reloaded), (std::vector<std::string>{"S1", "S2"}));
}

TEST_F(SensorLibraryTest, ShortFileIsNotRewritten) {
  const std::vector<uint8_t> stub = {'Q', 'u', 'o', 'r', 0};
  WriteBytes(PathOf("short.dat"), stub);
  auto library = Load("short.dat");
  ASSERT_NE(library, nullptr);
  RememberRecentSensor(library.get(), "S1");
  EXPECT_EQ(ReadBytes(PathOf("short.dat")), stub);
}

// ---------------------------------------------------------------------------------
// Lookups and freeing

TEST_F(SensorLibraryTest, Lookups) {
  LibraryDescription d;
  d.vendors = {Vendor("First", {"S1", "Twin"}), Vendor("Second", {"Twin", "S3"})};
  Build(d);
  auto library = Load();
  ASSERT_NE(library, nullptr);

  EXPECT_EQ(FindVendor(&library->vendors, "  Second "), library->vendors[1].get());
  EXPECT_EQ(FindVendor(&library->vendors, "second"), nullptr);
  EXPECT_EQ(FindVendor(nullptr, "First"), nullptr);

  EXPECT_EQ(FindSensorRecord(library.get(), "Twin"), library->vendors[0]->records[1].get());
  EXPECT_EQ(FindSensorRecord(library.get(), "S3"), library->vendors[1]->records[1].get());
  EXPECT_EQ(FindSensorRecord(library.get(), "S1 "), nullptr);
  EXPECT_EQ(FindSensorRecord(library.get(), "s1"), nullptr);
  EXPECT_EQ(FindSensorRecord(nullptr, "S1"), nullptr);

  // A null entry ends the walk.
  library->vendors[0]->records[1].reset();
  EXPECT_EQ(FindSensorRecord(library.get(), "Twin"), nullptr);
  EXPECT_EQ(FindSensorRecord(library.get(), "S1"), library->vendors[0]->records[0].get());

  EXPECT_EQ(FreeSensorLibrary(nullptr), 0);
  EXPECT_EQ(FreeSensorLibrary(&library->vendors), 1);
  ASSERT_EQ(library->vendors.size(), 2u);
  EXPECT_EQ(library->vendors[0], nullptr);
  EXPECT_EQ(FindSensorRecord(library.get(), "S1"), nullptr);
  EXPECT_EQ(FindVendor(&library->vendors, "First"), nullptr);
  library->vendors.clear();
  EXPECT_EQ(FindSensorRecord(library.get(), "S1"), nullptr);
}

// ---------------------------------------------------------------------------------
// Conversion into a SensorConfig

class RecordConversionTest : public SensorLibraryTest {
 protected:
  void SetUp() override {
    SensorLibraryTest::SetUp();
    LibrarySensor sensor = MakeLibrarySensor("CONV1");
    SensorRecord& r = sensor.record;
    r.width = 1600, r.height = 1200, r.type = 6, r.pin = 3, r.SlaveID = 0x6c, r.mode = 3;
    r.FlagReg = 0x16, r.FlagData = 0x42, r.FlagMask = 0xff, r.FlagReg1 = 0x17, r.FlagData1 = 0x8, r.FlagMask1 = 0xfe;
    r.Quick_w = 800, r.Quick_h = 600, r.mclk = 24000, r.outformat = 2, r.avdd = 2800, r.dovdd = 1800;
    r.dvdd = 1200, r.port = 0, r.Ext0 = 7, r.Ext1 = 8, r.Ext2 = 0xffffffffu;
    for (size_t t = 0; t < kRegisterTableCount; ++t) {
      if (t == kAF_AutoParaListTable) continue;  // one list stays absent
      for (uint32_t i = 0; i < 2 * (t + 1); i += 2) {
        sensor.tables[t].push_back(0x1000 * uint32_t(t + 1) + i);
        sensor.tables[t].push_back(i);
      }
    }
    m_sensor = sensor;
    m_description.vendors = {LibraryVendor{"V", {sensor}}};
    m_image = Build(m_description);
  }

  // Loads lib.dat and converts CONV1 with tables.
  SensorConfig Convert() {
    auto library = Load();
    EXPECT_NE(library, nullptr);
    SensorConfig config;
    if (!library) return config;
    const SensorRecord* record = FindSensorRecord(library.get(), "CONV1");
    EXPECT_NE(record, nullptr);
    EXPECT_EQ(SensorConfigFromRecord(record, &config, 1, *library), 1);
    return config;
  }

  static std::vector<uint32_t> List(const SensorConfig& config, RegisterTableIndex t) {
    static const SensorListId kIds[] = {kParaList,       kSleepParaList,     kAF_InitParaList,
                                        kAF_AutoParaList, kAF_FarParaList,   kAF_NearParaList,
                                        kExposure_ParaList, kGain_ParaList,  kQuick_ParaList};
    const SensorListInfo& info = kSensorLists[kIds[t]];
    EXPECT_EQ(config.*info.size, static_cast<int32_t>((config.*info.list).size())) << kRegisterTableNames[t];
    return config.*info.list;
  }

  void PatchTable(RegisterTableIndex t, uint32_t offset, uint32_t size) {
    const size_t at = m_image.recordOffsets[0] + 124 + 12 * t;
    PatchU32(&m_image.bytes, at, offset);
    PatchU32(&m_image.bytes, at + 4, size);
    WriteBytes(PathOf("lib.dat"), m_image.bytes);
  }

  uint32_t TableOffset(RegisterTableIndex t) const {
    const uint8_t* p = m_image.bytes.data() + m_image.recordOffsets[0] + 124 + 12 * t;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
  }

  LibrarySensor m_sensor;
  LibraryDescription m_description;
  LibraryImage m_image;
};

TEST_F(RecordConversionTest, GivesTheBuildersPlainLists) {
  // The file holds the tables enciphered.
  const uint32_t offset = TableOffset(kParaListTable);
  uint32_t firstWord = m_image.bytes[offset] | m_image.bytes[offset + 1] << 8 | m_image.bytes[offset + 2] << 16 |
                       uint32_t(m_image.bytes[offset + 3]) << 24;
  EXPECT_NE(firstWord, m_sensor.tables[kParaListTable][0]);

  SensorConfig config = Convert();
  EXPECT_STREQ(config.SensorName, "CONV1");
  EXPECT_EQ(config.width, 1600);
  EXPECT_EQ(config.height, 1200);
  EXPECT_EQ(config.Quick_w, 800);
  EXPECT_EQ(config.Quick_h, 600);
  EXPECT_EQ(config.type, 6);
  EXPECT_EQ(config.pin, 3);
  EXPECT_EQ(config.SlaveID, 0x6c);
  EXPECT_EQ(config.mode, 3);
  EXPECT_EQ(config.FlagReg, 0x16);
  EXPECT_EQ(config.FlagData, 0x42);
  EXPECT_EQ(config.FlagMask, 0xff);
  EXPECT_EQ(config.FlagReg1, 0x17);
  EXPECT_EQ(config.FlagData1, 0x8);
  EXPECT_EQ(config.FlagMask1, 0xfe);
  EXPECT_EQ(config.mclk, 24000u);
  EXPECT_EQ(config.outformat, 2);
  EXPECT_EQ(config.avdd, 2800);
  EXPECT_EQ(config.dovdd, 1800);
  EXPECT_EQ(config.dvdd, 1200);
  EXPECT_EQ(config.port, 0);
  EXPECT_EQ(config.Ext0, 7u);
  EXPECT_EQ(config.Ext1, 8u);
  EXPECT_EQ(config.Ext2, 0xffffffffu);
  for (size_t t = 0; t < kRegisterTableCount; ++t) {
    SCOPED_TRACE(kRegisterTableNames[t]);
    EXPECT_EQ(List(config, RegisterTableIndex(t)), m_sensor.tables[t]);
  }
}

TEST_F(RecordConversionTest, WithoutTheFlagListsAreLeftAlone) {
  auto library = Load();
  ASSERT_NE(library, nullptr);
  SensorConfig config;
  AssignSensorConfigList(&config, kParaList, std::vector<uint32_t>{1, 2}.data(), 2);
  EXPECT_EQ(SensorConfigFromRecord(FindSensorRecord(library.get(), "CONV1"), &config, 0, *library), 1);
  EXPECT_EQ(config.width, 1600);
  EXPECT_EQ(config.ParaList, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(config.ParaListSize, 2);

  EXPECT_EQ(SensorConfigFromRecord(nullptr, &config, 1, *library), 0);
  EXPECT_EQ(SensorConfigFromRecord(library->vendors[0]->records[0].get(), nullptr, 1, *library), 0);
}

TEST_F(RecordConversionTest, TablesThatDoNotFitAreLeftEmpty) {
  const uint32_t fileLength = static_cast<uint32_t>(m_image.bytes.size());
  const uint32_t paraOffset = TableOffset(kParaListTable);
  const uint32_t paraSize = static_cast<uint32_t>(m_sensor.tables[kParaListTable].size());
  struct Case {
    const char* what;
    uint32_t offset, size;
    size_t expectedWords;
  };
  const Case cases[] = {
      {"offset 0 with a size", 0, paraSize, 0},
      {"size 0", paraOffset, 0, 0},
      {"past the end of the file", fileLength - 4, 2, 0},
      {"far past the end", 0xfffffff0u, 0x40000000u, 0},
      {"huge size", paraOffset, 0xffffffffu, 0},
      {"size 1 rounds down to nothing", paraOffset, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatchTable(kParaListTable, c.offset, c.size);
    SensorConfig config = Convert();
    EXPECT_EQ(List(config, kParaListTable).size(), c.expectedWords);
    // The other tables are unaffected.
    EXPECT_EQ(List(config, kGain_ParaListTable), m_sensor.tables[kGain_ParaListTable]);
  }
}

TEST_F(RecordConversionTest, OddSizeKeepsWholePairs) {
  // Gain_ParaList holds 16 words; claim 15 and 3.
  const uint32_t offset = TableOffset(kGain_ParaListTable);
  const std::vector<uint32_t>& plain = m_sensor.tables[kGain_ParaListTable];
  for (uint32_t size : {15u, 3u}) {
    SCOPED_TRACE(size);
    PatchTable(kGain_ParaListTable, offset, size);
    SensorConfig config = Convert();
    EXPECT_EQ(List(config, kGain_ParaListTable), std::vector<uint32_t>(plain.begin(), plain.begin() + (size - 1)));
  }
}

TEST_F(RecordConversionTest, LongTableIsCapped) {
  LibrarySensor big = MakeLibrarySensor("CONV1");
  for (uint32_t i = 0; i < kMaxRegisterTableWords + 4; ++i) big.tables[kParaListTable].push_back(i);
  m_description.vendors = {LibraryVendor{"V", {big}}};
  Build(m_description);
  SensorConfig config = Convert();
  ASSERT_EQ(config.ParaList.size(), kMaxRegisterTableWords);
  EXPECT_EQ(config.ParaListSize, static_cast<int32_t>(kMaxRegisterTableWords));
  EXPECT_EQ(config.ParaList.back(), kMaxRegisterTableWords - 1);
}

TEST_F(RecordConversionTest, MissingFileLeavesEveryListEmpty) {
  auto library = Load();
  ASSERT_NE(library, nullptr);
  fs::remove(PathOf("lib.dat"));
  SensorConfig config;
  AssignSensorConfigList(&config, kParaList, std::vector<uint32_t>{1, 2}.data(), 2);
  EXPECT_EQ(SensorConfigFromRecord(FindSensorRecord(library.get(), "CONV1"), &config, 1, *library), 1);
  EXPECT_EQ(config.width, 1600);
  for (size_t t = 0; t < kRegisterTableCount; ++t) EXPECT_TRUE(List(config, RegisterTableIndex(t)).empty());
}

TEST_F(RecordConversionTest, AnotherNoticeGivesOtherWords) {
  auto library = Load();
  ASSERT_NE(library, nullptr);
  SetLibraryText(library->header.notice, sizeof(library->header.notice), "another notice");
  SensorConfig config;
  EXPECT_EQ(SensorConfigFromRecord(FindSensorRecord(library.get(), "CONV1"), &config, 1, *library), 1);
  ASSERT_EQ(config.ParaList.size(), m_sensor.tables[kParaListTable].size());
  EXPECT_NE(config.ParaList, m_sensor.tables[kParaListTable]);
}

// ---------------------------------------------------------------------------------
// The description format

TEST(LibraryDescriptionTest, ParsesHeaderVendorsSensorsAndLists) {
  const char* text =
      "# comment\n"
      "magic  MyMagic\n"
      "notice Some notice   # trailing comment\n"
      "sizeValue 0x10\n"
      "recent S1\n"
      "vendor  Acme Optics \n"
      "sensor S1\n"
      "width 640\n"
      "SlaveID 0x6C\n"
      "port -1\n"
      "Ext0 0xffffffff\n"
      "ParaList 0x0103,0x01 / 0xffff,0x000a\n"
      "ParaList 0x0100 1\n"
      "SleepParaList 0x0100,0x00\n";
  LibraryDescription d;
  std::string error;
  ASSERT_TRUE(ParseLibraryDescription(text, &d, &error)) << error;
  EXPECT_STREQ(d.header.magic, "MyMagic");
  EXPECT_STREQ(d.header.notice, "Some notice");
  EXPECT_STREQ(d.header.date, "2014-10-31");
  EXPECT_EQ(d.header.sizeValue, 16u);
  EXPECT_EQ(d.recent, std::vector<std::string>{"S1"});
  ASSERT_EQ(d.vendors.size(), 1u);
  EXPECT_EQ(d.vendors[0].name, "Acme Optics");
  ASSERT_EQ(d.vendors[0].sensors.size(), 1u);
  const LibrarySensor& s = d.vendors[0].sensors[0];
  EXPECT_STREQ(s.record.SensorName, "S1");
  EXPECT_EQ(s.record.width, 640);
  EXPECT_EQ(s.record.SlaveID, 0x6c);
  EXPECT_EQ(s.record.port, -1);
  EXPECT_EQ(s.record.Ext0, 0xffffffffu);
  EXPECT_EQ(s.tables[kParaListTable], (std::vector<uint32_t>{0x103, 1, 0xffff, 10, 0x100, 1}));
  EXPECT_EQ(s.tables[kSleepParaListTable], (std::vector<uint32_t>{0x100, 0}));
}

TEST(LibraryDescriptionTest, ReportsTheFaultyLine) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"width 5\n", "line 1: "},
      {"vendor A\nsensor S\nParaList 0x10\n", "line 3: "},
      {"vendor A\nsensor S\nwidth 12x\n", "line 3: "},
      {"vendor A\nsensor S\nheight 0x100000000\n", "line 3: "},
      {"vendor A\n\nbogus 1\n", "line 3: "},
      {"sensor S\n", "line 1: "},
      {"vendor EndVendor\n", "line 1: "},
      {"notice 0123456789012345678901234567890123456789012345678901\n", "line 1: "},
      // What the reader would drop or misread:
      {"magic\n", "line 1: "},
      {"version 1\nmagic   \n", "line 2: "},
      {"magic \0Q\n"sv, "line 1: "},
      {"vendor A\nvendor B\0C\n"sv, "line 2: "},
      {"vendor A\nsensor S\0\n"sv, "line 2: "},
      {"recent R\0\n"sv, "line 1: "},
  };
  std::string manyVendors;
  for (int i = 0; i <= kMaxVendorBlocks; ++i) manyVendors += "vendor V" + std::to_string(i) + "\n";
  std::string longTable = "vendor A\nsensor S\nParaList 1,2\nParaList";
  for (uint32_t i = 0; i < kMaxRegisterTableWords / 2; ++i) longTable += " 1,2";
  const std::string vendorLine = "line " + std::to_string(kMaxVendorBlocks + 1) + ": ";
  const struct {
    std::string text;
    std::string error;
  } generated[] = {{manyVendors, vendorLine}, {longTable, "line 4: "}};
  for (const auto& c : generated) {
    LibraryDescription d;
    std::string error;
    EXPECT_FALSE(ParseLibraryDescription(c.text, &d, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LibraryDescription d;
    std::string error;
    EXPECT_FALSE(ParseLibraryDescription(std::string(c.text), &d, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// ---------------------------------------------------------------------------------
// The demo library that the build puts into the program folder

TEST(DemoLibraryTest, HoldsTheSimulatedSensor) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), kSensorLibraryFileName);
  ASSERT_TRUE(fs::exists(path)) << path;
  auto library = LoadSensorLibrary(path);
  ASSERT_NE(library, nullptr);
  ASSERT_NE(FindVendor(&library->vendors, "Simulated"), nullptr);
  const SensorRecord* record = FindSensorRecord(library.get(), "SIM4208");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(FindVendor(&library->vendors, "Simulated")->records.at(0).get(), record);

  SensorConfig config;
  ASSERT_EQ(SensorConfigFromRecord(record, &config, 1, *library), 1);
  EXPECT_EQ(config.width, 4208);
  EXPECT_EQ(config.height, 3120);
  EXPECT_EQ(config.SlaveID, 0x6c);
  EXPECT_EQ(config.mode, 3);
  EXPECT_EQ(config.FlagReg, 0x0016);
  EXPECT_EQ(config.FlagData, 0x42);
  EXPECT_EQ(config.FlagMask, 0xff);
  EXPECT_EQ(config.FlagReg1, 0x0017);
  EXPECT_EQ(config.FlagData1, 0x08);
  EXPECT_EQ(config.FlagMask1, 0xff);
  EXPECT_EQ(config.Quick_w, 2104);
  EXPECT_EQ(config.Quick_h, 1560);
  EXPECT_EQ(config.mclk, 24u);
  EXPECT_EQ(config.type, kTypeMipi10);
  EXPECT_EQ(config.outformat, kOutYCbYCr_RG_GB);
  EXPECT_EQ(config.port, kPortMipi);
  const std::vector<uint32_t> para = {
      0x0103, 0x01, 0xffff, 0x000a, 0x0112, 0x0a, 0x0113, 0x0a, 0x0340, 0x0c, 0x0341, 0x4e, 0x0342, 0x12,
      0x0343, 0x30, 0x034c, 0x10, 0x034d, 0x70, 0x034e, 0x0c, 0x034f, 0x30, 0x0900, 0x00, 0x0202, 0x0c,
      0x0203, 0x00, 0x0204, 0x00, 0x0205, 0x40, 0x0600, 0x00, 0x0601, 0x00, 0x0100, 0x01};
  std::vector<uint32_t> quick = para;
  const std::pair<uint32_t, uint32_t> quickChanges[] = {
      {0x034c, 0x08}, {0x034d, 0x38}, {0x034e, 0x06}, {0x034f, 0x18}, {0x0900, 0x01}};
  for (auto [reg, value] : quickChanges) {
    for (size_t i = 0; i < quick.size(); i += 2) {
      if (quick[i] == reg) quick[i + 1] = value;
    }
  }
  EXPECT_EQ(config.ParaList, para);
  EXPECT_EQ(config.ParaListSize, static_cast<int32_t>(para.size()));
  EXPECT_EQ(config.Quick_ParaList, quick);
  EXPECT_EQ(config.SleepParaList, (std::vector<uint32_t>{0x0100, 0x00}));
  EXPECT_TRUE(config.AF_InitParaList.empty());

  // The description the build used gives the same lists.
  std::ifstream in(std::string(OSTREVO_TEST_DATA) + "/../../app/config/libtool/demo_library.txt");
  ASSERT_TRUE(in);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LibraryDescription d;
  std::string error;
  ASSERT_TRUE(ParseLibraryDescription(text, &d, &error)) << error;
  EXPECT_EQ(d.vendors.at(0).name, "Simulated");
  EXPECT_EQ(d.vendors.at(0).sensors.at(0).tables[kParaListTable], para);
  EXPECT_GE(d.vendors.size(), 3u);
}

}  // namespace
