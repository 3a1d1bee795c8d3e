// The status window's side of the SDK: the window's source over an opened board and the
// windows of the boards (ShowInternalStatusDialog, CloseDevice).
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/byte_order.h"
#include "sdk/sdk_loader.h"
#include "sdk/sdk_status_window.h"

namespace zqccm2 {

namespace {

// Device control codes the source reads.
constexpr int kCtrlVersion = 3;     // read: version quadruple by index (+4), four ints at +8
constexpr int kCtrlKit = 96;        // read: the kit number at +0
constexpr unsigned kExtConsole = 20;  // the device's debug console: a command line, a text reply
constexpr unsigned kExtSerial = 2016;
constexpr int kVersionFpga = 0;
constexpr int kVersionFirmware = 1;

std::string VersionText(zqccm2::Device& dev, int index) {
  uint8_t block[24] = {};
  platform::PutLe32(block + 4, static_cast<uint32_t>(index));
  if (dev.obj->Ctrl(1, kCtrlVersion, 0, block, sizeof(block)) != ZQ_OK) return {};
  char text[64];
  snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int32_t>(platform::GetLe32(block + 8)),
           static_cast<int32_t>(platform::GetLe32(block + 12)), static_cast<int32_t>(platform::GetLe32(block + 16)),
           static_cast<int32_t>(platform::GetLe32(block + 20)));
  return text;
}

// The link's counters come from the device's console ("link"), whose reply is the link's
// status text: "-Link Status:Connected" and, once the board's video was opened,
// "Grab status:enable, FrameRate:..., FrameCount:..., FrameDrop:..., FrameErr:...,
// GrabTimeoutCount:...".
// A text without the status line reads as a board not connected.
void ParseLinkText(const char* text, LinkReading* out) {
  *out = LinkReading{};
  const char* status = strstr(text, "-Link Status:");
  if (!status) return;
  out->connected = strncmp(status + strlen("-Link Status:"), "Connected", strlen("Connected")) == 0;
  const char* grab = strstr(text, "Grab status:");
  if (!grab) return;  // the video was never opened: no counters yet
  char state[16] = {};
  float rate = 0;
  long long committed = 0, lost = 0, errors = 0, timeouts = 0;
  if (sscanf(grab, "Grab status:%15[a-z], FrameRate:%f, FrameCount:%lld, FrameDrop:%lld, FrameErr:%lld, GrabTimeoutCount:%lld",
             state, &rate, &committed, &lost, &errors, &timeouts) != 6)
    return;
  out->grabOpened = true;
  out->grabRunning = strcmp(state, "enable") == 0;
  out->frameRate = std::isfinite(rate) && rate > 0 ? rate : 0;
  // The text prints the unsigned counters as signed numbers.
  out->committed = static_cast<uint32_t>(committed);
  out->lost = static_cast<uint32_t>(lost);
  out->errors = static_cast<uint32_t>(errors);
  out->timeouts = static_cast<uint32_t>(timeouts);
}

class DeviceStatusSource : public StatusSource {
 public:
  explicit DeviceStatusSource(int devId) : m_devId(devId) {}

  Answer ReadIdentity(BoardIdentity* out) override {
    // The window holds the id, not the device: a closed board is not kept open by it.
    auto dev = zqccm2::Find(m_devId);
    if (!dev) return Answer::kGone;
    std::unique_lock<std::mutex> g(dev->lock, std::try_to_lock);
    if (!g.owns_lock()) return Answer::kBusy;
    *out = BoardIdentity{};
    out->name = dev->name;
    uint32_t kit[4] = {};
    const int ret = dev->obj->Ctrl(1, kCtrlKit, 0, kit, sizeof(kit));
    if (ret == ZQ_OK || ret == ZQ_NOT_HANDLED) out->kit = static_cast<int>(kit[0]);
    char serial[33] = {};
    int serialSize = 32, written = 0;
    if (dev->obj->ExtCtrl(kExtSerial, 0, serial, &written, nullptr, &serialSize) == ZQ_OK) out->serial = serial;
    out->firmware = VersionText(*dev, kVersionFirmware);
    out->fpga = VersionText(*dev, kVersionFpga);
    return Answer::kRead;
  }

  Answer ReadLink(LinkReading* out) override {
    auto dev = zqccm2::Find(m_devId);
    if (!dev) return Answer::kGone;
    std::unique_lock<std::mutex> g(dev->lock, std::try_to_lock);
    if (!g.owns_lock()) return Answer::kBusy;
    char command[] = "link";
    int commandSize = static_cast<int>(sizeof(command));
    int replySize = static_cast<int>(m_reply.size());
    if (dev->obj->ExtCtrl(kExtConsole, 0, command, &commandSize, m_reply.data(), &replySize) != ZQ_OK) {
      *out = LinkReading{};  // no status text: shown as disconnected, no counters
      return Answer::kRead;
    }
    m_reply.back() = '\0';
    ParseLinkText(m_reply.data(), out);
    return Answer::kRead;
  }

 private:
  const int m_devId;
  std::vector<char> m_reply = std::vector<char>(8192, '\0');  // the link's status text is under 4 KiB
};

// The open windows by board (touched on the QApplication's thread only) and their number
// (read from any thread, so that CloseDevice costs nothing when no window is open).
std::map<int, StatusWindow*> g_windows;
std::atomic<int> g_windowCount{0};
QPointer<QCoreApplication> g_hookedApp;

void Forget(int devId, StatusWindow* w) {
  auto it = g_windows.find(devId);
  if (it == g_windows.end() || it->second != w) return;
  g_windows.erase(it);
  g_windowCount.store(static_cast<int>(g_windows.size()));
}

void CloseNow(int devId) {
  auto it = g_windows.find(devId);
  if (it == g_windows.end()) return;
  StatusWindow* w = it->second;
  Forget(devId, w);
  delete w;
}

void CloseAll() {
  while (!g_windows.empty()) CloseNow(g_windows.begin()->first);
}

QWidget* KnownWidget(void* parent) {
  if (!parent) return nullptr;
  // The caller's pointer is compared, never dereferenced: only a live widget of this
  // application is taken as the parent.
  for (QWidget* w : QApplication::allWidgets())
    if (static_cast<void*>(w) == parent) return w;
  return nullptr;
}

}  // namespace

int ShowStatusWindow(void* parent, int devId) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) {
    // No widgets can be made here; an unknown board is still told apart.
    return zqccm2::Find(devId) ? ZQ_ERROR_NOT_SUPPORTED : ZQ_ERROR_PARAMETER;
  }
  if (!zqccm2::Find(devId)) return ZQ_ERROR_PARAMETER;
  auto it = g_windows.find(devId);
  if (it != g_windows.end()) {
    StatusWindow* w = it->second;
    w->show();
    w->raise();
    w->activateWindow();
    return 1;
  }
  if (g_hookedApp != app) {
    // Windows left open when the program ends go before the application does.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { CloseAll(); });
    // An application destroyed without quitting leaves its windows to the system: they
    // are forgotten here, never touched again.
    QObject::connect(app, &QObject::destroyed, [] {
      g_windows.clear();
      g_windowCount.store(0);
    });
    g_hookedApp = app;
  }
  auto* w = new StatusWindow(kStatusTexts, std::make_unique<DeviceStatusSource>(devId), KnownWidget(parent));
  g_windows[devId] = w;
  g_windowCount.store(static_cast<int>(g_windows.size()));
  QObject::connect(w, &QObject::destroyed, app, [devId, w] { Forget(devId, w); });
  w->show();
  w->raise();
  w->activateWindow();
  return 1;
}

void CloseStatusWindow(int devId) {
  if (g_windowCount.load() == 0) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread())
    CloseNow(devId);
  else
    QMetaObject::invokeMethod(app, [devId] { CloseNow(devId); }, Qt::QueuedConnection);
}

}  // namespace zqccm2
