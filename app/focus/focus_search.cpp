/*
 * Runs the automatic focus search and the focus check for one AfActuator, with one entry point per
 * thread. UI-thread calls reset the state under m_Lock and set m_bAfRunning or m_bAfCheck last.
 * FocusStep on the display thread then routes each frame to AutoFocusFrame → AutoFocusStep →
 * AutoFocusStepLocked, or to FocusCheckStep. Each step ends in PublishLocked, which copies the
 * guarded counters into the atomics that FocusState reads without the lock. EndSearchLocked closes
 * every search: it restores the demosaic algorithm and stores the result in the profile, where the
 * next search reads it to place its window.
 */
#include "app/focus/focus_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/config/settings_file.h"
#include "app/focus/focus_measure.h"
#include "app/session/frame_format.h"
#include "platform/clock.h"

namespace {

// When the stored last position equals this value, the next search spans the whole far .. near
// range.
constexpr int kNoResultPosition = 1023;  // [AF] AF Last Position of a search without a result

}  // namespace

// An empty tick source falls back to platform::TickCount32.
FocusSearch::FocusSearch(ZqSdk& sdk, TickSource tick)
    : m_Sdk(sdk), m_Tick(tick ? std::move(tick) : TickSource(platform::TickCount32)), m_Actuator(sdk) {}

bool FocusSearch::FocusPlayStart(const FocusRunSetup& setup) {
  AfSensorLists lists;
  if (setup.sensor) lists = AfSensorLists::From(*setup.sensor);
  // The check is cleared before the actuator is reset, so a check from an earlier run doesn't step
  // on the new board.
  m_bAfCheck = 0;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A step of 0 would never end a pass of the check, a negative one would run it backwards.
    m_nAfCheckStep = std::max(1, setup.checkStep);
  }
  m_Actuator.StartRun(setup.deviceId, lists, setup.afFar, setup.afNear);
  // Detecting now, instead of at the first write, lets the return value say whether focus can be
  // driven at all: through an IC, the sensor's far and near lists, or its auto list.
  const bool driver = m_Actuator.DetectFocusDriver() == 1;
  return driver || m_Actuator.HasSensorLists() || !lists.autoList.empty();
}

FocusReadout FocusSearch::FocusState() const {
  FocusReadout r;
  // Only the position is live; the other fields come from the last PublishLocked.
  r.searching = m_bAfRunning != 0;
  r.samples = m_ReadSamples;
  r.position = m_Actuator.Position();
  r.value = m_ReadValue;
  r.maxValue = m_ReadMax;
  r.minValue = m_ReadMin;
  return r;
}

void FocusSearch::PublishLocked() {
  m_ReadSamples = m_nAfSampleCount;
  m_ReadValue = m_nAfLastValue;
  m_ReadMax = m_nAfMaxValue;
  m_ReadMin = m_nAfMinValue;
}

int FocusSearch::SampleCount() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_nAfSampleCount;
}
int FocusSearch::SampleValue(int i) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Only indices outside the 128-entry arrays give -1; entries from the sample count upwards
  // return whatever the arrays still hold.
  return i >= 0 && i < 128 ? m_byAfSample[i] : -1;
}
int FocusSearch::SamplePosition(int i) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return i >= 0 && i < 128 ? m_nAfSamplePos[i] : -1;
}
int FocusSearch::StepCap() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_uAfStepCap;
}
int FocusSearch::Lower() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_uAfLower;
}
int FocusSearch::Upper() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_uAfUpper;
}
bool FocusSearch::Sweeping() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_bAfSweep != 0;
}

// ---- UI thread ----

FocusSearch::AfStart FocusSearch::OnBnClickedAf(int w, int h, const int* cursor) {
  if (m_bAfRunning) return AfStart::kNothing;
  const AfSensorLists sensor = m_Actuator.Sensor();
  // A sensor with an auto list never runs the search, and its state is left untouched.
  if (!sensor.autoList.empty()) {
    // The module focuses itself: the list starts it (1 is the SDK's success).
    const int r = m_Sdk.InitSensor2(sensor.slave, sensor.autoList.data(), static_cast<int>(sensor.autoList.size()),
                                    sensor.mode, m_Actuator.DeviceId());
    return r == 1 ? AfStart::kListSent : AfStart::kListRefused;
  }
  const int far = m_Actuator.Far(), near = m_Actuator.Near();
  std::lock_guard<std::mutex> lock(m_Lock);
  // The minimum starts at 255 so that the first value compared lowers it.
  m_nAfMinValue = 255;
  m_nAfLastValue = 0;
  m_nAfMaxValue = 0;
  m_bAfSweep = 1;
  m_nAfSampleCount = 0;
  memset(m_byAfSample, 0, sizeof(m_byAfSample));
  memset(m_nAfSamplePos, 0, sizeof(m_nAfSamplePos));
  // Example with far 0 and near 1023: a last position of 500 gives the window 300 .. 700, 950
  // gives 623 .. 1023, and 0 gives 0 .. 200.
  const int last = GetProfileInt("AF", "AF Last Position", near) & 0xFFFF;
  if (last == kNoResultPosition) {
    m_uAfUpper = static_cast<uint16_t>(near);
    m_uAfLower = static_cast<uint16_t>(far);
  } else {
    const int upper = std::min(last + 200, near);
    m_uAfUpper = static_cast<uint16_t>(upper);
    m_uAfLower = static_cast<uint16_t>(std::max(upper - 400, far));
  }
  // The lens moves to the window's top before the start tick is taken, and kStartDelayMs counts
  // from that tick.
  m_Actuator.WriteFocusPosition(m_uAfUpper, false);
  int x = w / 2, y = h / 2;
  if (cursor) {
    // Example: w 640 and a cursor at x 10 give x 163; for frames narrower than 326 pixels the
    // lower bound wins.
    x = std::max(163, std::min(cursor[0], w - 163));
    y = std::max(123, std::min(cursor[1], h - 123));
  }
  m_nAfCenterX = x;
  m_nAfCenterY = y;
  m_dwAfStartTick = Now();
  m_bStartTimeWritten = false;
  PublishLocked();
  m_bAfRunning = 1;  // last: from here on the display thread steps the search
  return AfStart::kSearchStarted;
}

void FocusSearch::OnBnClickedFar() {
  if (!m_bAfRunning) m_Actuator.MoveToEnd(false);
}

void FocusSearch::OnBnClickedNear() {
  if (!m_bAfRunning) m_Actuator.MoveToEnd(true);
}

// The position is set to far + 1 without a write. This keeps FocusCheckStep's range test true, and
// a sample count of 0 makes its first call wait 2 s before the real move.
void FocusSearch::StartFocusCheck(int w, int h) {
  if (m_bAfRunning) return;
  std::lock_guard<std::mutex> lock(m_Lock);
  const int far = m_Actuator.Far();
  m_nAfMaxValue = 0;
  m_nAfBestPosition = far + 1;
  m_Actuator.SetPosition(far + 1);
  m_nAfCenterX = w / 2;
  m_nAfCenterY = h / 2;
  m_nAfFloorValue = 255;
  m_nAfSampleCount = 0;
  PublishLocked();
  m_bAfCheck = 1;
}

void FocusSearch::StopFocus() {
  // The exchange means only a caller that actually stopped a running search restores the
  // algorithm.
  const bool searching = m_bAfRunning.exchange(0) != 0;
  m_bAfCheck = 0;
  // A search stopped half-way gives the demosaic its own algorithm back, as its ends do.
  if (searching)
    m_Sdk.SetRaw2RgbAlgorithm(static_cast<uint8_t>(GetProfileInt("RAW", "Algrithm", 0)), m_Actuator.DeviceId());
}

// ---- display thread ----

bool FocusSearch::FocusStep(uint8_t* rgb, int w, int h) {
  if (m_bAfRunning) {
    // Demosaic algorithm 0 is forced on every search frame, while the search runs.
    m_Sdk.SetRaw2RgbAlgorithm(0, m_Actuator.DeviceId());
    AutoFocusFrame(rgb, w, h);
    DrawFocusFrame(rgb, w, h, m_nAfCenterX, m_nAfCenterY);
    // Every other sample's frame is not shown.
    return SampleCount() % 2 == 0;
  }
  if (m_bAfCheck) {
    FocusCheckStep(rgb, w, h);
    // No frame is drawn while the lens sits within 2 of the far end, for example at far + 1 before
    // each pass.
    if (m_Actuator.Position() > m_Actuator.Far() + 2) DrawFocusFrame(rgb, w, h, m_nAfCenterX, m_nAfCenterY);
  }
  return true;
}

void FocusSearch::AutoFocusFrame(const uint8_t* rgb, int w, int h) {
  const int v = FocusValue(rgb, w, h, m_nAfCenterX, m_nAfCenterY);
  if (v >= 0) AutoFocusStep(v);
}

int FocusSearch::AutoFocusStep(int v) {
  std::lock_guard<std::mutex> lock(m_Lock);
  const int r = AutoFocusStepLocked(v);
  // The readout is published even when the step only waited.
  PublishLocked();
  return r;
}

void FocusSearch::EndSearchLocked(int lastPosition, bool evaluated) {
  m_bAfRunning = 0;
  m_Sdk.SetRaw2RgbAlgorithm(static_cast<uint8_t>(GetProfileInt("RAW", "Algrithm", 0)), m_Actuator.DeviceId());
  WriteProfileInt("AF", "AF Last Position", lastPosition);
  // The start time is written once per search, at the first sample; the stop time only after an
  // evaluation, never when a search gives up.
  if (evaluated) WriteProfileInt("AF", "AF  Stop time", static_cast<int>(Now()));
}

int FocusSearch::AutoFocusStepLocked(int v) {
  if (!m_bAfRunning) return 0;
  const uint32_t now = Now();
  // Unsigned subtraction keeps this correct across a wrap of the tick counter.
  if (now - m_dwAfStartTick < kStartDelayMs) return 0;

  // Sample spacing: frames closer than 34 ms fold into the stability reference.
  if (m_nAfSampleCount == 0) {
    m_dwAfLastTick = now;
    if (!m_bStartTimeWritten) {
      WriteProfileInt("AF", "AF Start Time", static_cast<int>(now));
      m_bStartTimeWritten = true;
    }
  } else if (now - m_dwAfLastTick < kSampleSpacingMs) {
    // Example: a last value of 40 and v of 46 give 43.
    m_nAfLastValue = (m_nAfLastValue + v) >> 1;
    return 0;
  } else {
    m_dwAfLastTick = now;
  }

  // Stability: a sample only when the value agrees with the last one within 3.
  const int previous = m_nAfLastValue;
  m_nAfLastValue = v;
  // A rejected value still becomes the reference, so the next frame is compared with it.
  if (std::abs(v - previous) > 3) return 0;

  // Example: the window 300 .. 700 gives 401 / 30 = 13, raised to 20; the full range 0 .. 1023
  // gives 34.
  const int d = std::max(20, (m_uAfUpper - m_uAfLower + 1) / 30);
  const int k = m_nAfSampleCount;
  // The search ends once the count reaches kMaxSamples, so k stays within 0 .. 99 and never passes
  // the arrays' 128 entries.
  m_byAfSample[k] = static_cast<uint8_t>(v & 0xFF);
  m_nAfSamplePos[k] = m_Actuator.Position();
  m_nAfSampleCount = k + 1;

  // The first sample sets the floor and the maximum but not the minimum, and moves nothing.
  if (m_nAfSampleCount == 1) {
    m_nAfFloorValue = v;
    m_nAfMaxValue = v;
    m_uAfStepCap = static_cast<uint16_t>(d);
    return 0;  // the second sample is taken at the same position
  }

  // The cap only ever shrinks during a search; a jump of 8 over the maximum holds it at 15 or less
  // from then on.
  if (v >= m_nAfMaxValue + 8) m_uAfStepCap = static_cast<uint16_t>(std::min<int>(m_uAfStepCap, 15));
  if (v >= m_nAfMaxValue) m_nAfMaxValue = v;
  // A new minimum leaves the floor alone; the floor drops only for values between the minimum and
  // the floor.
  if (v < m_nAfMinValue)
    m_nAfMinValue = v;
  else if (v < m_nAfFloorValue)
    m_nAfFloorValue = v;

  const int f = m_nAfFloorValue;
  int s;
  // Example with floor 40: v 72 gives step 10; v 52 gives min(d, 25).
  if (v >= f + 30) {
    s = 10;
  } else if (v >= f + 25) {
    s = 15;
    m_uAfStepCap = static_cast<uint16_t>(std::min<int>(m_uAfStepCap, 15));
  } else if (v >= f + 20) {
    s = 20;
  } else if (v >= f + 10) {
    s = std::min(d, 25);
  } else if (v >= f + 5) {
    s = std::min(d, 30);
  } else {
    s = d;
  }
  s = std::min<int>(s, m_uAfStepCap);

  const int c = m_nAfSampleCount;
  // Giving up stores kNoResultPosition, so the next search covers the full range.
  if (c >= kMaxSamples) {
    m_nAfSampleCount = 0;
    m_bAfSweep = 0;
    EndSearchLocked(kNoResultPosition, false);
    return 0;
  }

  const uint8_t* S = m_byAfSample;
  const int far = m_Actuator.Far();
  if (m_bAfSweep) {
    // With c > 6 the checks reach back at most to S[c − 4]. Ending the sweep still lets this
    // sample move, and the next accepted sample evaluates.
    if (c > 6) {
      const bool drops = S[c - 1] < S[c - 2] - 1 && S[c - 2] < S[c - 3] - 1 && S[c - 3] < S[c - 4] - 1;
      const bool belowPeak =
          S[c - 1] < m_nAfMaxValue - 2 && S[c - 2] < m_nAfMaxValue - 2 && S[c - 3] < m_nAfMaxValue - 2;
      const bool fall = v < m_nAfMaxValue - 6;
      if (drops || belowPeak || fall) m_bAfSweep = 0;
    }
    const int position = m_Actuator.Position();
    if (position - s > far) {
      m_Actuator.WriteFocusPosition(position - s, false);
    } else {
      // At the far end the position is recorded as far but nothing is written.
      m_Actuator.SetPosition(far);
      m_bAfSweep = 0;
    }
    return 1;
  }

  // Evaluation: the highest sample (the first of equals) and the lowest.
  int i = 0, lowest = S[0];
  for (int n = 1; n < c; ++n) {
    if (S[n] > S[i]) i = n;
    lowest = std::min<int>(lowest, S[n]);
  }
  const int best = S[i], bestPosition = m_nAfSamplePos[i];
  int result = kNoResultPosition;
  if (best > 6 && best - lowest > 2) {
    // When the best is the first sample, samples 0 and 1 are compared.
    const int j = i == 0 ? 1 : i;
    const int diff = std::abs(S[j - 1] - S[j]);
    // The sweep runs downwards, so j − 1 is the higher position. Example: positions 600 and 580
    // with a difference of 8 give 590.
    const int target = diff <= 6 ? m_nAfSamplePos[j - 1]
                       : diff <= 10 ? (m_nAfSamplePos[j] + m_nAfSamplePos[j - 1]) >> 1
                                    : bestPosition;
    m_Actuator.WriteFocusPosition(target, false);
    // The result is the actuator's position after WriteFocusPosition has clamped it.
    result = m_Actuator.Position();
  } else if (best > 20) {
    // A flat curve with a value above 20 records the best position without moving the lens.
    result = bestPosition;
  }
  EndSearchLocked(result, true);
  return 1;
}

void FocusSearch::FocusCheckStep(const uint8_t* rgb, int w, int h) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_bAfCheck) return;
  const uint32_t now = Now();
  const int far = m_Actuator.Far(), near = m_Actuator.Near();
  const int position = m_Actuator.Position();
  // A pass goes on while the position lies strictly between far and near − step; a step past near
  // wraps to far and ends it.
  if (far < position && position < near - m_nAfCheckStep) {
    // The 300 ms wait counts from the move that started the pass; the steps don't renew the tick.
    const uint32_t wait = m_nAfSampleCount == 0 ? 2000u : 300u;
    if (now - m_dwAfLastTick < wait) return;
    // In the check the sample count only marks a pass in progress.
    if (m_nAfSampleCount == 0) {
      // The pass begins at the far end.
      m_nAfSampleCount = 1;
      m_Actuator.WriteFocusPosition(far + 1, false);
      m_dwAfLastTick = now;
      PublishLocked();
      return;
    }
    const int v = FocusValue(rgb, w, h, m_nAfCenterX, m_nAfCenterY);
    if (v < 0) return;
    const int previous = m_nAfLastValue;
    m_nAfLastValue = v;
    if (std::abs(v - previous) > 3) {
      PublishLocked();
      return;
    }
    if (v > m_nAfMaxValue) {
      m_nAfMaxValue = v;
      m_nAfBestPosition = position;
    }
    if (v < m_nAfFloorValue) m_nAfFloorValue = v;
    // Single steps near the pass's peak, double steps elsewhere.
    const bool nearPeak = v > m_nAfFloorValue + 10 && v > m_nAfMaxValue - 5;
    m_Actuator.WriteFocusPosition(position + (nearPeak ? 1 : 2) * m_nAfCheckStep, true);
    PublishLocked();
    return;
  }
  // The pass is over: the lens rests on its best position, the next pass waits 2 s.
  m_Actuator.WriteFocusPosition(m_nAfBestPosition, false);
  // Resetting the count to 0 and the tick to now makes the next call wait 2 s before the new pass.
  m_nAfMaxValue = 0;
  m_nAfBestPosition = far + 1;
  m_nAfFloorValue = 255;
  m_nAfSampleCount = 0;
  m_dwAfLastTick = now;
  PublishLocked();
}
