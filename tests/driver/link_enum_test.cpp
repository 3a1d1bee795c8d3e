// Enumeration, the enumeration table and the plug-in's exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/link/enum_device.h"
#include "driver/link/zqdbg.h"
#include "platform/paths.h"
#include "usb/sim_boards.h"
#include "zq_device.h"

namespace {

struct Names {
  // Holds up to 32 names, the most EnumeratePaths returns. Entries a call leaves null are harmless
  // here, since free(nullptr) does nothing.
  char* p[32] = {};
  ~Names() {
    for (char* n : p) free(n);
  }
};

// Builds a device path with vendor 04b4, product db30 unless another is given, an optional &mi_NN
// part, and the tail after the final backslash.
std::string BoardPath(const std::string& mi, const std::string& tail, const std::string& pid = "db30") {
  return "\\\\?\\usb#vid_04b4&pid_" + pid + mi + "#6&1a2b&0&0000#{ae18aa60-7f6a-11d4-97dd-00010229b959}\\" + tail;
}

// Description callbacks for tails that are not board names: one returns a fixed name, one returns
// the error -1100, and one returns the longest name, 259 characters.
int DescribeAsFx3(const char*, char out[260]) {
  snprintf(out, 260, "FX3#DESC");
  return 1;
}
int DescribeFails(const char*, char*) { return -1100; }
// The longest name a description can give.
int DescribeLong(const char*, char out[260]) {
  snprintf(out, 260, "FX3#%s", std::string(255, 'L').c_str());
  return 1;
}

TEST(LinkEnum, PathsNamingTheirBoard) {
  struct Case {
    std::string path;
    const char* name;  // nullptr: not listed
    int iface;
  } cases[] = {
      {BoardPath("&mi_02", "LT89#X1"), "LT89#X2", 2},
      {BoardPath("", "LT89#X1"), "LT89#X0", 0},
      {BoardPath("&mi_65", "FX3#AB9"), "FX3#AB0", 0},
      {BoardPath("&mi_64", "OZ877#Q7"), "OZ877#Q64", 64},
      {BoardPath("&mi_00", "FX3#AB1", "00f3"), nullptr, 0},
      {"\\\\?\\usb#vid_04b4#x#{guid}\\FX3#AB1", nullptr, 0},
      {"\\\\?\\usb#vid_04b4&pid_db30#FX3#nosep", nullptr, 0},
  };
  // The listed name is the tail with its last character replaced by the interface number: &mi_02
  // turns X1 into X2, no &mi part gives 0, &mi_64 gives 64 and &mi_65 gives 0. Product 00f3, a
  // path with no product, and a tail without the backslash are not listed.
  for (const Case& c : cases) {
    Names names;
    const int n = EnumeratePaths({c.path}, names.p, nullptr);
    if (!c.name) {
      EXPECT_EQ(n, 0) << c.path;
      EXPECT_EQ(names.p[0], nullptr);
      continue;
    }
    ASSERT_EQ(n, 1) << c.path;
    EXPECT_STREQ(names.p[0], c.name);
    EnumDeviceRecord rec{};
    ASSERT_EQ(CopyEnumRecord(c.name, &rec), 1);
    EXPECT_EQ(rec.iInterface, c.iface);
    // The record keeps the path as given, compared here without regard to case.
    EXPECT_STRCASEEQ(rec.szDevPath, c.path.c_str());
    char path[260];
    EXPECT_TRUE(GetPathFromDevName(c.name, path));
    EXPECT_STRCASEEQ(path, c.path.c_str());
  }
  char path[260];
  // An unknown name returns false and leaves an empty path.
  EXPECT_FALSE(GetPathFromDevName("nope", path));
  EXPECT_STREQ(path, "");
}

TEST(LinkEnum, AtMost32Boards) {
  std::vector<std::string> paths;
  for (int i = 0; i < 33; ++i) paths.push_back(BoardPath("&mi_00", "FX3#B" + std::to_string(i) + "0"));
  Names names;
  // The 33rd path is dropped, and the 32nd, at index 31, keeps its name FX3#B310.
  EXPECT_EQ(EnumeratePaths(paths, names.p, nullptr), 32);
  EXPECT_STREQ(names.p[31], "FX3#B310");
}

TEST(LinkEnum, DescriptionFallback) {
  const std::vector<std::string> paths = {BoardPath("&mi_00", "ABC1"), BoardPath("&mi_00", "ABC2")};
  {
    Names names;
    // The tails ABC1 and ABC2 contain no '#', so the callback names them, and the repeated name
    // gets "_2" appended.
    ASSERT_EQ(EnumeratePaths(paths, names.p, &DescribeAsFx3), 2);
    EXPECT_STREQ(names.p[0], "FX3#DESC");
    EXPECT_STREQ(names.p[1], "FX3#DESC_2");  // names are unique
  }
  {
    Names names;
    // When the callback fails, the path is skipped instead of being listed under some other name.
    EXPECT_EQ(EnumeratePaths(paths, names.p, &DescribeFails), 0);
  }
  // Long repeated names stay unique and end in their suffix.
  const std::vector<std::string> three = {BoardPath("", "A"), BoardPath("", "B"), BoardPath("", "C")};
  Names names;
  ASSERT_EQ(EnumeratePaths(three, names.p, &DescribeLong), 3);
  const std::string base = "FX3#" + std::string(255, 'L');
  EXPECT_EQ(names.p[0], base);
  // Repeats are cut to 257 characters before the suffix, so "_2" and "_3" keep them at the same
  // 259 characters as the first name.
  EXPECT_EQ(names.p[1], base.substr(0, 257) + "_2");
  EXPECT_EQ(names.p[2], base.substr(0, 257) + "_3");
}

TEST(LinkEnum, SimulatedBoardsThroughTheExport) {
  usb::ResetSimBoardsForTests();
  // TESTRIG_SIM gives the number of simulated boards. Unset, no board is listed and the first slot
  // stays null.
  unsetenv("TESTRIG_SIM");
  {
    Names names;
    EXPECT_EQ(EnumDevice(names.p, 0), 0);
    EXPECT_EQ(names.p[0], nullptr);
  }
  setenv("TESTRIG_SIM", "2", 1);
  {
    Names names;
    ASSERT_EQ(EnumDevice(names.p, 0), 2);
    EXPECT_STREQ(names.p[0], "FX3#SIM010");
    EXPECT_STREQ(names.p[1], "FX3#SIM020");
    Names again;
    ASSERT_EQ(EnumDevice(again.p, 0), 2);
    // Each call allocates new name blocks, so the two Names objects can each free their own.
    EXPECT_NE(again.p[0], names.p[0]);  // fresh blocks each call
  }
  unsetenv("TESTRIG_SIM");
  usb::ResetSimBoardsForTests();
}

TEST(LinkExports, PluginLibraryListsSimulatedBoards) {
  const std::string path = platform::ProgramFolder() + "libzq_k.so";
  // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace, so the dlsym lookups see
  // what this library itself exports.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) GTEST_SKIP() << "libzq_k.so not built: " << dlerror();
  using EnumFn = int (*)(char**, int);
  using ModeFn = void (*)(int);
  auto enumDevice = reinterpret_cast<EnumFn>(dlsym(lib, "EnumDevice"));
  ASSERT_NE(enumDevice, nullptr);
  // SetLibMode is found only under its C++ mangled name, not as a plain C symbol.
  EXPECT_NE(dlsym(lib, "_Z10SetLibModei"), nullptr);
  EXPECT_EQ(dlsym(lib, "SetLibMode"), nullptr);
  EXPECT_NE(reinterpret_cast<ModeFn>(dlsym(lib, "_Z10SetLibModei")), nullptr);
  for (const char* sym : {"CreateDeviceObj", "DeleteDeviceObj", "ZqLibInit", "ZqLibUninit", "ZqLibConfig"})
    EXPECT_NE(dlsym(lib, sym), nullptr) << sym;
  EXPECT_EQ(dlsym(lib, "LogWrite"), nullptr);  // internals stay hidden
  setenv("TESTRIG_SIM", "2", 1);
  {
    Names names;
    EXPECT_EQ(enumDevice(names.p, 0), 2);
  }
  unsetenv("TESTRIG_SIM");
  {
    Names names;
    EXPECT_EQ(enumDevice(names.p, 0), 0);
  }
  dlclose(lib);
}

TEST(LinkExports, ObjectsAndConfiguration) {
  EXPECT_EQ(CreateDeviceObj("abc"), nullptr);
  EXPECT_EQ(CreateDeviceObj(nullptr), nullptr);
  // An unknown or null name gives no object, and deleting null gives ZQ_ERROR_PARAMETER.
  EXPECT_EQ(DeleteDeviceObj(nullptr), ZQ_ERROR_PARAMETER);
  EXPECT_EQ(ZqLibInit(), 1);
  EXPECT_EQ(ZqLibUninit(), 1);

  int version[4] = {-1, -1, -1, -1};
  EXPECT_EQ(ZqLibConfig(16, 0, version), 1);
  EXPECT_EQ(version[0], 0);
  EXPECT_EQ(version[1], 0);
  EXPECT_EQ(version[2], 23);
  EXPECT_EQ(version[3], 833);
  EXPECT_EQ(ZqLibConfig(16, 0, nullptr), 1);

  // Request 0 sets the library mode to its value. Requests 1, 2 and 999 return 1, and the final
  // check shows that neither they nor request 128 leave the mode other than 0.
  EXPECT_EQ(ZqLibConfig(0, 3, nullptr), 1);
  EXPECT_EQ(GetLibraryMode(), 3);
  SetLibMode(0);
  EXPECT_EQ(GetLibraryMode(), 0);
  EXPECT_EQ(ZqLibConfig(1, 5, nullptr), 1);
  EXPECT_EQ(ZqLibConfig(2, 5, nullptr), 1);
  EXPECT_EQ(ZqLibConfig(999, 5, nullptr), 1);
  // The debug configuration is loaded only for value 0 with an output pointer.
  EXPECT_EQ(ZqLibConfig(128, 1, version), 1);
  EXPECT_EQ(ZqLibConfig(128, 0, nullptr), 1);
  EXPECT_FALSE(DbgLogBound());
  EXPECT_EQ(GetLibraryMode(), 0);
}

}  // namespace
