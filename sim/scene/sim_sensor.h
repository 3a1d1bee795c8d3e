// The simulated image sensor SIM4208 on the board's sensor bus.
//
// 16-bit register addresses, 8-bit data, auto-increment on reads and writes. A write
// transaction carries two address bytes (high first) and then data; a read returns
// bytes from the current register pointer.
//
// Register map:
//   0x0016, 0x0017  identity 0x42, 0x08 (read-only)
//   0x0100          mode select: bit 0 = streaming
//   0x0103          software reset: writing bit 0 restores every register's default
//   0x0112, 0x0113  data format: 0x0808 RAW8, 0x0A0A RAW10 (MIPI-packed), 0x0C0C RAW12
//                   (MIPI-packed), 0x1010 RAW16 (12 bits MSB-aligned, high byte first),
//                   0x1818 RAW24 (three bytes a sample: the 8 high bits, then the 12
//                   bits MSB-aligned in 16, high byte first: v >> 4, v >> 4, (v & 15) << 4);
//                   anything else streams RAW10
//   0x0202, 0x0203  exposure in lines (0x0C00 = nominal; at most the frame length)
//   0x0204, 0x0205  analogue gain, 0x0040 = 1x
//   0x0340, 0x0341  frame length in lines    } frame rate = pixel clock /
//   0x0342, 0x0343  line length in pixels    }   (frame length x line length)
//   0x034C, 0x034D  output width             } big-endian; kept within the (binned)
//   0x034E, 0x034F  output height            }   array, width a multiple of 4, height even,
//                                                 cut from the array's centre
//   0x0600, 0x0601  test pattern: 0 scene, 1 solid grey, any other value colour bars
//   0x0900          binning: bit 0 = 2x2
//   0x3010          status (read-only): 0x02 (busy) for the first 3 reads after power-up
//                   or reset, 0x01 (ready) from then on
//   0x3020          output kind: 0 raw Bayer (by the data format), 1 YUV422 8-bit,
//                   2 RGB24 (bytes B, G, R)
//   0x3021          colour order: Bayer order (0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR) for raw
//                   output, byte order (0 Y0 Cb Y1 Cr, 1 Y0 Cr Y1 Cb, 2 Cb Y0 Cr Y1,
//                   3 Cr Y0 Cb Y1) for YUV422
// Every other address is plain memory that reads back what was written (0 by default).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/i2c_device.h"
#include "sim/scene/scene.h"

namespace sim {

class FocusActuator;

// Same numbering as the board's video-format codes.
enum class SensorFormat { kRaw8 = 0, kRaw10 = 1, kRaw12 = 2, kRaw16 = 3, kYuv422 = 4, kRgb24 = 5, kRaw24 = 6 };

// The frame the sensor streams with its present registers.
struct SensorOutput {
  int width = 0, height = 0;
  SensorFormat format = SensorFormat::kRaw10;
  int order = 0;    // Bayer order or YUV byte order (register 0x3021)
  int binning = 1;  // 1 or 2
  size_t lineBytes = 0;
  size_t frameBytes = 0;
};

// Everything a rendered frame depends on except the frame index. Two frames with equal
// keys and equal frame indexes are byte for byte the same.
struct SensorFrameKey {
  uint64_t sceneGeneration = 0;
  int lensPosition = -1;
  uint16_t exposure = 0, gain = 0, frameLength = 0;
  int width = 0, height = 0;
  int format = 0, order = 0, binning = 1;
  uint16_t testPattern = 0;
  bool noiseFrozen = false;
  bool operator==(const SensorFrameKey&) const = default;
};

class SimSensor : public I2cDevice {
 public:
  static constexpr uint8_t kSlave = 0x6C;
  static constexpr int kArrayWidth = 4208;
  static constexpr int kArrayHeight = 3120;
  // 30 frames/s with frame length 0x0C4E and line length 0x1230.
  static constexpr uint64_t kPixelClockHz = 439992000;
  static constexpr uint16_t kNominalExposure = 0x0C00;

  static constexpr uint16_t kRegIdentity0 = 0x0016;
  static constexpr uint16_t kRegIdentity1 = 0x0017;
  static constexpr uint16_t kRegModeSelect = 0x0100;
  static constexpr uint16_t kRegSoftwareReset = 0x0103;
  static constexpr uint16_t kRegDataFormat = 0x0112;
  static constexpr uint16_t kRegExposure = 0x0202;
  static constexpr uint16_t kRegGain = 0x0204;
  static constexpr uint16_t kRegFrameLength = 0x0340;
  static constexpr uint16_t kRegLineLength = 0x0342;
  static constexpr uint16_t kRegOutputWidth = 0x034C;
  static constexpr uint16_t kRegOutputHeight = 0x034E;
  static constexpr uint16_t kRegTestPattern = 0x0600;
  static constexpr uint16_t kRegBinning = 0x0900;
  static constexpr uint16_t kRegStatus = 0x3010;
  static constexpr uint16_t kRegOutputKind = 0x3020;
  static constexpr uint16_t kRegColourOrder = 0x3021;
  static constexpr uint8_t kStatusReady = 0x01;
  static constexpr uint8_t kStatusBusy = 0x02;
  static constexpr int kStatusSettleReads = 3;

  SimSensor();
  ~SimSensor() override;

  uint8_t SlaveAddress() const override { return kSlave; }
  bool Write(const uint8_t* data, size_t count) override;
  bool Read(uint8_t* data, size_t count) override;

  // Supply and pins, driven by the board. The sensor starts powered, out of reset and
  // out of power-down, so it answers until the board drives them. Losing power or
  // entering reset restores the register defaults; power-down keeps them.
  void SetPowered(bool on);
  void SetPowerDown(bool asserted);
  void SetReset(bool asserted);
  bool Answers() const;

  // The focus driver whose position sets the blur; without one the lens sits at the
  // scene's best position. The driver must outlive the sensor or be detached.
  void AttachFocusDriver(const FocusActuator* driver);
  // The same, the sensor keeping the driver alive until another one is attached.
  void AttachFocusDriver(std::shared_ptr<const FocusActuator> driver);

  void SetScene(const scene::Scene& scene);
  scene::Scene GetScene() const;

  bool IsStreaming() const;
  SensorOutput Output() const;
  // 0 when the frame or line length is 0.
  double FrameRate() const;
  uint64_t FramePeriodMicros() const;
  uint8_t Register(uint16_t reg) const;  // a look at a register without bus traffic
  SensorFrameKey CurrentKey() const;

  // Renders frame `frameIndex` (the noise varies with it unless frozen) in the present
  // output format into `out`: rows packed, no padding. Returns the bytes written, or 0
  // when `capacity` is below the frame size. `key` receives what the frame was made
  // from. Allocates only when the scene, size or format changed since the last call.
  size_t RenderFrame(uint64_t frameIndex, uint8_t* out, size_t capacity, SensorFrameKey* key = nullptr);
  // Renders lines [firstLine, firstLine + lineCount) of that frame (lineCount below 0: to
  // the last line) into `out`, as RenderFrame would place them from `out`. Returns the
  // bytes written, or 0 when the lines are not all in the frame or do not fit.
  size_t RenderLines(uint64_t frameIndex, int firstLine, int lineCount, uint8_t* out, size_t capacity,
                     SensorFrameKey* key = nullptr);
  // Ground truth of the last rendered scene frame.
  scene::GroundTruth LastTruth() const;

 private:
  struct State;
  State* state_;
};

}  // namespace sim
