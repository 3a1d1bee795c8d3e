// Binding of the driver plug-in and the table of opened boards.
#include "sdk/sdk_loader.h"

#include <dlfcn.h>

#include <map>

#include "platform/paths.h"

namespace zqccm2 {
namespace {

// Finds libzq_k.so beside the module that holds this function and looks up its four entry points;
// any symbol not found stays null, and GetPlugin decides which of them are required.
Plugin LoadPlugin() {
  Plugin p;
  const std::string path = platform::JoinPath(platform::ModuleFolder(reinterpret_cast<const void*>(&LoadPlugin)),
                                              "libzq_k.so");
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return p;  // kept loaded for the life of the process
  p.EnumDevice = reinterpret_cast<decltype(p.EnumDevice)>(dlsym(lib, "EnumDevice"));
  p.CreateDeviceObj = reinterpret_cast<decltype(p.CreateDeviceObj)>(dlsym(lib, "CreateDeviceObj"));
  p.DeleteDeviceObj = reinterpret_cast<decltype(p.DeleteDeviceObj)>(dlsym(lib, "DeleteDeviceObj"));
  p.ZqLibConfig = reinterpret_cast<decltype(p.ZqLibConfig)>(dlsym(lib, "ZqLibConfig"));
  if (p.ZqLibConfig) {
    int unused = 0;
    p.ZqLibConfig(128, 0, &unused);  // read zqdbg.ini and bind the log library
  }
  return p;
}

// Guards both g_devices and g_nextId, so an id is taken and inserted in one step.
std::mutex g_tableLock;
std::map<int, std::shared_ptr<Device>> g_devices;
int g_nextId = 1;

}  // namespace

const Plugin* GetPlugin() {
  // A function-local static, so the plug-in is loaded only once, even with concurrent first calls;
  // ZqLibConfig is optional and not checked.
  static const Plugin plugin = LoadPlugin();
  if (!plugin.EnumDevice || !plugin.CreateDeviceObj || !plugin.DeleteDeviceObj) return nullptr;
  return &plugin;
}

void Device::DropPendingFrame() {
  FrameRecord r{};
  {
    // The record is taken out under the lock and released after it, so ReleaseFrame never runs
    // with pendingLock held.
    std::lock_guard<std::mutex> g(pendingLock);
    if (!hasPending) return;
    r = pending;
    hasPending = false;
  }
  if (obj) obj->ReleaseFrame(&r);
}

Device::~Device() {
  // The kept frame goes back before Close, while obj still exists.
  DropPendingFrame();
  if (obj) {
    obj->Close();
    if (const Plugin* p = GetPlugin()) p->DeleteDeviceObj(obj);
  }
}

std::shared_ptr<Device> Find(int devId) {
  std::lock_guard<std::mutex> g(g_tableLock);
  auto it = g_devices.find(devId);
  return it == g_devices.end() ? nullptr : it->second;
}

int Add(std::shared_ptr<Device> dev) {
  std::lock_guard<std::mutex> g(g_tableLock);
  const int id = g_nextId++;
  g_devices[id] = std::move(dev);
  return id;
}

bool Remove(int devId) {
  // Declared before the guard, so it is destroyed after the guard unlocks; the device only goes
  // when the last pointer from Find is also dropped.
  std::shared_ptr<Device> gone;  // destroyed outside the table lock
  std::lock_guard<std::mutex> g(g_tableLock);
  auto it = g_devices.find(devId);
  if (it == g_devices.end()) return false;
  gone = std::move(it->second);
  g_devices.erase(it);
  return true;
}

int Ctrl(Device& dev, int read, int type, unsigned kind, void* param, unsigned size) {
  // std::mutex is not recursive, so a caller that already holds dev.lock must call dev.obj->Ctrl
  // directly, as SetParaCtrl does.
  std::lock_guard<std::mutex> g(dev.lock);
  return dev.obj->Ctrl(read, type, kind, param, size);
}

}  // namespace zqccm2
