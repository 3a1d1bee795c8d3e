// TerminationSignals: SIGTERM and SIGINT (logout, `systemctl stop`, kill, Ctrl+C) close the
// program the way EXIT does, so that its settings are written and the board is left
// powered down. The signal handler only writes to an eventfd; the UI thread's event loop
// sees it and runs the close there. The handlers that were installed before come back
// when the object goes.
#pragma once
#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
 public:
  // UI thread. `onSignal` runs on the UI thread once per signal that arrives.
  explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The signals it handles.
  static constexpr int kSignals[2] = {SIGTERM, SIGINT};

 private:
  static void Handler(int signal);
  void Drain();

  std::function<void()> m_OnSignal;
  QSocketNotifier* m_pNotifier = nullptr;
  struct sigaction m_Previous[2] = {};
  bool m_bInstalled = false;
};
