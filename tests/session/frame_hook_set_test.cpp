// The hook set the main window installs: each frame step reaches the capability that owns
// it, and a capability left out answers as if nothing were installed.
#include "app/session/frame_hook_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every step it receives under its own name.
class Recorder : public LiveFrameHooks {
 public:
  Recorder(const char* name, std::vector<std::string>* log) : m_Name(name), m_pLog(log) {}
  bool FocusStep(uint8_t*, int, int) override { return Note("FocusStep", false); }
  void WriteFocusPosition(int) override { Note("WriteFocusPosition"); }
  bool FocusPlayStart(const FocusRunSetup&) override { return Note("FocusPlayStart", true); }
  void FocusPlayStop() override { Note("FocusPlayStop"); }
  bool FocusActive() const override { return Note("FocusActive", true); }
  bool FocusSearchRunning() const override { return Note("FocusSearchRunning", true); }
  FocusReadout FocusState() const override {
    Note("FocusState");
    FocusReadout r;
    r.position = 42;
    return r;
  }
  void StartFocusCheck(int, int) override { Note("StartFocusCheck"); }
  void StopFocus() override { Note("StopFocus"); }
  int EngineStep(const uint8_t*, const uint8_t*, int, int) override { return Note("EngineStep", true) ? 2 : 0; }
  void RebuildEngine(uint16_t, uint16_t, int) override { Note("RebuildEngine"); }
  void BindEngine(const EngineSetup&) override { Note("BindEngine"); }
  void ReleaseEngine() override { Note("ReleaseEngine"); }
  void SetTestParams(std::shared_ptr<const CcmTestParams>) override { Note("SetTestParams"); }
  bool EngineResults(TestResults*) override { return Note("EngineResults", true); }
  void OverlaySettings(int, int, int) override { Note("OverlaySettings"); }
  bool OverlayWanted(int, int) override { return Note("OverlayWanted", true); }
  void DrawOverlay(uint8_t*, int, int, int, int, int) override { Note("DrawOverlay"); }
  int RecordStep(const uint8_t*, int, int, int64_t, uint64_t, bool) override { return Note("RecordStep", true) ? -1 : 0; }
  void StopRecording() override { Note("StopRecording"); }
  void RecordRequest(bool, uint64_t, int64_t) override { Note("RecordRequest"); }
  bool RecorderBehind() const override { return Note("RecorderBehind", true); }

 private:
  bool Note(const char* step, bool answer = false) const {
    m_pLog->push_back(std::string(m_Name) + ":" + step);
    return answer;
  }
  const char* m_Name;
  std::vector<std::string>* m_pLog;
};

void CallEveryStep(LiveFrameHooks& h) {
  uint8_t px[3] = {};
  h.FocusStep(px, 1, 1);
  h.WriteFocusPosition(5);
  h.FocusPlayStart(FocusRunSetup{});
  h.FocusPlayStop();
  h.FocusActive();
  h.FocusSearchRunning();
  h.FocusState();
  h.StartFocusCheck(1, 1);
  h.StopFocus();
  h.EngineStep(px, px, 1, 1);
  h.RebuildEngine(1, 1, 1);
  h.BindEngine(EngineSetup{});
  h.ReleaseEngine();
  h.SetTestParams(nullptr);
  h.EngineResults(nullptr);
  h.OverlaySettings(1, 0, 0);
  h.OverlayWanted(1, 1);
  h.DrawOverlay(px, 1, 1, 1, 1, 1);
  h.RecordStep(px, 1, 1, 0, 1, false);
  h.StopRecording();
  h.RecordRequest(true, 0, 0);
  h.RecorderBehind();
}

TEST(FrameHookSetTest, EveryStepReachesTheCapabilityThatOwnsIt) {
  std::vector<std::string> log;
  Recorder focus("focus", &log), engine("engine", &log), recorder("recorder", &log);
  FrameHookSet set;
  set.SetFocus(&focus);
  set.SetEngine(&engine);
  set.SetRecorder(&recorder);
  CallEveryStep(set);
  const std::vector<std::string> expected = {
      "focus:FocusStep",      "focus:WriteFocusPosition", "focus:FocusPlayStart", "focus:FocusPlayStop",
      "focus:FocusActive",    "focus:FocusSearchRunning", "focus:FocusState",     "focus:StartFocusCheck",
      "focus:StopFocus",      "engine:EngineStep",        "engine:RebuildEngine", "engine:BindEngine",
      "engine:ReleaseEngine", "engine:SetTestParams",     "engine:EngineResults", "engine:OverlaySettings",
      "engine:OverlayWanted", "engine:DrawOverlay",       "recorder:RecordStep",  "recorder:StopRecording",
      "recorder:RecordRequest", "recorder:RecorderBehind"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(set.FocusState().position, 42);
  EXPECT_EQ(set.RecordStep(nullptr, 0, 0, 0, 1, false), -1);
}

TEST(FrameHookSetTest, MissingCapabilitiesAnswerWithTheDefaults) {
  std::vector<std::string> log;
  Recorder engine("engine", &log);
  FrameHookSet set;
  set.SetEngine(&engine);
  set.SetEngine(nullptr);  // removed again
  uint8_t px[3] = {};
  EXPECT_TRUE(set.FocusStep(px, 1, 1));  // no focus search: the frame goes on
  EXPECT_FALSE(set.FocusActive());
  EXPECT_EQ(set.EngineStep(px, px, 1, 1), 0);  // no engine: the session shows the frame
  EXPECT_EQ(set.RecordStep(px, 1, 1, 0, 1, false), 0);
  EXPECT_FALSE(set.RecorderBehind());  // no recorder: the live view never waits for one
  EXPECT_FALSE(set.EngineResults(nullptr));
  EXPECT_FALSE(set.OverlayWanted(1, 1));  // no engine: pictures go out untouched
  EXPECT_TRUE(log.empty());
}

// The display thread may convert a picture-sized frame only while no focus step runs and
// no bound engine tests frames; hooks that do not say need every frame whole.
TEST(FrameHookSetTest, WholeFramesWhileFocusRunsOrAnEngineIsBound) {
  class Focus : public LiveFrameHooks {
   public:
    bool FocusActive() const override { return active; }
    bool active = false;
  } focus;
  LiveFrameHooks engine;
  EXPECT_TRUE(engine.NeedsFullFrame());
  FrameHookSet set;
  EXPECT_FALSE(set.NeedsFullFrame());
  set.SetFocus(&focus);
  set.SetEngine(&engine);
  EXPECT_FALSE(set.NeedsFullFrame());
  focus.active = true;
  EXPECT_TRUE(set.NeedsFullFrame());
  focus.active = false;
  set.BindEngine(EngineSetup{});
  EXPECT_TRUE(set.NeedsFullFrame());
  set.ReleaseEngine();
  EXPECT_FALSE(set.NeedsFullFrame());
  set.RebuildEngine(64, 48, 1);
  EXPECT_TRUE(set.NeedsFullFrame());
  // A bound engine that tests nothing now (the item "Nothing") leaves the frame alone.
  class Idle : public LiveFrameHooks {
   public:
    bool NeedsFullFrame() const override { return testing; }
    bool testing = false;
  } idle;
  set.SetEngine(&idle);
  set.BindEngine(EngineSetup{});
  EXPECT_FALSE(set.NeedsFullFrame());
  idle.testing = true;
  EXPECT_TRUE(set.NeedsFullFrame());
  idle.testing = false;
  focus.active = true;
  EXPECT_TRUE(set.NeedsFullFrame());
  focus.active = false;
  set.SetEngine(&engine);
  set.BindEngine(EngineSetup{});
  set.SetEngine(nullptr);  // a bound engine leaves with its capability
  EXPECT_FALSE(set.NeedsFullFrame());
  set.BindEngine(EngineSetup{});  // nothing to bind
  EXPECT_FALSE(set.NeedsFullFrame());
}

}  // namespace
