// Board enumeration and the process-wide enumeration table.
#include "driver/link/enum_device.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "usb/usb.h"

// FindBoardToken tests the tokens in this order and reports the first one found, so a name that
// holds two tokens gets the earlier index.
const char* const kBoardTokens[4] = {"LT89#", "FX3#", "OZ577#", "OZ877#"};

namespace {

// g_enumLock guards g_records and g_count. g_libraryMode is not covered by it, because it is
// accessed only through relaxed atomics.
std::mutex g_enumLock;
EnumDeviceRecord g_records[kMaxEnumDevices];
int g_count = 0;
int g_libraryMode = 0;

#define ELOG(level, ...) ZQ_LOG(ZQDBG_ENUM, level, nullptr, __VA_ARGS__)

// A null src writes an empty string, and snprintf always terminates within size bytes when size is
// above zero.
void CopyText(char* dst, size_t size, const char* src) { snprintf(dst, size, "%s", src ? src : ""); }

// The caller must hold g_enumLock. Only the records already filled in the current pass are
// compared.
bool NameTaken(const char* name) {
  for (int i = 0; i < g_count; ++i)
    if (strcmp(g_records[i].szDevName, name) == 0) return true;
  return false;
}

}  // namespace

int FindBoardToken(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < 4; ++i)
    if (strstr(name, kBoardTokens[i])) return i;
  return -1;
}

int GetDeviceDescription(const char* path, char out[260]) {
  ELOG(ZQDBG_INFO, "Windows Version: %s\r\n", "Linux");
  CZqU3Device link(nullptr, path);
  ELOG(ZQDBG_INFO, "DevicePath:%s\r\n", path);
  // If the open fails, its code is returned and out is left untouched.
  const int ret = link.OpenSimple(path);
  if (ret != ZQ_OK) {
    ELOG(ZQDBG_ERROR, "OpenSimple(%s) fail, iRet:%d, last error:%d\r\n", path, ret, 0);
    return ret;
  }
  ELOG(ZQDBG_INFO, "OpenSimple ok\r\n");
  char name[260] = {};
  link.GetDeviceName(name);
  CopyText(out, 260, name);
  link.StopDeviceLog();
  link.Close();
  ELOG(ZQDBG_INFO, "Get Device Name by opening device: %s \n", out);
  return ZQ_OK;
}

int EnumeratePaths(const std::vector<std::string>& paths, char** names, DescriptionFn describe) {
  std::lock_guard<std::mutex> lock(g_enumLock);
  // Each pass rebuilds the table from index 0, so lookups only see the boards of the latest pass.
  g_count = 0;
  for (const std::string& original : paths) {
    std::string path = original;
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t pid = lower.find("pid_");
    // The match ignores case: "PID_DB30" and "pid_db30" both pass, while paths with any other
    // product id are skipped.
    if (pid == std::string::npos || lower.compare(pid + 4, 4, "db30") != 0) continue;
    if (path.size() >= 260) continue;  // does not fit the record

    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char name[260] = {};
    int iface = 0;
    // The token is searched in the uppercased copy, so a path holding "fx3#" matches too.
    if (FindBoardToken(upper.c_str()) >= 0) {
      // The path names its board: the text after the first "}\" minus its last
      // character, followed by the interface number.
      const size_t sep = path.find("}\\");
      if (sep == std::string::npos) continue;
      std::string tail = path.substr(sep + 2);
      if (tail.empty()) continue;
      // Example: the tail "FX3#AB}" after "}\" becomes "FX3#AB"; with "mi_02" in the path the name
      // is "FX3#AB2".
      tail.pop_back();
      const size_t mi = lower.find("mi_");
      if (mi != std::string::npos) {
        const long n = std::strtol(lower.c_str() + mi + 3, nullptr, 10);
        // Any value outside 0..64 becomes 0, so it fits the record's int8_t.
        iface = n >= 0 && n <= 64 ? static_cast<int>(n) : 0;
      }
      snprintf(name, sizeof(name), "%s%d", tail.c_str(), iface);
    } else {
      // A failed description query ends the whole pass; the boards recorded so far stay.
      if (!describe || describe(upper.c_str(), name) != ZQ_OK) break;
      if (FindBoardToken(name) < 0) continue;
      // Names from descriptions can repeat: make each one unique.
      // The base is cut so that the suffix always fits: a long name cut back to
      // itself would be taken for ever.
      if (NameTaken(name)) {
        const std::string base = name;
        // Example: with "OZ577#X" taken, the name becomes "OZ577#X_2", then "OZ577#X_3" and so on.
        // The precision 259 minus the suffix length keeps the suffix whole even for a base name of
        // 259 characters.
        for (int k = 2; NameTaken(name); ++k) {
          const std::string suffix = "_" + std::to_string(k);
          snprintf(name, sizeof(name), "%.*s%s", static_cast<int>(sizeof(name) - 1 - suffix.size()), base.c_str(),
                   suffix.c_str());
        }
      }
    }
    // Paths past 32 records are skipped, so names is never written beyond index 31.
    if (g_count >= kMaxEnumDevices) continue;
    EnumDeviceRecord& rec = g_records[g_count];
    memset(&rec, 0, sizeof(rec));
    CopyText(rec.szDevPath, sizeof(rec.szDevPath), path.c_str());
    CopyText(rec.szDevName, sizeof(rec.szDevName), name);
    rec.iInterface = static_cast<int8_t>(iface);
    char* block = static_cast<char*>(malloc(260));
    // On allocation failure the pass stops; the record just filled stays invisible because g_count
    // is not raised.
    if (!block) break;
    CopyText(block, 260, name);
    names[g_count] = block;
    ELOG(ZQDBG_INFO, "Found Device: %s, (%s)\r\n", name, path.c_str());
    ++g_count;
  }
  return g_count;
}

int EnumDeviceInternal(char** names) {
  if (!names) return 0;
  return EnumeratePaths(usb::EnumerateBoardPaths(), names, &GetDeviceDescription);
}

int CopyEnumRecord(const char* name, EnumDeviceRecord* out) {
  if (!name || !out) return 0;
  std::lock_guard<std::mutex> lock(g_enumLock);
  // The first record with that exact name is copied; the result is 1 if one is found, 0 otherwise.
  for (int i = 0; i < g_count; ++i) {
    if (strcmp(g_records[i].szDevName, name) == 0) {
      memcpy(out, &g_records[i], sizeof(*out));
      return 1;
    }
  }
  return 0;
}

bool GetPathFromDevName(const char* name, char out[260]) {
  // out is cleared first, so callers get an empty string on any failure, including null arguments,
  // and every failure is logged.
  if (out) out[0] = '\0';
  if (name && out) {
    std::lock_guard<std::mutex> lock(g_enumLock);
    for (int i = 0; i < g_count; ++i) {
      if (strcmp(g_records[i].szDevName, name) == 0) {
        CopyText(out, 260, g_records[i].szDevPath);
        return true;
      }
    }
  }
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, nullptr, "%s return NULL, szDevName:%s\r\n", "GetPathFromDevName",
         name ? name : "");
  return false;
}

// Relaxed access gives no ordering with other memory; only the mode value itself is read or
// written atomically.
int GetLibraryMode() { return __atomic_load_n(&g_libraryMode, __ATOMIC_RELAXED); }
void SetLibraryMode(int mode) { __atomic_store_n(&g_libraryMode, mode, __ATOMIC_RELAXED); }
