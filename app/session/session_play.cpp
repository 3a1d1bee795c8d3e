// Play start and stop, re-initialisation of the sensor during a run, the run verdict and
// the small helpers the session shares (DelayMs, ReleasePlayResources, the read-back of
// an initialisation list).
#include <cinttypes>
#include <cstdio>
#include <span>

#include "app/config/register_list.h"
#include "app/session/camera_session.h"
#include "app/session/app_text.h"
#include "platform/clock.h"

namespace {

// Kits without supply-current measurement in the sense of the start-up current record.
bool KitWithoutWorkingCurrent(int kit) {
  return (kit >= 0 && kit <= 49) || kit == 304 || kit == 305 || (kit >= 561 && kit <= 563);
}

}  // namespace

uint64_t CameraSession::DelayMs(uint16_t ms) {
  const uint64_t start = platform::MonotonicMicros();
  const uint64_t wait = static_cast<uint64_t>(ms) * 1000;
  // Sleep through the bulk of the wait, then poll the clock for the last millisecond.
  if (wait > 2000) platform::SleepMicros(wait - 1500);
  uint64_t elapsed;
  while ((elapsed = platform::MonotonicMicros() - start) <= wait) {
  }
  return elapsed;
}

void CameraSession::ApplyControls() { m_pLiveHost->ApplyPlayControls(m_Controls); }

int CameraSession::StartPlay(int startMode) {
  m_bReinitPending = 0;
  m_pLiveHost->KillTimer(3);
  std::unique_lock<std::mutex> lock(m_csPlay);

  m_Controls.playEnabled = false;
  m_Controls.saveEnabled = false;
  m_Controls.afEnabled = m_Controls.farEnabled = m_Controls.nearEnabled = false;
  // The board set-up takes seconds: the PLAY button says that play is starting.
  m_Controls.starting = true;
  m_Controls.viewLive = false;
  m_Controls.viewWaiting = false;
  ApplyControls();
  m_nTickCount = 0;
  m_pFrameHooks->FocusPlayStop();

  const int ok = OpenAndConfigureDevice(startMode);
  const int dev = m_nDeviceId;
  bool started = false;
  if (ok == 0) {
    m_Sdk.CloseVideo(dev);
    m_bVideoOpen = false;
    PowerDownSensor();
    m_Sdk.SetAlarm(100, 2, dev);
    ReleasePlayResources();
    ++m_nNgCount;
    m_nCameraIndex = 0;
    m_Controls.pinEnabled = true;
  } else {
    const SensorConfig& a = *m_pSensorConfig;
    m_Controls.boardListVisible = false;
    m_Controls.roiEnabled = a.width >= 1600 && a.height >= 1200 && PreviewModeLocked() == 0;
    m_bStopRequest = false;
    m_nRunState = kRunStateRun;

    const size_t n = RequiredFrameBytes();
    if (!m_Frames.Allocate(n)) {
      // Nothing runs: the board goes back to rest and the start counts as failed.
      m_nRunState = kRunStateStop;
      m_Sdk.CloseVideo(dev);
      m_bVideoOpen = false;
      PowerDownSensor();
      m_Frames.Release();
      ++m_nNgCount;
      m_Controls.playEnabled = true;
      m_Controls.saveEnabled = false;
      m_Controls.playFocus = true;
      m_Controls.starting = false;
      m_Controls.boardListVisible = true;
      m_Controls.playCaption = Tx(TextId::kPlay);
      SetStatus(Tx(TextId::kFrameBufferFailed));
      ApplyControls();
      char text[160];
      snprintf(text, sizeof(text), "Camera Buffer:%" PRIuPTR ",Tripple:%" PRIuPTR ",Display:%" PRIuPTR,
               reinterpret_cast<uintptr_t>(m_Frames.m_pGrabBuf), reinterpret_cast<uintptr_t>(m_Frames.m_pSharedBuf),
               reinterpret_cast<uintptr_t>(m_Frames.m_pDisplayBuf));
      lock.unlock();
      ShowDeferredBoardMessages();
      m_Host.ShowMessage(text, "", 0);
      return 0;
    }
    m_Frames.Zero();
    FocusRunSetup focus;
    focus.deviceId = dev;
    focus.sensor = m_pSensorConfig;
    focus.afFar = m_Settings.af.AF_Far_Value;
    focus.afNear = m_Settings.af.AF_Near_Value;
    focus.checkStep = m_Settings.af.AF_Check_Step;
    // The focus position starts at 0 and the driver IC is looked for anew; AF, FAR and
    // NEAR are enabled when there is something to drive.
    const bool focusControls = m_pFrameHooks->FocusPlayStart(focus);
    m_Controls.afEnabled = m_Controls.farEnabled = m_Controls.nearEnabled = focusControls;
    StartWorkerThreads();
    m_Controls.viewLive = true;
    m_Controls.viewWaiting = false;
    WriteRecordLine("Video has been Opened...");
    m_Controls.playCaption = Tx(TextId::kStop);
    m_Controls.pinEnabled = false;
    m_Controls.saveEnabled = true;
    started = true;
  }

  char title[160];
  if (started)
    snprintf(title, sizeof(title), "(%s, OK:%d, NG:%d)", m_pSensorConfig->SensorName, m_nOkCount.load(),
             m_nNgCount.load());
  else
    snprintf(title, sizeof(title), "(OK:%d, NG:%d)", m_nOkCount.load(), m_nNgCount.load());
  UpdateTitle(title);

  // SAVE has a frame to save only once the run started.
  m_Controls.playEnabled = true;
  m_Controls.saveEnabled = started;
  m_Controls.playFocus = true;
  m_Controls.starting = false;
  if (!started) MarkViewStopped();
  ApplyControls();

  const int kit = m_Sdk.GetKitType(dev);
  if (!KitWithoutWorkingCurrent(kit) && RecordFileEnabled()) {
    DelayMs(1500);
    UpdateSupplyCurrentText();
    WriteRecordLine("Working Current:" + Currents());
  }
  lock.unlock();
  // Boxes the board set-up held back while the play lock was held.
  ShowDeferredBoardMessages();
  m_pLiveHost->SetTimer(3, started ? 100 : 200);
  return started ? 1 : 0;
}

void CameraSession::StopPlay() {
  m_pLiveHost->DestroyDebugDialog();
  m_pLiveHost->KillTimer(3);
  std::unique_lock<std::mutex> lock(m_csPlay);

  if (RunVerdictOk(m_nFramesGood, m_nFramesBad)) {
    ++m_nOkCount;
  } else {
    m_pLiveHost->KillTimer(5);  // automatic replay ends at the first bad run
    ++m_nNgCount;
  }
  // Stops the worker threads, closes video, runs the standby test, powers down or puts the
  // sensor to standby, releases the buffers and sets the PLAY caption back.
  StopCameraAndStandby();
  StopWorkerThreads();  // (already stopped there; a no-op that keeps the buffers safe)
  m_Controls.playCaption = Tx(TextId::kPlay);

  m_Controls.boardListVisible = true;
  m_Controls.playEnabled = true;
  m_Controls.playFocus = true;
  m_Controls.pinEnabled = true;
  m_Controls.saveEnabled = false;
  m_Controls.roiEnabled = false;
  m_Controls.afEnabled = m_Controls.farEnabled = m_Controls.nearEnabled = false;
  m_Controls.viewLive = false;
  m_Controls.viewWaiting = false;
  ApplyControls();

  lock.unlock();
  m_pLiveHost->SetTimer(3, 200);
  m_pLiveHost->RepaintWindow();
  m_bReinitPending = 0;
  m_pFrameHooks->FocusPlayStop();
}

void CameraSession::OnBnClickedPlay() {
  if (m_nRunState != kRunStateStop) {
    m_bPowerDown = 1;
    StopPlay();
    MarkViewStopped();
    ApplyControls();
  } else {
    StartPlay(0);
  }
}

intptr_t CameraSession::OnMsgPlay(intptr_t wParam, intptr_t lParam) {
  if (m_nRunState != kRunStateStop) return 0;
  if (wParam == 1) m_bPowerDown = 1;
  StartPlay(static_cast<int>(lParam & 0xF));
  return 0;
}

intptr_t CameraSession::OnMsgReplay(intptr_t wParam, intptr_t lParam) {
  if (m_bReinitPending == 0 && m_nRunState == kRunStateStop) return 0;
  if (wParam == 1) m_bPowerDown = 1;
  StopPlay();
  if ((lParam & 0xF0) != 0) {
    StartPlay(static_cast<int>(lParam & 0xF));
  } else {
    MarkViewStopped();
    ApplyControls();
  }
  return 0;
}

void CameraSession::MarkViewStopped() {
  m_Controls.viewLive = false;
  m_Controls.viewWaiting = false;
  // The picture and the counts are the last run's: the status line says so.
  const std::string last = Status();
  const std::string marker = Tx(TextId::kViewStopped);
  if (last.rfind(marker.substr(0, marker.find('%')), 0) == 0) return;  // marked already
  char text[320];
  snprintf(text, sizeof(text), Tx(TextId::kViewStopped), last.c_str());
  SetStatus(text);
}

void CameraSession::AbandonRun(const std::string& status) {
  StopWorkerThreads();
  m_nRunState = kRunStateStop;
  m_bReinitPending = 0;
  m_Sdk.CloseVideo(m_nDeviceId);
  m_bVideoOpen = false;
  m_bPowerDown = 1;
  PowerDownSensor();
  m_Frames.Release();
  ++m_nNgCount;
  m_pLiveHost->KillTimer(5);
  m_Controls.playCaption = Tx(TextId::kPlay);
  m_Controls.boardListVisible = true;
  m_Controls.playEnabled = true;
  m_Controls.pinEnabled = true;
  m_Controls.saveEnabled = false;
  m_Controls.roiEnabled = false;
  m_Controls.starting = false;
  SetStatus(status);
  MarkViewStopped();
  ApplyControls();
  m_pLiveHost->SetTimer(3, 200);
}

void CameraSession::ReinitSensor(int mode) {
  if (mode <= 0) {
    if (m_nRunState == kRunStateStop && !WorkersRunning()) return;
    m_Frames.ClearNewFrame();
    m_bReinitPending = mode == 0 ? 1 : 0;
    StopWorkerThreads();

    const uint8_t p = GetPlayMode();
    const SensorConfig& a = *m_pSensorConfig;
    if (a.Quick_w != 0 && a.Quick_h != 0 && !SensorConfigListWords(a, kQuick_ParaList).empty() && p == 6) {
      IdentifyActiveSensor();
      const auto list = SensorConfigListWords(a, m_byPlayMode == 6 ? kQuick_ParaList : kParaList);
      m_Sdk.InitSensor2(static_cast<uint16_t>(a.SlaveID), list.data(), static_cast<int>(list.size()),
                        static_cast<uint8_t>(a.mode), m_nDeviceId);
      m_pFrameHooks->WriteFocusPosition(m_pFrameHooks->FocusState().position);
    }
  }
  if (mode == -1 || mode == 1) {
    SwitchPlayMode(m_byPlayMode);
    // A frame that no longer fits and could not get new buffers ends the run.
    if (!StartWorkerThreads()) {
      AbandonRun(Tx(TextId::kFrameBufferFailed));
      return;
    }
    m_bReinitPending = 0;
  }
}

void CameraSession::ReleasePlayResources() {
  m_pLiveHost->DestroyDebugDialog();
  m_pFrameHooks->ReleaseEngine();
  // The buffers are freed only once no thread can touch them.
  StopWorkerThreads();
  m_Frames.Release();
}

int CameraSession::ReadBackRegisterList(uint8_t slave, const uint32_t* list, int count, uint8_t mode) {
  if (!list || count < 2) return 1;
  WalkRegisterList(std::span<const uint32_t>(list, static_cast<size_t>(count)), slave, mode,
                   [&](const RegisterStep& step) {
                     uint16_t value = 0;
                     switch (step.kind) {
                       case RegisterStepKind::kPause:
                         DelayMs(static_cast<uint16_t>(step.value));
                         break;
                       case RegisterStepKind::kRawWrite:
                         m_Sdk.ReadSensorReg(step.slave, 0xFFFF, &value, step.mode, m_nDeviceId);
                         break;
                       case RegisterStepKind::kWrite:
                         m_Sdk.ReadSensorReg(step.slave, static_cast<uint16_t>(step.reg), &value, step.mode,
                                             m_nDeviceId);
                         DelayMs(2);
                         break;
                       default:  // slave, mode and directive switches: the walker keeps them
                         break;
                     }
                   });
  return 1;
}
