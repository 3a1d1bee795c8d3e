// FocusSearch: the automatic focus search (AF button) and the focus check (key C) on the
// live frames, and the focus motor they drive (AfActuator). The session reaches it through
// LiveFrameHooks: FocusStep on each displayed frame of test mode, WriteFocusPosition after
// a re-initialisation, the play start and stop, key C and key S, and the status line's
// readout.
//
// The search: from the upper end of its window the lens steps down by a variable step,
// one accepted sample per displayed frame (samples at least 34 ms apart, a sample only
// when two successive values agree within 3), until the value has clearly passed its
// peak or the far end is reached; the next accepted sample evaluates: the lens goes to
// the best sample's position, or to its predecessor (or between the two) when the peak is
// flat. 100 samples without an end give up. The check sweeps from far to near in steps
// of AF_Check_Step, rests 2 s on the best position of each pass and starts again.
//
// Threads: the UI thread starts and stops a search or the check; the display thread
// steps them. The search's state is guarded by one lock that both take; the flags and the
// readout are atomics, so the grab thread's status line reads them without the lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/focus/af_actuator.h"
#include "app/session/live_view_host.h"

class FocusSearch : public LiveFrameHooks {
 public:
  using TickSource = std::function<uint32_t()>;
  // `tick`: the millisecond tick count (GetTickCount's); tests give a fake clock.
  explicit FocusSearch(ZqSdk& sdk, TickSource tick = {});

  AfActuator& Actuator() { return m_Actuator; }

  // ---- LiveFrameHooks ----
  bool FocusStep(uint8_t* rgb, int w, int h) override;
  void WriteFocusPosition(int position) override { m_Actuator.WriteFocusPosition(position, false); }
  bool FocusPlayStart(const FocusRunSetup& setup) override;
  void FocusPlayStop() override { m_bAfCheck = 0; }
  bool FocusActive() const override { return m_bAfRunning || m_bAfCheck; }
  bool FocusSearchRunning() const override { return m_bAfRunning; }
  FocusReadout FocusState() const override;
  void StartFocusCheck(int w, int h) override;
  void StopFocus() override;

  // ---- UI thread ----
  enum class AfStart { kNothing, kListSent, kListRefused, kSearchStarted };
  // The AF button: sends the sensor's AF_AutoParaList when it has one, else starts the
  // search on a w × h frame, centred on `cursor` (frame pixels, kept 163 / 123 pixels from
  // the edges) or on the frame's centre when null. The caller checks that play runs.
  AfStart OnBnClickedAf(int w, int h, const int* cursor);
  // FAR and NEAR: nothing while the search runs.
  void OnBnClickedFar();
  void OnBnClickedNear();

  // ---- steps (display thread; public for tests) ----
  // One sample of the search with focus value v: 1 after a move or at the end, 0 while
  // waiting. Does nothing (0) while no search runs.
  int AutoFocusStep(int v);
  // The focus value of the frame handed to AutoFocusStep (nothing for a frame too small).
  void AutoFocusFrame(const uint8_t* rgb, int w, int h);
  void FocusCheckStep(const uint8_t* rgb, int w, int h);

  // ---- state, for the status line and tests ----
  bool CheckRunning() const { return m_bAfCheck; }
  int SampleCount() const;
  int SampleValue(int i) const;
  int SamplePosition(int i) const;
  int CenterX() const { return m_nAfCenterX; }
  int CenterY() const { return m_nAfCenterY; }
  int StepCap() const;
  int Lower() const;
  int Upper() const;
  bool Sweeping() const;

  static constexpr int kMaxSamples = 100;
  static constexpr uint32_t kStartDelayMs = 300;  // the motor settles at the window's top first
  static constexpr uint32_t kSampleSpacingMs = 34;

 private:
  uint32_t Now() const { return m_Tick(); }
  void EndSearchLocked(int lastPosition, bool evaluated);
  void PublishLocked();
  int AutoFocusStepLocked(int v);

  ZqSdk& m_Sdk;
  TickSource m_Tick;
  AfActuator m_Actuator;

  mutable std::mutex m_Lock;  // every member below that is not atomic
  std::atomic<int> m_bAfRunning{0}, m_bAfCheck{0};
  std::atomic<int> m_nAfCenterX{0}, m_nAfCenterY{0};
  int m_nAfCheckStep = 10;
  int m_bAfSweep = 0;
  int m_nAfSampleCount = 0;
  uint8_t m_byAfSample[128] = {};
  int m_nAfSamplePos[128] = {};
  int m_nAfLastValue = 0;
  int m_nAfMinValue = 255;
  int m_nAfMaxValue = 0;
  int m_nAfFloorValue = 0;
  int m_nAfBestPosition = 0;
  uint32_t m_dwAfLastTick = 0;
  uint32_t m_dwAfStartTick = 0;  // the search takes no sample before kStartDelayMs after it
  bool m_bStartTimeWritten = false;
  uint16_t m_uAfLower = 0, m_uAfUpper = 0, m_uAfStepCap = 0;

  // The readout, copied from the members above at the end of each step.
  std::atomic<int> m_ReadSamples{0}, m_ReadValue{0}, m_ReadMax{0}, m_ReadMin{0};
};
