/*
 * Fills the kit function table from the library beside the plug-in, once, on the first call to
 * Kit.
 */
#include "driver/isp/kit_binding.h"

#include <dlfcn.h>

#include "platform/paths.h"

namespace {

template <typename T>
void Bind(void* lib, const char* name, T& slot) {
  slot = lib ? reinterpret_cast<T>(dlsym(lib, name)) : nullptr;
}

KitFunctions Load() {
  KitFunctions k;
  const std::string path = platform::JoinPath(
      platform::ModuleFolder(reinterpret_cast<const void*>(&Kit)), kKitLibraryName);
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps them out of the process's global
  // namespace.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return k;  // every entry stays null: each caller fails at its first call
  Bind(lib, "bayer2rgbRoi", k.bayer2rgbRoi);
  Bind(lib, "bayer2rgbSharpRoi", k.bayer2rgbSharpRoi);
  Bind(lib, "bayer2greenRoi", k.bayer2greenRoi);
  Bind(lib, "bayer2grayRoi", k.bayer2grayRoi);
  Bind(lib, "mipi10ToRawRoi", k.mipi10ToRawRoi);
  Bind(lib, "mipi12ToRawRoi", k.mipi12ToRawRoi);
  Bind(lib, "mipi14ToRawRoi", k.mipi14ToRawRoi);
  Bind(lib, "p10ToRaw8Roi", k.p10ToRaw8Roi);
  Bind(lib, "p12ToRaw8Roi", k.p12ToRaw8Roi);
  Bind(lib, "raw8ToP16Roi", k.raw8ToP16Roi);
  Bind(lib, "yuv4222rgbRoi", k.yuv4222rgbRoi);
  Bind(lib, "imageSum", k.imageSum);
  Bind(lib, "imageDiv", k.imageDiv);
  // The library stays loaded for the life of the process.
  return k;
}

}  // namespace

const KitFunctions& Kit() {
  // A function-local static is initialised once, even when the first calls come from several
  // threads, so the library is opened at most once.
  static const KitFunctions functions = Load();
  return functions;
}
