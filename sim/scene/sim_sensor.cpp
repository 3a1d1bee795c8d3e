/*
 * Simulates the image sensor on the bus. `mutex` guards a 64 KiB register file behind a 16-bit
 * auto-incrementing pointer, the power pins, the scene and the focus driver; `renderMutex` guards
 * the renderer and a scratch row. RenderLines snapshots the frame key and output format under
 * `mutex` and re-prepares the renderer only when the key changed. It then fills each line with
 * 12-bit samples from a test pattern or the renderer and packs them into the format the registers
 * select.
 */
#include "sim/scene/sim_sensor.h"

#include <algorithm>
#include <vector>

#include "sim/scene/focus_actuator.h"

namespace sim {
namespace {

struct Default {
  uint16_t reg;
  uint8_t value;
};

// Power-up values applied by ResetRegisters: RAW10, nominal exposure, gain 1x, frame length 3150
// and line length 4656 (439992000 / (3150 x 4656) = 30 frames/s), and a 4208 x 3120 output, the
// full array.
constexpr Default kDefaults[] = {
    {SimSensor::kRegIdentity0, 0x42},
    {SimSensor::kRegIdentity1, 0x08},
    {SimSensor::kRegDataFormat, 0x0A},
    {SimSensor::kRegDataFormat + 1, 0x0A},
    {SimSensor::kRegExposure, 0x0C},
    {SimSensor::kRegExposure + 1, 0x00},
    {SimSensor::kRegGain, 0x00},
    {SimSensor::kRegGain + 1, 0x40},
    {SimSensor::kRegFrameLength, 0x0C},
    {SimSensor::kRegFrameLength + 1, 0x4E},
    {SimSensor::kRegLineLength, 0x12},
    {SimSensor::kRegLineLength + 1, 0x30},
    {SimSensor::kRegOutputWidth, 0x10},
    {SimSensor::kRegOutputWidth + 1, 0x70},
    {SimSensor::kRegOutputHeight, 0x0C},
    {SimSensor::kRegOutputHeight + 1, 0x30},
};

// RAW10 puts 4 samples in 5 bytes and RAW12 2 in 3, exact because OutputLocked keeps w a multiple
// of 4; at w = 4208 a RAW10 line is 5260 bytes.
size_t LineBytes(SensorFormat f, int w) {
  const size_t n = static_cast<size_t>(w);
  switch (f) {
    case SensorFormat::kRaw8: return n;
    case SensorFormat::kRaw10: return n * 5 / 4;
    case SensorFormat::kRaw12: return n * 3 / 2;
    case SensorFormat::kRaw16: return n * 2;
    case SensorFormat::kYuv422: return n * 2;
    case SensorFormat::kRgb24: return n * 3;
    case SensorFormat::kRaw24: return n * 3;
  }
  return n;
}

// Packs a row of 12-bit Bayer samples.
void PackRaw(SensorFormat f, const uint16_t* in, int w, uint8_t* out) {
  switch (f) {
    case SensorFormat::kRaw8:
      for (int i = 0; i < w; ++i) out[i] = static_cast<uint8_t>(in[i] >> 4);
      break;
    case SensorFormat::kRaw10:
      // Each group of four gives the 10-bit values' high 8 bits in bytes 0 to 3, then their low 2
      // bits in byte 4, the first sample's in bits 0-1. Only whole groups are written, which
      // covers the line because the width is a multiple of 4.
      for (int i = 0; i + 3 < w; i += 4, out += 5) {
        const uint16_t a = in[i] >> 2, b = in[i + 1] >> 2, c = in[i + 2] >> 2, d = in[i + 3] >> 2;
        out[0] = static_cast<uint8_t>(a >> 2);
        out[1] = static_cast<uint8_t>(b >> 2);
        out[2] = static_cast<uint8_t>(c >> 2);
        out[3] = static_cast<uint8_t>(d >> 2);
        out[4] = static_cast<uint8_t>((a & 3) | ((b & 3) << 2) | ((c & 3) << 4) | ((d & 3) << 6));
      }
      break;
    case SensorFormat::kRaw12:
      // Example: samples 0xABC and 0x123 give 0xAB, 0x12, 0x3C.
      for (int i = 0; i + 1 < w; i += 2, out += 3) {
        out[0] = static_cast<uint8_t>(in[i] >> 4);
        out[1] = static_cast<uint8_t>(in[i + 1] >> 4);
        out[2] = static_cast<uint8_t>((in[i] & 0xF) | ((in[i + 1] & 0xF) << 4));
      }
      break;
    case SensorFormat::kRaw16:
      for (int i = 0; i < w; ++i) {
        const uint16_t v = static_cast<uint16_t>(in[i] << 4);
        out[2 * i] = static_cast<uint8_t>(v >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
      }
      break;
    case SensorFormat::kRaw24:
      for (int i = 0; i < w; ++i) {
        out[3 * i] = static_cast<uint8_t>(in[i] >> 4);
        out[3 * i + 1] = static_cast<uint8_t>(in[i] >> 4);
        out[3 * i + 2] = static_cast<uint8_t>((in[i] & 0xF) << 4);
      }
      break;
    // YUV422 and RGB24 are packed by PackYuv and PackRgb24; here they write nothing.
    default:
      break;
  }
}

// Packs a row of 12-bit RGB samples (R, G, B a pixel) as YUV422 in the given byte order.
void PackYuv(const uint16_t* in, int w, int order, uint8_t* out) {
  // Each pixel is converted from its 8-bit RGB (sample >> 4); a pair shares one Cb and one Cr,
  // their average rounded up, so a line takes 2 bytes a pixel.
  for (int i = 0; i + 1 < w; i += 2, out += 4) {
    uint8_t y0, cb0, cr0, y1, cb1, cr1;
    scene::RgbToYuv(in[3 * i] >> 4, in[3 * i + 1] >> 4, in[3 * i + 2] >> 4, &y0, &cb0, &cr0);
    scene::RgbToYuv(in[3 * i + 3] >> 4, in[3 * i + 4] >> 4, in[3 * i + 5] >> 4, &y1, &cb1, &cr1);
    const uint8_t cb = static_cast<uint8_t>((cb0 + cb1 + 1) / 2);
    const uint8_t cr = static_cast<uint8_t>((cr0 + cr1 + 1) / 2);
    switch (order & 3) {
      case 0: out[0] = y0; out[1] = cb; out[2] = y1; out[3] = cr; break;
      case 1: out[0] = y0; out[1] = cr; out[2] = y1; out[3] = cb; break;
      case 2: out[0] = cb; out[1] = y0; out[2] = cr; out[3] = y1; break;
      default: out[0] = cr; out[1] = y0; out[2] = cb; out[3] = y1; break;
    }
  }
}

void PackRgb24(const uint16_t* in, int w, uint8_t* out) {
  for (int i = 0; i < w; ++i) {
    // Samples stored R, G, B come out as bytes B, G, R.
    out[3 * i] = static_cast<uint8_t>(in[3 * i + 2] >> 4);
    out[3 * i + 1] = static_cast<uint8_t>(in[3 * i + 1] >> 4);
    out[3 * i + 2] = static_cast<uint8_t>(in[3 * i] >> 4);
  }
}

// Channel (0 R, 1 G, 2 B) at each site of the 2x2 cell, indexed by Bayer order, row parity and
// column parity; RGGB's row 0 is R, G and row 1 is G, B.
constexpr int kBayerChannel[4][2][2] = {
    {{0, 1}, {1, 2}}, {{1, 0}, {2, 1}}, {{1, 2}, {0, 1}}, {{2, 1}, {1, 0}}};

// Digital test patterns: 12-bit RGB of pixel x of a row.
void PatternRgb(uint16_t pattern, int x, int w, uint16_t rgb[3]) {
  // 0x800 reads back as 128 on the 8-bit scale.
  if (pattern == 1) {
    rgb[0] = rgb[1] = rgb[2] = 0x800;
    return;
  }
  // Eight bars: white, yellow, cyan, green, magenta, red, blue, black.
  static constexpr uint8_t kBars[8] = {0x7, 0x6, 0x3, 0x2, 0x5, 0x4, 0x1, 0x0};  // bits R G B
  // The product is taken in 64 bits and the divisor kept at least 1; at w = 4208, x = 525 is in
  // bar 0 and x = 526 in bar 1.
  const int bar = static_cast<int>(static_cast<int64_t>(x) * 8 / std::max(1, w));
  const uint8_t bits = kBars[std::clamp(bar, 0, 7)];
  rgb[0] = (bits & 4) ? 4095 : 0;
  rgb[1] = (bits & 2) ? 4095 : 0;
  rgb[2] = (bits & 1) ? 4095 : 0;
}

}  // namespace

struct SimSensor::State {
  // Registers, pins and scene: guarded by `mutex`.
  mutable std::mutex mutex;
  uint8_t regs[65536] = {};
  uint16_t pointer = 0;
  int statusReads = 0;
  bool powered = true, powerDown = false, reset = false;
  scene::Scene scene;
  // Raised by each SetScene so the frame key changes and RenderLines copies the scene again.
  uint64_t sceneGeneration = 1;
  const FocusActuator* focus = nullptr;
  std::shared_ptr<const FocusActuator> focusOwner;

  // Rendering: guarded by `renderMutex` (taken before `mutex`).
  mutable std::mutex renderMutex;
  scene::Renderer renderer;
  scene::Scene sceneCopy;
  bool haveKey = false;
  SensorFrameKey preparedKey;
  std::vector<uint16_t> row;

  // Every register becomes 0 except the defaults, so streaming is off; the status busy count
  // restarts. The scene and focus driver are kept.
  void ResetRegisters() {
    std::fill(std::begin(regs), std::end(regs), 0);
    for (const Default& d : kDefaults) regs[d.reg] = d.value;
    statusReads = 0;
    pointer = 0;
  }

  bool AnswersLocked() const { return powered && !powerDown && !reset; }
  uint16_t Reg16(uint16_t reg) const { return static_cast<uint16_t>((regs[reg] << 8) | regs[reg + 1]); }

  void WriteReg(uint16_t reg, uint8_t value) {
    switch (reg) {
      case kRegIdentity0:
      case kRegIdentity1:
      case kRegStatus:
        return;  // read-only
      // The register itself is never stored, so it reads back 0.
      case kRegSoftwareReset:
        if (value & 1) ResetRegisters();
        return;  // reads back 0
      default:
        regs[reg] = value;
    }
  }

  uint8_t ReadReg(uint16_t reg) {
    if (reg == kRegStatus) {
      // The first three status reads after ResetRegisters return busy; reads of other registers do
      // not count.
      if (statusReads < kStatusSettleReads) {
        ++statusReads;
        return kStatusBusy;
      }
      return kStatusReady;
    }
    return regs[reg];
  }

  SensorOutput OutputLocked() const {
    SensorOutput o;
    // Example: with bit 0 set the limit is 2104 x 1560, so the default registers stream 2104 x
    // 1560; a width of 1001 becomes 1000 and 0 becomes 16.
    o.binning = (regs[kRegBinning] & 1) ? 2 : 1;
    const int maxW = kArrayWidth / o.binning, maxH = kArrayHeight / o.binning;
    o.width = std::clamp<int>(Reg16(kRegOutputWidth), 16, maxW) & ~3;
    o.height = std::clamp<int>(Reg16(kRegOutputHeight), 16, maxH) & ~1;
    // Output kind 1 or 2 overrides the data format; any other kind is raw Bayer, and an unknown
    // data format gives RAW10.
    switch (regs[kRegOutputKind]) {
      case 1: o.format = SensorFormat::kYuv422; break;
      case 2: o.format = SensorFormat::kRgb24; break;
      default:
        switch (Reg16(kRegDataFormat)) {
          case 0x0808: o.format = SensorFormat::kRaw8; break;
          case 0x0C0C: o.format = SensorFormat::kRaw12; break;
          case 0x1010: o.format = SensorFormat::kRaw16; break;
          case 0x1818: o.format = SensorFormat::kRaw24; break;
          default: o.format = SensorFormat::kRaw10; break;
        }
    }
    o.order = regs[kRegColourOrder] & 3;
    o.lineBytes = LineBytes(o.format, o.width);
    o.frameBytes = o.lineBytes * static_cast<size_t>(o.height);
    return o;
  }

  SensorFrameKey KeyLocked() const {
    const SensorOutput o = OutputLocked();
    SensorFrameKey k;
    k.sceneGeneration = sceneGeneration;
    // -1 without a focus driver, which the renderer takes as the scene's best position.
    k.lensPosition = focus != nullptr ? focus->Position() : -1;
    k.exposure = Reg16(kRegExposure);
    k.gain = Reg16(kRegGain);
    k.frameLength = Reg16(kRegFrameLength);
    k.width = o.width;
    k.height = o.height;
    k.format = static_cast<int>(o.format);
    k.order = o.order;
    k.binning = o.binning;
    k.testPattern = Reg16(kRegTestPattern);
    k.noiseFrozen = scene.noise.frozen;
    return k;
  }
};

SimSensor::SimSensor() : state_(new State) { state_->ResetRegisters(); }
SimSensor::~SimSensor() { delete state_; }

bool SimSensor::Write(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->AnswersLocked()) return false;
  // Acknowledged without moving the pointer; a two-byte write only sets the pointer for a
  // following Read.
  if (count < 2 || data == nullptr) return true;  // a probe or a lone address byte
  state_->pointer = static_cast<uint16_t>((data[0] << 8) | data[1]);
  // The 16-bit pointer wraps from 0xFFFF to 0.
  for (size_t i = 2; i < count; ++i) state_->WriteReg(state_->pointer++, data[i]);
  return true;
}

bool SimSensor::Read(uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->AnswersLocked()) return false;
  if (count == 0) return true;
  if (data == nullptr) return false;
  for (size_t i = 0; i < count; ++i) data[i] = state_->ReadReg(state_->pointer++);
  return true;
}

void SimSensor::SetPowered(bool on) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Registers are restored on the off-to-on edge; turning off only stops the answers.
  if (on && !state_->powered) state_->ResetRegisters();
  state_->powered = on;
}

void SimSensor::SetPowerDown(bool asserted) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->powerDown = asserted;
}

void SimSensor::SetReset(bool asserted) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (asserted) state_->ResetRegisters();
  state_->reset = asserted;
}

bool SimSensor::Answers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->AnswersLocked();
}

void SimSensor::AttachFocusDriver(const FocusActuator* driver) {
  // `previous` is declared before the lock, so a shared driver released here is destroyed after
  // `mutex` is unlocked. This form drops any owned driver, and nullptr detaches.
  std::shared_ptr<const FocusActuator> previous;
  std::lock_guard<std::mutex> lock(state_->mutex);
  previous.swap(state_->focusOwner);
  state_->focus = driver;
}

void SimSensor::AttachFocusDriver(std::shared_ptr<const FocusActuator> driver) {
  std::shared_ptr<const FocusActuator> previous;
  std::lock_guard<std::mutex> lock(state_->mutex);
  previous.swap(state_->focusOwner);
  state_->focus = driver.get();
  state_->focusOwner = std::move(driver);
}

void SimSensor::SetScene(const scene::Scene& s) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->scene = s;
  ++state_->sceneGeneration;
}

scene::Scene SimSensor::GetScene() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->scene;
}

bool SimSensor::IsStreaming() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->AnswersLocked() && (state_->regs[kRegModeSelect] & 1) != 0;
}

SensorOutput SimSensor::Output() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->OutputLocked();
}

double SimSensor::FrameRate() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const uint64_t product = static_cast<uint64_t>(state_->Reg16(kRegFrameLength)) * state_->Reg16(kRegLineLength);
  return product == 0 ? 0.0 : static_cast<double>(kPixelClockHz) / static_cast<double>(product);
}

uint64_t SimSensor::FramePeriodMicros() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const uint64_t product = static_cast<uint64_t>(state_->Reg16(kRegFrameLength)) * state_->Reg16(kRegLineLength);
  // Rounded to the nearest microsecond: the defaults give 33333.3, reported as 33333; a zero
  // product gives 0.
  return (product * 1000000 + kPixelClockHz / 2) / kPixelClockHz;
}

uint8_t SimSensor::Register(uint16_t reg) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Reads the array directly, so it neither moves the pointer nor counts a status read.
  return state_->regs[reg];
}

SensorFrameKey SimSensor::CurrentKey() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->KeyLocked();
}

size_t SimSensor::RenderFrame(uint64_t frameIndex, uint8_t* out, size_t capacity, SensorFrameKey* keyOut) {
  return RenderLines(frameIndex, 0, -1, out, capacity, keyOut);
}

size_t SimSensor::RenderLines(uint64_t frameIndex, int firstLine, int lineCount, uint8_t* out, size_t capacity,
                              SensorFrameKey* keyOut) {
  State& s = *state_;
  // `renderMutex` first, then `mutex`; `mutex` is held only for the snapshot, so bus traffic goes
  // on while the renderer prepares.
  std::lock_guard<std::mutex> renderLock(s.renderMutex);
  SensorFrameKey key;
  SensorOutput o;
  bool prepare = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    key = s.KeyLocked();
    o = s.OutputLocked();
    // The key is reported even when the request is then refused.
    if (keyOut != nullptr) *keyOut = key;
    if (lineCount < 0) lineCount = o.height - firstLine;
    if (out == nullptr || firstLine < 0 || lineCount <= 0 || firstLine + lineCount > o.height ||
        capacity < o.lineBytes * static_cast<size_t>(lineCount))
      return 0;
    // Test-pattern frames never prepare. The pattern is part of the key, so returning to pattern 0
    // with nothing else changed finds the renderer still prepared.
    prepare = key.testPattern == 0 && (!s.haveKey || !(key == s.preparedKey));
    // The scene is copied (and may allocate) only because something changed.
    if (prepare && (!s.haveKey || key.sceneGeneration != s.preparedKey.sceneGeneration)) s.sceneCopy = s.scene;
  }
  if (prepare) {
    scene::FrameGeometry g;
    g.width = o.width;
    g.height = o.height;
    g.arrayWidth = kArrayWidth;
    g.arrayHeight = kArrayHeight;
    g.binning = o.binning;
    // The cut is centred and its origin rounded down to even, keeping the array's Bayer phase; an
    // unbinned 1920 x 1080 frame starts at array pixel (1144, 1020).
    g.originX = ((kArrayWidth - o.width * o.binning) / 2) & ~1;
    g.originY = ((kArrayHeight - o.height * o.binning) / 2) & ~1;
    scene::Capture c;
    c.lensPosition = key.lensPosition;
    // Exposure is capped at the frame length: 0x1800 lines with frame length 3150 give 3150 / 3072
    // = 1.025 of nominal.
    const int lines = key.frameLength > 0 ? std::min<int>(key.exposure, key.frameLength) : key.exposure;
    c.exposure = static_cast<double>(lines) / kNominalExposure;
    c.gain = key.gain / 64.0;
    // A failed Prepare leaves haveKey false, so the next call prepares again.
    s.haveKey = s.renderer.Prepare(s.sceneCopy, g, c);
    s.preparedKey = key;
  }
  const bool rgb = o.format == SensorFormat::kYuv422 || o.format == SensorFormat::kRgb24;
  const size_t rowSamples = static_cast<size_t>(o.width) * (rgb ? 3 : 1);
  if (s.row.size() < rowSamples) s.row.resize(rowSamples);
  uint16_t* row = s.row.data();
  const scene::BayerOrder bayer = static_cast<scene::BayerOrder>(o.order);
  for (int y = firstLine; y < firstLine + lineCount; ++y) {
    if (key.testPattern != 0) {
      for (int x = 0; x < o.width; ++x) {
        uint16_t c[3];
        PatternRgb(key.testPattern, x, o.width, c);
        if (rgb) {
          row[3 * x] = c[0];
          row[3 * x + 1] = c[1];
          row[3 * x + 2] = c[2];
        } else {
          // Each site keeps the pattern channel the colour order assigns there; y is the frame
          // line, so the phase does not depend on firstLine.
          row[x] = c[kBayerChannel[o.order][y & 1][x & 1]];
        }
      }
    } else if (rgb) {
      s.renderer.RgbRow(frameIndex, y, row);
    } else {
      s.renderer.BayerRow(frameIndex, y, bayer, row);
    }
    uint8_t* dst = out + static_cast<size_t>(y - firstLine) * o.lineBytes;
    if (o.format == SensorFormat::kYuv422) {
      PackYuv(row, o.width, o.order, dst);
    } else if (o.format == SensorFormat::kRgb24) {
      PackRgb24(row, o.width, dst);
    } else {
      PackRaw(o.format, row, o.width, dst);
    }
  }
  return o.lineBytes * static_cast<size_t>(lineCount);
}

scene::GroundTruth SimSensor::LastTruth() const {
  // Test-pattern frames leave it as it was.
  std::lock_guard<std::mutex> renderLock(state_->renderMutex);
  return state_->renderer.Truth();
}

}  // namespace sim
