// The display thread's frame steps gathered from the capabilities that provide them: the
// focus search, the image-test engine and the recorder each implement LiveFrameHooks for
// their own steps, and this set forwards every step to the one that owns it. The session
// sees one LiveFrameHooks; a capability that is not installed answers with the defaults.
// Install and remove only while the worker threads are stopped.
#pragma once
#include <atomic>

#include "app/session/live_view_host.h"

class FrameHookSet : public LiveFrameHooks {
 public:
  void SetFocus(LiveFrameHooks* hooks) { m_pFocus = hooks ? hooks : &m_None; }
  void SetEngine(LiveFrameHooks* hooks) {
    m_pEngine = hooks ? hooks : &m_None;
    m_bEngineBound = false;
  }
  void SetRecorder(LiveFrameHooks* hooks) { m_pRecorder = hooks ? hooks : &m_None; }

  bool FocusStep(uint8_t* rgb, int w, int h) override { return m_pFocus->FocusStep(rgb, w, h); }
  void WriteFocusPosition(int position) override { m_pFocus->WriteFocusPosition(position); }
  bool FocusPlayStart(const FocusRunSetup& setup) override { return m_pFocus->FocusPlayStart(setup); }
  void FocusPlayStop() override { m_pFocus->FocusPlayStop(); }
  bool FocusActive() const override { return m_pFocus->FocusActive(); }
  bool FocusSearchRunning() const override { return m_pFocus->FocusSearchRunning(); }
  // A recording takes its frames on a path of its own, whole. A bound engine says whether
  // it tests this frame (none does while the item is "Nothing" without automatic change).
  bool NeedsFullFrame() const override {
    return m_pFocus->FocusActive() || (m_bEngineBound.load(std::memory_order_acquire) && m_pEngine->NeedsFullFrame());
  }
  FocusReadout FocusState() const override { return m_pFocus->FocusState(); }
  void StartFocusCheck(int w, int h) override { m_pFocus->StartFocusCheck(w, h); }
  void StopFocus() override { m_pFocus->StopFocus(); }

  int EngineStep(const uint8_t* frame, const uint8_t* rgb, int w, int h) override {
    return m_pEngine->EngineStep(frame, rgb, w, h);
  }
  void RebuildEngine(uint16_t w, uint16_t h, int testSelection) override {
    m_pEngine->RebuildEngine(w, h, testSelection);
    m_bEngineBound = m_pEngine != &m_None;
  }
  void BindEngine(const EngineSetup& s) override {
    m_pEngine->BindEngine(s);
    m_bEngineBound = m_pEngine != &m_None;
  }
  void ReleaseEngine() override {
    m_pEngine->ReleaseEngine();
    m_bEngineBound = false;
  }
  void SetTestParams(std::shared_ptr<const CcmTestParams> params) override {
    m_pEngine->SetTestParams(std::move(params));
  }
  bool EngineResults(TestResults* out) override { return m_pEngine->EngineResults(out); }
  void OverlaySettings(int info, int cross, int circle) override { m_pEngine->OverlaySettings(info, cross, circle); }
  bool OverlayWanted(int frameW, int frameH) override { return m_pEngine->OverlayWanted(frameW, frameH); }
  void DrawOverlay(uint8_t* bgr, int cw, int ch, int frameW, int frameH, int viewW) override {
    m_pEngine->DrawOverlay(bgr, cw, ch, frameW, frameH, viewW);
  }

  int RecordStep(const uint8_t* rgb, int w, int h, int64_t arrivalUs, uint64_t sequence, bool bottomUp) override {
    return m_pRecorder->RecordStep(rgb, w, h, arrivalUs, sequence, bottomUp);
  }
  void StopRecording() override { m_pRecorder->StopRecording(); }
  int RecordOpen(int w, int h) override { return m_pRecorder->RecordOpen(w, h); }
  void RecordFrameSize(int w, int h) override { m_pRecorder->RecordFrameSize(w, h); }
  void RecordRequest(bool on, uint64_t published, int64_t atUs) override {
    m_pRecorder->RecordRequest(on, published, atUs);
  }
  bool RecorderBehind() const override { return m_pRecorder->RecorderBehind(); }
  bool RecordWantsPicture(int64_t arrivalUs) const override { return m_pRecorder->RecordWantsPicture(arrivalUs); }

 private:
  LiveFrameHooks m_None;
  LiveFrameHooks* m_pFocus = &m_None;
  LiveFrameHooks* m_pEngine = &m_None;
  LiveFrameHooks* m_pRecorder = &m_None;
  std::atomic<bool> m_bEngineBound{false};  // an engine is bound: its tests may take whole frames
};
