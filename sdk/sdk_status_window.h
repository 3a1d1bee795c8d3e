// The SDK's own status window for an open board: the board's identity and the live
// statistics of its link, refreshed by a timer on the UI thread. The window knows the
// board only through the reader it is given; the SDK's entry point wires the reader to
// the device (sdk_status_board.cpp).
#pragma once
#include <QFormLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

namespace zqccm2 {

// Texts of the window (UTF-8). The SDK's build language picks the column
// (OSTREVO_CHS, as the operator program does).
struct StatusTexts {
  const char* title;
  const char* boardGroup;
  const char* name;
  const char* kit;
  const char* serial;
  const char* firmware;
  const char* fpga;
  const char* linkGroup;
  const char* connection;
  const char* connected;
  const char* disconnected;
  const char* grab;
  const char* running;
  const char* stopped;
  const char* notOpened;
  const char* frameRate;
  const char* committed;
  const char* lost;
  const char* errors;
  const char* timeouts;
  const char* busy;
  const char* close;
};

inline constexpr StatusTexts kStatusEnglish = {
    "Board Status", "Board", "Name", "Kit", "Serial number", "Firmware", "FPGA", "Link", "Connection", "Connected",
    "Disconnected", "Grab", "Running", "Stopped", "Not opened", "Frame rate (fps)", "Frames received", "Lost frames",
    "Frame errors", "Read time-outs", "Board busy, values of the last reading", "Close"};

inline constexpr StatusTexts kStatusChinese = {
    "板卡状态", "板卡", "名称", "套件型号", "序列号", "固件版本", "FPGA版本", "链路", "连接状态", "已连接",
    "已断开", "采集", "运行中", "已停止", "未打开", "帧率 (fps)", "已接收帧数", "丢失帧数",
    "错误帧数", "读取超时次数", "板卡忙,显示上次读取的值", "关闭"};

#ifdef OSTREVO_CHS
inline constexpr const StatusTexts& kStatusTexts = kStatusChinese;
#else
inline constexpr const StatusTexts& kStatusTexts = kStatusEnglish;
#endif

// What the window shows of the board; read once, when the board is free.
struct BoardIdentity {
  std::string name;
  int kit = 0;            // 0 when not read
  std::string serial;     // empty when not read
  std::string firmware;   // "a.b.c.d", empty when not read
  std::string fpga;
};

// One reading of the link's statistics.
struct LinkReading {
  bool connected = false;
  bool grabOpened = false;  // false before the board's first video opening: no counters yet
  bool grabRunning = false;
  float frameRate = 0;
  uint32_t committed = 0;
  uint32_t lost = 0;
  uint32_t errors = 0;
  uint32_t timeouts = 0;
};

// The window's view of its board, called on the UI thread; neither call waits for the
// board's lock (a busy board answers kBusy and is asked again at the next tick).
class StatusSource {
 public:
  enum class Answer { kRead, kBusy, kGone };
  virtual ~StatusSource() = default;
  virtual Answer ReadIdentity(BoardIdentity* out) = 0;
  virtual Answer ReadLink(LinkReading* out) = 0;
};

// A small modeless window: identity, link statistics and a Close button. It reads its
// source at once and then every `intervalMs`; when the source answers that the board is
// gone, the window closes itself. It deletes itself on close.
class StatusWindow : public QWidget {
 public:
  StatusWindow(const StatusTexts& texts, std::unique_ptr<StatusSource> source, QWidget* parent, int intervalMs = 500);
  ~StatusWindow() override;

  // Reads the source once more and shows the result (the timer's work).
  void Refresh();

 private:
  QLabel* AddRow(QFormLayout* form, const char* text, const char* objectName);
  void ShowIdentity();
  void ShowLink();

  const StatusTexts& m_texts;
  std::unique_ptr<StatusSource> m_source;
  QTimer m_timer;
  bool m_haveIdentity = false;
  bool m_haveLink = false;
  BoardIdentity m_identity;
  LinkReading m_link;
  QLabel* m_name = nullptr;
  QLabel* m_kit = nullptr;
  QLabel* m_serial = nullptr;
  QLabel* m_firmware = nullptr;
  QLabel* m_fpga = nullptr;
  QLabel* m_connection = nullptr;
  QLabel* m_grab = nullptr;
  QLabel* m_rate = nullptr;
  QLabel* m_committed = nullptr;
  QLabel* m_lost = nullptr;
  QLabel* m_errors = nullptr;
  QLabel* m_timeouts = nullptr;
  QLabel* m_busy = nullptr;
};

// The SDK's entry for ShowInternalStatusDialog: opens the window of the board (or raises
// the one it has), on the QApplication's thread. `parent` is used as the window's parent
// when it is one of the application's widgets. Answers 1, -4 for a board that is not
// open, -2 when the process has no QApplication or the caller is not on its thread.
int ShowStatusWindow(void* parent, int devId);
// Closes the board's window, if any (CloseDevice): at once on the QApplication's thread,
// from another thread through its event queue (the window stops reading at its next
// tick in any case, since the board is gone).
void CloseStatusWindow(int devId);

}  // namespace zqccm2
