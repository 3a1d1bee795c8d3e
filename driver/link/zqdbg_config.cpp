// Loading of zqdbg.ini into the debug masks, binding of the log library and the
// crash-dump handler of the plug-in.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/link/zqdbg.h"
#include "driver/link/zqdbg_state.h"
#include "platform/crash.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace {

using zqdbg::g_deviceMask;
using zqdbg::g_hostMask;

constexpr uint32_t kGlobalDefault = 0x40000007;

struct LevelKey {
  const char* key;
  uint32_t bit;
};
constexpr LevelKey kLevelKeys[] = {{"error", ZQDBG_ERROR}, {"warn", ZQDBG_WARN},     {"info", ZQDBG_INFO},
                                   {"proc", ZQDBG_PROC},   {"report", ZQDBG_REPORT}, {"dump", ZQDBG_DUMP}};

struct SectionOf {
  const char* section;
  int category;
};
// Host sections in load order; "stream" then "grab" both feed category grab.
constexpr SectionOf kHostSections[] = {
    {"default", ZQDBG_DEFAULT}, {"enum", ZQDBG_ENUM},     {"io", ZQDBG_IO},         {"link", ZQDBG_LINK},
    {"i2c", ZQDBG_I2C},         {"spi", ZQDBG_SPI},       {"eeprom", ZQDBG_EEPROM}, {"sys", ZQDBG_SYS},
    {"stream", ZQDBG_GRAB},     {"grab", ZQDBG_GRAB},     {"gpio", ZQDBG_GPIO},     {"fpga", ZQDBG_FPGA},
    {"mcu", ZQDBG_MCU},         {"rom", ZQDBG_ROM},       {"power", ZQDBG_POWER},   {"api", ZQDBG_API},
    {"imgp", ZQDBG_IMGP},       {"sensor", ZQDBG_SENSOR}, {"trigger", ZQDBG_TRIGGER}, {"remote", ZQDBG_REMOTE},
    {"frame", ZQDBG_FRAME},     {"param", ZQDBG_PARAM},   {"init", ZQDBG_INIT},     {"app", ZQDBG_APP},
    {"version", ZQDBG_VERSION}, {"os", ZQDBG_OS},         {"mipi", ZQDBG_MIPI},     {"lc", ZQDBG_LC}};
// Device sections in load order; device_grab then device_stream both feed grab.
constexpr SectionOf kDeviceSections[] = {
    {"device_default", ZQDBG_DEFAULT}, {"device_io", ZQDBG_IO},         {"device_link", ZQDBG_LINK},
    {"device_i2c", ZQDBG_I2C},         {"device_spi", ZQDBG_SPI},       {"device_eeprom", ZQDBG_EEPROM},
    {"device_sys", ZQDBG_SYS},         {"device_grab", ZQDBG_GRAB},     {"device_stream", ZQDBG_GRAB},
    {"device_gpio", ZQDBG_GPIO},       {"device_fpga", ZQDBG_FPGA},     {"device_mcu", ZQDBG_MCU},
    {"device_rom", ZQDBG_ROM},         {"device_power", ZQDBG_POWER},   {"device_frame", ZQDBG_FRAME},
    {"device_param", ZQDBG_PARAM},     {"device_init", ZQDBG_INIT},     {"device_os", ZQDBG_OS},
    {"device_enum", ZQDBG_ENUM},       {"device_version", ZQDBG_VERSION}};

// A key read as nonzero sets its bit, a key present with 0 clears it, an absent key
// leaves it (the sentinel default tells absent from present).
uint32_t ApplyLevelKeys(const std::string& file, const char* section, uint32_t mask) {
  constexpr int kAbsent = 0x7FFFABCD;
  for (const LevelKey& k : kLevelKeys) {
    int v = platform::ReadIniInt(file, section, k.key, kAbsent);
    if (v == kAbsent) continue;
    if (v != 0)
      mask |= k.bit;
    else
      mask &= ~k.bit;
  }
  return mask;
}

// Parent of a folder that ends in '/': "/a/b/" -> "/a/".
std::string ParentFolder(const std::string& folder) {
  if (folder.size() < 2) return folder;
  auto pos = folder.rfind('/', folder.size() - 2);
  if (pos == std::string::npos) return folder;
  return folder.substr(0, pos + 1);
}

std::string g_pluginPath;
void* g_logLibrary = nullptr;

// The crash handler's name callback: the dump of this moment.
void CrashDumpName(char* buffer, size_t size) {
  platform::CrashTime t;
  platform::GetCrashTime(&t);
  FormatCrashDumpName(buffer, static_cast<unsigned>(size), t.year, t.month, t.day, t.hour, t.minute, t.second,
                      t.millis);
}

std::string PluginPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadDbgConfig), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

}  // namespace

namespace zqdbg {
void InstallCrashDumpFilter() { platform::InstallCrashHandler(&CrashDumpName); }
}  // namespace zqdbg

void LoadDbgConfigFromFolder(const char* moduleFolder) {
  for (auto& m : g_hostMask) m.store(0, std::memory_order_relaxed);
  g_pluginPath = PluginPath();
  std::string folder = moduleFolder ? moduleFolder : "";
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  std::string file = platform::JoinPath(folder, "zqdbg.ini");

  if (platform::ReadIniInt(file, "global", "dmp", 0) != 0) {
    zqdbg::g_crashDump.store(true);
    zqdbg::InstallCrashDumpFilter();
  }
  if (platform::ReadIniInt(file, "global", "enable", 0) == 0) {
    folder = ParentFolder(folder);
    file = platform::JoinPath(folder, "zqdbg.ini");
  }
  snprintf(zqdbg::g_folder, sizeof(zqdbg::g_folder), "%s", folder.c_str());

  const uint32_t global = ApplyLevelKeys(file, "global", kGlobalDefault);
  uint32_t host[ZQDBG_CATEGORY_COUNT];
  for (auto& m : host) m = global;
  for (const SectionOf& s : kHostSections) host[s.category] = ApplyLevelKeys(file, s.section, host[s.category]);

  const bool remote = platform::ReadIniInt(file, "global", "remote", 0) != 0;
  zqdbg::g_remote.store(remote);
  if (platform::ReadIniInt(file, "global", "all", 0) != 0) {
    for (auto& m : host) m = 0xFFFFFFFF;
    printf("%s, all is enabled\r\n", "LoadDbgConfig");
  }

  uint32_t device[ZQDBG_CATEGORY_COUNT] = {};
  if (remote) {
    if (platform::ReadIniInt(file, "device_global", "all", 0) != 0) {
      for (auto& m : device) m = 0xFFFFFFFF;
    } else {
      const uint32_t dglobal = ApplyLevelKeys(file, "device_global", 0);
      for (auto& m : device) m = dglobal;
      for (const SectionOf& s : kDeviceSections)
        device[s.category] = ApplyLevelKeys(file, s.section, device[s.category]);
    }
  }
  for (int i = 0; i < ZQDBG_CATEGORY_COUNT; ++i) {
    g_hostMask[i].store(host[i], std::memory_order_relaxed);
    g_deviceMask[i].store(device[i], std::memory_order_relaxed);
  }
}

void LoadDbgConfig() {
  LoadDbgConfigFromFolder(platform::ModuleFolder(reinterpret_cast<const void*>(&LoadDbgConfig)).c_str());
}

void InitDbgLogFromFolder(const char* moduleFolder) {
  LoadDbgConfigFromFolder(moduleFolder);
  // Bound by absolute path from the plug-in's own folder, never through the search path
  // nor from the folder above (whose zqdbg.ini may give the levels): code from outside
  // the program folder never runs inside the program.
  std::string own = moduleFolder ? moduleFolder : "";
  if (!own.empty() && own.back() != '/') own.push_back('/');
  const std::string path = platform::JoinPath(own, "libnurlog.so");
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  zqdbg::DbgStringALFn sink = nullptr;
  if (lib) {
    using InitLogFn = int (*)(const char*, const char*);
    auto init = reinterpret_cast<InitLogFn>(dlsym(lib, "InitLog"));
    void* uninit = dlsym(lib, "UninitLog");
    sink = reinterpret_cast<zqdbg::DbgStringALFn>(dlsym(lib, "DbgStringAL"));
    if (init && uninit && sink) {
      init("zqdbg.ini", "zqdev");
    } else {
      sink = nullptr;
      dlclose(lib);
      lib = nullptr;
    }
  }
  zqdbg::g_sink.store(sink, std::memory_order_release);
  zqdbg::g_logBound.store(sink != nullptr);
  // A library bound earlier stays loaded (another thread may still be inside it); the
  // same library bound again only drops its extra reference.
  if (lib && lib == g_logLibrary)
    dlclose(lib);
  else if (lib)
    g_logLibrary = lib;
  ZQ_LOG(ZQDBG_INIT, ZQDBG_INFO, nullptr, "##InitDbg for %s\r\n", g_pluginPath.c_str());
}

void InitDbgLog() {
  InitDbgLogFromFolder(platform::ModuleFolder(reinterpret_cast<const void*>(&LoadDbgConfig)).c_str());
}

void ReleaseDbgLog() {
  zqdbg::g_sink.store(nullptr, std::memory_order_release);
  zqdbg::g_logBound.store(false);
  if (g_logLibrary) {
    dlclose(g_logLibrary);
    g_logLibrary = nullptr;
  }
}

void DbgReinstallCrashFilterOnce() {
  if (!zqdbg::g_crashDump.load()) return;
  bool expected = false;
  if (zqdbg::g_crashReinstalled.compare_exchange_strong(expected, true)) zqdbg::InstallCrashDumpFilter();
}
