// The two worker threads of a play run. The grab thread pulls each frame from the SDK,
// checks it and publishes it into the frame exchange; the display thread takes the newest
// frame, converts it, runs the focus and engine steps and shows it through the frame sink.
// Both poll the run state and end when a stop is requested.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "ZqFunc.h"
#include "app/session/camera_session.h"
#include "app/session/frame_format.h"
#include "app/session/preview_binner.h"
#include "app/session/stopwatch.h"
#include "platform/clock.h"

namespace {

bool IsYuvType(int type) { return type == 2 || type == 5 || type == 8 || type == 9 || type == 10; }

// Frames of the grab thread's window for the sensor's rate.
constexpr uint32_t kRateWindow = 10;

}  // namespace

// ---- run state ----

void CameraSession::RequestStop() {
  m_bStopRequest = true;
  m_nRunState = kRunStateStop;
}

bool CameraSession::PauseRun() {
  if (m_bStopRequest) return false;
  uint8_t expected = kRunStateRun;
  return m_nRunState.compare_exchange_strong(expected, kRunStatePause);
}

bool CameraSession::ResumeRun() {
  if (m_bStopRequest) return false;
  uint8_t expected = kRunStatePause;
  return m_nRunState.compare_exchange_strong(expected, kRunStateRun);
}

void CameraSession::WatchPictureFreshness() {
  switch (m_FrameWatch.Check(platform::MonotonicMicros())) {
    case FrameWatch::Change::kStale:
      m_Controls.viewLive = false;
      m_Controls.viewWaiting = true;
      ApplyControls();
      // No verdict stands for a module that gives no picture.
      if (m_pWindows->HasTestInfo()) m_pWindows->SetTestInfoText("");
      break;
    case FrameWatch::Change::kLive:
      m_Controls.viewLive = true;
      m_Controls.viewWaiting = false;
      ApplyControls();
      break;
    case FrameWatch::Change::kNone:
      break;
  }
}

void CameraSession::SetFrameSink(FrameSink* sink) { m_DisplaySink.Set(sink); }

void CameraSession::GreyPreview() {
  // The view greys the last picture and marks it as waiting for frames; the picture itself
  // stays, so that a run that ends keeps the last picture it showed.
  m_FrameWatch.Hold(platform::MonotonicMicros());
}

// ---- thread start and stop ----

bool CameraSession::StartWorkerThreads() {
  if (WorkersRunning()) StopWorkerThreads();
  // Threads on missing buffers would write through null pointers.
  if (m_Frames.Capacity() == 0 || !m_Frames.m_pGrabBuf || !m_Frames.m_pSharedBuf || !m_Frames.m_pDisplayBuf)
    return false;
  // The counters belong to the run; they are reset here, before either thread can count.
  m_nFramesGood = 0;
  m_nFramesBad = 0;
  m_fDisplayFps = 0.0f;
  m_Frames.ClearNewFrame();
  m_LiveOpts = CaptureLiveOptions();
  m_LiveOptsBox.Publish(m_LiveOpts);
  m_Host.CancelWorkerMessages(false);
  m_bStopRequest = false;
  m_FrameWatch.Start(platform::MonotonicMicros());
  m_nRunState = kRunStateRun;
  m_hGrabDone = std::make_unique<platform::Event>(true, false);
  m_GrabThread = std::jthread([this] {
    pthread_setname_np(pthread_self(), "ostrevo-grab");
    GrabThread();
  });
  m_hDisplayDone = std::make_unique<platform::Event>(true, false);
  m_DisplayThread = std::jthread([this] {
    pthread_setname_np(pthread_self(), "ostrevo-display");
    DisplayThread();
  });
  return true;
}

void CameraSession::PublishLiveOptions() { m_LiveOptsBox.Publish(CaptureLiveOptions()); }

void CameraSession::StopWorkerThreads() {
  RequestStop();
  if (!WorkersRunning() && !m_hGrabDone && !m_hDisplayDone) return;
  // A worker waiting for a message box on this thread would wait for ever: its box
  // answers Cancel from now on.
  m_Host.CancelWorkerMessages(true);
  if (m_hGrabDone && !m_hGrabDone->Wait(kGrabWakeMs)) {
    // The grab thread waits for a frame that may not come before the grab time-out:
    // closing video wakes it (a later start opens video again).
    m_Sdk.CloseVideo(m_nDeviceId);
    m_bVideoOpen = false;
    m_hGrabDone->Wait();
  }
  if (m_GrabThread.joinable()) m_GrabThread.join();
  m_hGrabDone.reset();
  if (m_hDisplayDone) m_hDisplayDone->Wait();
  if (m_DisplayThread.joinable()) m_DisplayThread.join();
  m_hDisplayDone.reset();
  m_Host.CancelWorkerMessages(false);  // no worker of this session waits any more
}

bool CameraSession::StopWorkerThreadsWithin(uint32_t ms) {
  RequestStop();
  if (m_hGrabDone && !m_hGrabDone->Wait(ms)) return false;
  if (m_hDisplayDone && !m_hDisplayDone->Wait(ms)) return false;
  StopWorkerThreads();  // both ended: joins them at once
  return true;
}

// ---- grab thread ----

void CameraSession::GrabThread() {
  LiveOptions opts = m_LiveOpts;
  uint32_t optsSeen = 0;
  const int dev = m_nDeviceId;
  Stopwatch watch;
  watch.Start();
  uint32_t prevCrc = 0;
  m_Sdk.GetMipiCrcErrorCount(&prevCrc, 1, dev);
  int g = 0, e = 0;
  double rate = 0.0;
  // The size the status line shows: the configured frame's until a frame tells its own
  // (from the first frame on), so that it never reads 0 x 0.
  int shownW = m_uFrameWidth, shownH = m_uFrameHeight;
  const int kit = m_Sdk.GetKitType(dev);
  const uint32_t capacity = static_cast<uint32_t>(std::min<size_t>(m_Frames.Capacity(), 0xFFFFFFFFu));
  const uint32_t s = std::min<uint32_t>(static_cast<uint32_t>(m_uFrameWidth) * m_uFrameHeight * 3, capacity);
  const uint32_t grabSize = std::min<uint32_t>(static_cast<uint32_t>(std::max(m_GrabSize, 0)), capacity);
  const bool split = m_bSplitFrame != 0;
  const bool extended = kit >= 662 && opts.videoFlag == 1;
  const int port = m_pSensorConfig->port;
  FrameMeta meta;
  ZqFrameInfoEx infoEx{};

  while (!IsStopping()) {
    if (m_nRunState.load() != kRunStateRun) {
      platform::SleepMs(1);  // paused: the run state is polled without burning a core
      continue;
    }
    m_LiveOptsBox.Refresh(&opts, &optsSeen);
    uint8_t* buf = m_Frames.m_pGrabBuf;
    uint32_t n = 0;
    uint32_t expected = grabSize;  // bytes a whole frame fills
    int r;
    if (split) {
      expected = grabSize / 2 * 2;
      const uint32_t half = grabSize / 2;
      r = m_Sdk.GrabFrame(buf, half, &n, &meta.info, dev);
      if (r == 1) {
        uint32_t n2 = 0;
        r = m_Sdk.GrabFrame(buf + half, half, &n2, &meta.info, dev);
        n += n2;
      }
    } else if (extended) {
      expected = s;
      r = m_Sdk.GrabFrameEx(buf, s, &n, &infoEx, dev);
      meta.info.type = infoEx.type;
      meta.info.status = infoEx.status;
      meta.info.width = infoEx.width;
      meta.info.height = infoEx.height;
      meta.info.frameSize = infoEx.frameSize;
      meta.info.crcErrors = infoEx.crcErrors;
      meta.info.frameId = infoEx.frameId;
    } else {
      r = m_Sdk.GrabFrame(buf, grabSize, &n, &meta.info, dev);
    }
    meta.grabbed = n;
    // A stop wakes a waiting grab by closing video: what it answers then is no frame.
    if (IsStopping()) break;

    int ok;
    if (r == 1 && n < expected) {
      ok = 0;  // a short frame: the rest of the buffer is an older frame's
    } else if (r == 1) {
      m_llGrabStampUs = static_cast<int64_t>(platform::MonotonicMicros());
      meta.arrivalUs = m_llGrabStampUs;
      if (port == 0) {
        uint32_t crc = prevCrc;
        m_Sdk.GetMipiCrcErrorCount(&crc, 1, dev);
        ok = crc == prevCrc ? 1 : 0;
        prevCrc = crc;
      } else {
        ok = 1;
      }
    } else {
      ok = r;
    }

    // A frame is published when it came whole and clean, or, with Show Dis, when it came
    // whole despite new CRC errors. A grab that failed outright is never a frame.
    if (ok == 1 || (opts.showDis && r == 1 && n >= expected)) {
      // The size is read before the exchange hands this record on with the frame.
      const int frameW = extended ? infoEx.width : meta.info.width;
      const int frameH = extended ? infoEx.height : meta.info.height;
      m_Frames.ExchangeFrame(&m_Frames.m_pGrabBuf, 1, &meta);
      m_FrameWatch.FrameArrived(platform::MonotonicMicros());
      ++m_nFramesGood;
      ++g;
      if (g == 1 && frameW > 0 && frameH > 0) {
        shownW = frameW;
        shownH = frameH;
      }
      if (g % kRateWindow == 0) {
        watch.Stop();
        rate = watch.Elapsed() > 0.0 ? kRateWindow * 1000.0 / watch.Elapsed() : 0.0;
        watch.Start();
      }
    } else if (ok == 0) {
      ++m_nFramesBad;
      ++e;
    } else {
      GreyPreview();
      if (!opts.onlyGrab) {
        HandleHotPlug(g);
        break;
      }
    }

    // The pictures shown a second over the last seconds, never more than the frames that came.
    m_fDisplayFps = m_FrameWatch.DisplayRate(platform::MonotonicMicros());
    char line[256];
    const FocusReadout af = m_pFrameHooks->FocusState();
    if (af.searching) {
      snprintf(line, sizeof(line), "F=%03d,P=%04d,V=%03d,MaxV=%03d,MinV=%03d", af.samples, af.position, af.value,
               af.maxValue, af.minValue);
    } else {
      const int mipiM = static_cast<int>(static_cast<int64_t>(m_nMipiClockHz.load()) * 2 / 1000000);
      if (kit >= 662) {
        ZqDeviceInfo info;
        memset(&info, 0, sizeof(info));
        m_Sdk.GetDeviceInfo(&info, dev);
        // The board measures the sensor's rate itself: the pictures shown are never more.
        float disFps = m_fDisplayFps.load();
        if (info.frameRate > 0.0f) disFps = std::min(disFps, info.frameRate);
        snprintf(line, sizeof(line), "Ok:%04d/Err:%04d %04.4ffps@%4d*%4d_%4dM,DisFps:%04.1ffps,AF:%04d,Max:%04d", g, e,
                 static_cast<double>(info.frameRate), shownW, shownH, mipiM, static_cast<double>(disFps), af.position,
                 af.maxValue);
      } else {
        snprintf(line, sizeof(line), "Ok:%04d/Err:%04d %04.1ffps@%4d*%4d_%4dM,DisFps:%04.1ffps,AF:%04d,Max:%04d", g, e,
                 rate, shownW, shownH, mipiM, static_cast<double>(m_fDisplayFps.load()), af.position, af.maxValue);
      }
    }
    SetStatus(line);
  }
  m_hGrabDone->Set();
}

// ---- display thread ----

namespace {

// Hands the recorder the one frame of the recording's size that the display thread draws
// while it is armed, in the row order it was drawn.
class RecordTap : public DrawnFrameTap {
 public:
  void Arm(LiveFrameHooks* hooks, int width, int height, int64_t arrivalUs, uint64_t sequence) {
    m_pHooks = hooks;
    m_nWidth = width;
    m_nHeight = height;
    m_nArrivalUs = arrivalUs;
    m_nSequence = sequence;
    m_bTaken = false;
    m_nResult = 0;
  }
  void Drawn(const uint8_t* bgr, int width, int height, bool bottomUp) override {
    if (m_bTaken || width != m_nWidth || height != m_nHeight) return;
    m_bTaken = true;
    m_nResult = m_pHooks->RecordStep(bgr, width, height, m_nArrivalUs, m_nSequence, bottomUp);
  }
  bool Taken() const { return m_bTaken; }
  int Result() const { return m_nResult; }

 private:
  LiveFrameHooks* m_pHooks = nullptr;
  int m_nWidth = 0, m_nHeight = 0;
  int64_t m_nArrivalUs = 0;
  uint64_t m_nSequence = 0;
  bool m_bTaken = false;
  int m_nResult = 0;
};

}  // namespace

void CameraSession::DisplayThread() {
  LiveOptions opts = m_LiveOpts;
  uint32_t optsSeen = 0;
  const int dev = m_nDeviceId;
  const int w = m_uFrameWidth, h = m_uFrameHeight;
  const size_t pixels = static_cast<size_t>(w) * h;
  // The converted frame once a frame is converted whole; the grey, rotated and RGB-IR
  // images and the 12-bit samples only once an option asks for them (each is a whole
  // frame). A frame that no step needs whole is binned straight to the picture's size.
  std::vector<uint8_t> rgb, aux1, aux2, scratch;
  PreviewBinner binner;
  std::vector<uint16_t> raw16;
  auto need = [](auto& v, size_t n) {
    if (v.size() < n) v.assign(n, 0);
  };
  const int type = m_pSensorConfig->type;
  const uint8_t format = static_cast<uint8_t>(type);
  const int kit = m_Sdk.GetKitType(dev);
  const size_t capacity = m_Frames.Capacity();
  const bool rgbGrab = kit >= 662 && opts.videoFlag == 1;
  int paused = 0;
  FrameMeta meta;

  // Shows an RGB24 frame of `iw` x `ih` through the SDK (which hands it to the frame
  // sink), grey first when `grey`; the caller's image stays in colour.
  auto showSized = [&](const uint8_t* img, int iw, int ih, bool grey) {
    const uint8_t* out = img;
    const size_t bytes = static_cast<size_t>(iw) * ih * 3;
    if (grey) {
      need(aux2, bytes);
      GreenToGrey(img, aux2.data(), iw, ih);
      out = aux2.data();
    }
    ZqFrameInfo info = meta.info;
    info.width = static_cast<uint16_t>(iw);
    info.height = static_cast<uint16_t>(ih);
    m_Sdk.DisplayRGB24(out, &info, dev);
  };
  auto show = [&](const uint8_t* img) { showSized(img, w, h, opts.monoShow != 0); };
  // Shows the frame binned straight to the picture's size when no step needs it whole (no
  // focus step, no engine that tests it) and the picture is at most half the frame on both
  // axes:
  // the binner averages each colour over the whole footprint of a picture pixel, then the
  // device's colour and tone steps (and a one-shot white-balance estimate) run on the
  // picture; without the ISP the binned colours are shown as they are. False when the
  // frame is to be converted whole.
  const bool binnable = PreviewBinner::Supports(format, w) && !IsYuvType(type) && type != 32 &&
                        m_Frames.Capacity() >= PreviewBinner::FrameBytes(format, w, h);
  // The colour order comes with the options snapshot: a change during play is binned
  // from the next frame on.
  auto showBinned = [&](const uint8_t* f) {
    int outW = 0, outH = 0;
    if (!binnable || m_pFrameHooks->NeedsFullFrame() || !m_DisplaySink.OutputSize(w, h, &outW, &outH) ||
        outW * 2 > w || outH * 2 > h)
      return false;
    uint8_t* pic = binner.Bin(f, format, opts.colourOrder, w, h, outW, outH);
    if (!pic || (!opts.skipIsp && m_Sdk.ProcessRGB24(pic, outW, outH, dev) != 1)) return false;
    // A bound engine that tests nothing now still marks the picture (centre cross and
    // circle) with this frame's settings and takes a new test record.
    m_pFrameHooks->OverlaySettings(opts.infoOnVideo, opts.crossShow, opts.circleShow);
    m_pFrameHooks->EngineStep(nullptr, nullptr, w, h);
    m_DisplaySink.SetStandIn(outW, outH, w, h);
    showSized(pic, outW, outH, opts.monoShow != 0);
    return true;
  };
  auto count = [&] { m_FrameWatch.PictureShown(platform::MonotonicMicros()); };
  // Focus and engine steps of test mode, then the frame is shown unless a step took it.
  auto testSteps = [&](const uint8_t* frame) {
    if (m_pFrameHooks->FocusActive()) {
      if (!m_pFrameHooks->FocusStep(rgb.data(), w, h)) return;
    }
    m_pFrameHooks->OverlaySettings(opts.infoOnVideo, opts.crossShow, opts.circleShow);
    const int engine = m_pFrameHooks->EngineStep(frame, rgb.data(), w, h);
    if (engine == 0) {
      show(rgb.data());
      count();
    } else if (engine == 1) {
      count();
    }
  };
  // The end of a recording: the recorder closes it and the tests run again, unless a new
  // request came in meanwhile (the UI thread sets the request before the recording mode).
  auto endRecording = [&] {
    m_pFrameHooks->StopRecording();
    m_bTestEnabled = 1;
    if (m_bRecordRequest) m_bTestEnabled = 0;
  };
  // A recording's frame: shown, and the frame as the device drew it for the live view
  // (mirrored, flipped and with the centre cross as shown, in the row order drawn) handed
  // to the recorder with the time it was grabbed and its number (the frames between two
  // numbers were left behind, which the recording counts); Mono Show greys the live view
  // only. A frame the device did not draw is recorded as converted.
  RecordTap tap;
  auto showAndRecord = [&](const uint8_t* img) {
    if (!m_bRecordRequest) {
      show(img);
      endRecording();
      count();
      return;
    }
    tap.Arm(m_pFrameHooks, w, h, meta.arrivalUs, meta.sequence);
    m_DisplaySink.SetTap(&tap, opts.monoShow != 0);
    showSized(img, w, h, false);
    m_DisplaySink.SetTap(nullptr, false);
    const int recorded =
        tap.Taken() ? tap.Result() : m_pFrameHooks->RecordStep(img, w, h, meta.arrivalUs, meta.sequence, false);
    // A recording that cannot be opened is given up rather than tried (and reported)
    // again on every frame.
    if (recorded == -1) {
      m_bRecordRequest = 0;
      endRecording();
    }
    count();
  };
  auto convert = [&](const uint8_t* f) {
    if (type == 32) {
      memcpy(rgb.data(), f, pixels * 3);
    } else if ((opts.skipIsp || m_pFrameHooks->FocusSearchRunning()) && !IsYuvType(type)) {
      m_Sdk.DataToRGB24(f, rgb.data(), w, h, format, dev);
    } else {
      m_Sdk.ImageProcess(f, rgb.data(), w, h, &meta.info, dev);
    }
  };

  bool recordingPaused = false;  // the recording was closed when the run paused
  // What is saved outranks what is shown: while the recorder has no room for a frame, the
  // display thread takes none (the live view drops pictures, the grab thread's newer frames
  // replace the waiting one) and leaves the processor to the encoder. A recorder that
  // stays behind longer than this gets the next frame all the same, which it drops and
  // counts, so that the live view never stops.
  constexpr int64_t kRecorderPatienceUs = 1000000;
  int64_t behindSinceUs = -1;
  m_pFrameHooks->RecordFrameSize(w, h);
  while (!IsStopping()) {
    if (m_nRunState.load() != kRunStateRun) {
      // A paused run has lost its module: the recording that no frame reaches any more is
      // closed now (its file complete, the elapsed time stopped), not when the run ends.
      // The request stands: frames that come again record into a new file.
      if (!recordingPaused && m_bTestEnabled.load() == 0) {
        m_pFrameHooks->StopRecording();
        recordingPaused = true;
      }
      if (++paused % 20 == 1) GreyPreview();
      platform::SleepMs(1);
      continue;
    }
    recordingPaused = false;
    // A withdrawn request closes the recording now, not after one more frame converted.
    if (m_bTestEnabled.load() == 0 && m_bRecordRequest.load() == 0) endRecording();
    // A request opens its recording now, on the paths that record, before a frame is
    // taken: the frames grabbed from then on are its own, and converting one first would
    // only put the opening off.
    if (m_bTestEnabled.load() == 0 && m_bRecordRequest.load() != 0 && !opts.rotate90 && !opts.rgb888 &&
        !opts.separateRgbIr && m_pFrameHooks->RecordOpen(w, h) == -1) {
      m_bRecordRequest = 0;
      endRecording();
    }
    if (m_bTestEnabled.load() == 0 && m_bRecordRequest.load() != 0 && m_pFrameHooks->RecorderBehind()) {
      const int64_t now = static_cast<int64_t>(platform::MonotonicMicros());
      if (behindSinceUs < 0) behindSinceUs = now;
      if (now - behindSinceUs < kRecorderPatienceUs) {
        platform::SleepMs(1);
        continue;
      }
      behindSinceUs = now;  // one frame, then patience again
    } else {
      behindSinceUs = -1;
    }
    if (!m_Frames.ExchangeFrame(&m_Frames.m_pDisplayBuf, 0, &meta)) {
      platform::SleepMs(1);
      continue;
    }
    uint8_t* f = m_Frames.m_pDisplayBuf;
    const bool recording = m_bTestEnabled.load() == 0;
    m_LiveOptsBox.Refresh(&opts, &optsSeen);  // options changed during the run count from this frame
    // Every path but the plain one converts the whole frame (a recording's once it is
    // taken: the buffer's first touch, a few tenths of a second at the full size, is not
    // spent on a frame grabbed before the recording opened, ahead of its first frame).
    if (opts.rotate90 || opts.separateRgbIr || rgbGrab) need(rgb, pixels * 3);

    if (opts.rotate90) {
      need(aux1, pixels * 3);
      m_Sdk.ImageProcess(f, rgb.data(), w, h, &meta.info, dev);
      Rotate90(rgb.data(), aux1.data(), w, h);
      m_DisplaySink.Show(aux1.data(), h, w, false);
      count();
    } else if (opts.rgb888) {
      RepackRgb888(f, meta.grabbed, capacity);
      show(f);
      count();
    } else if (opts.separateRgbIr) {
      // 12-bit samples come in pairs from three bytes: an odd count's last pair needs
      // room for one more sample.
      need(raw16, (pixels + 1) & ~static_cast<size_t>(1));
      need(aux1, pixels * 3);
      need(aux2, pixels * 3);
      UnpackRaw12(f, raw16.data(), static_cast<int>(std::min(pixels * 3 / 2, capacity)));
      if (SeparateRGB_IR(raw16.data(), aux1.data(), aux2.data(), w, h, 0, 12, dev) == 1) {
        if (opts.separateRgb) {
          m_Sdk.DisplayRGB24(aux1.data(), &meta.info, dev);
        } else if (opts.separateIr) {
          m_Sdk.DisplayRGB24(aux2.data(), &meta.info, dev);
        } else {
          m_Sdk.ImageProcess(f, rgb.data(), w, h, &meta.info, dev);
          m_Sdk.DisplayRGB24(rgb.data(), &meta.info, dev);
        }
        count();
      }
    } else if (rgbGrab) {
      if (recording) {
        showAndRecord(f);
      } else {
        memcpy(rgb.data(), f, pixels * 3);
        testSteps(f);
      }
    } else if (recording && m_bRecordRequest && !m_pFrameHooks->RecordWantsPicture(meta.arrivalUs)) {
      // A frame that came while the recording was opening is counted lost without its
      // picture: its full-size conversion would only delay the frames after it.
      if (m_pFrameHooks->RecordStep(nullptr, w, h, meta.arrivalUs, meta.sequence, false) == -1) {
        m_bRecordRequest = 0;
        endRecording();
      }
    } else if (recording) {
      need(rgb, pixels * 3);
      if (type == 32)
        memcpy(rgb.data(), f, pixels * 3);
      else
        m_Sdk.ImageProcess(f, rgb.data(), w, h, &meta.info, dev);
      showAndRecord(rgb.data());
    } else {
      if (m_bSplitFrame) MergeFields(f, w, h, scratch);
      if (showBinned(f)) {
        count();
      } else {
        need(rgb, pixels * 3);
        convert(f);
        testSteps(f);
      }
    }
  }
  // A recording still open ends with the run, so its file is complete; the request
  // stands, and the next run records into a new file.
  if (m_bTestEnabled.load() == 0 && !recordingPaused) m_pFrameHooks->StopRecording();
  m_DisplaySink.SetStandIn(0, 0, 0, 0);
  m_hDisplayDone->Set();
}
