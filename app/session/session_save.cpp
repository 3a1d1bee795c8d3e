// SAVE: the worker threads stop, the board is switched to the sensor's own format where it
// streams RGB24, the image saver grabs and writes the frames (through the live view host),
// and the threads start again. The saver writes its files on a thread of its own, so the
// live view waits only for the grabs.
#include "app/config/settings_file.h"
#include "app/session/camera_session.h"

namespace {

// How long SAVE waits for each worker thread to end before it gives up the save.
constexpr uint32_t kSaveStopWaitMs = 5000;
constexpr char kSaveSection[] = "Save 0:BMP 1:JPG 2:raw8 3:P10 4:P12 5:P14 6:raw16";

}  // namespace

void CameraSession::OnBnClickedSave() {
  m_pLiveHost->KillTimer(3);
  m_pLiveHost->KillTimer(5);
  const uint8_t before = m_nRunState;
  if (before == kRunStateStop) {
    m_Host.ShowMessage("Camera is closed!Please Open it.", "", 0);
    m_pLiveHost->SetTimer(3, 200);
    return;
  }
  m_Controls.playEnabled = false;
  m_Controls.saveEnabled = false;
  ApplyControls();
  if (!StopWorkerThreadsWithin(kSaveStopWaitMs)) {
    // A thread did not end: nothing is grabbed and the threads are not started again; the
    // run is stopping, and STOP ends it.
    m_Controls.playEnabled = true;
    ApplyControls();
    m_Host.ShowMessage("failed to save!", "", 0);
    m_pLiveHost->SetTimer(3, 100);
    return;
  }

  const int dev = m_nDeviceId;
  const SensorConfig& a = *m_pSensorConfig;
  const bool rgbBoard = m_Sdk.GetKitType(dev) >= 662 && VideoFlag() == 1;
  if (rgbBoard) {
    m_Sdk.GrabHold(dev);
    m_Sdk.SetTargetFormat(a.type, dev);
    m_Sdk.GrabRestart(0.0, 0, dev);
  }
  SaveSetup setup;
  setup.deviceId = dev;
  setup.width = m_uFrameWidth;
  setup.height = m_uFrameHeight;
  setup.grabSize = m_GrabSize;
  setup.splitFrame = m_bSplitFrame;
  setup.type = a.type;
  setup.outformat = a.outformat;
  setup.skipIsp = m_Settings.normal.Skip_ISP;
  setup.monoShow = m_Settings.normal.Mono_Show;
  setup.rgb888 = m_Settings.ap0102at.RGB888_Enabled;
  setup.saveEnable = GetProfileInt(kSaveSection, "m_SaveEanble", 0);
  setup.saveCount = GetProfileInt(kSaveSection, "m_Savecount", 0);
  setup.saveType = GetProfileInt(kSaveSection, "m_SaveType", 0);
  m_pLiveHost->SaveFrames(setup);
  if (rgbBoard) {
    m_Sdk.GrabHold(dev);
    m_Sdk.SetTargetFormat(32, dev);
    m_Sdk.GrabRestart(0.0, 0, dev);
  }

  if (before == kRunStateRun)
    StartWorkerThreads();
  else
    m_nRunState = before;
  m_pLiveHost->SetTimer(3, 100);
  m_Controls.playEnabled = true;
  m_Controls.saveEnabled = true;
  m_Controls.playFocus = false;  // the focus stays on SAVE
  ApplyControls();
  m_Controls.playFocus = true;
}
