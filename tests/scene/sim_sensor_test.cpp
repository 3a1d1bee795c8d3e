// The simulated sensor SIM4208 and its focus-driver IC as I2C devices on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "sim/scene/frame_cache.h"
#include "sim/scene/sim_focus_driver.h"
#include "sim/scene/sim_sensor.h"

using sim::SensorFormat;
using sim::SimFocusDriver;
using sim::SimSensor;

namespace {

// Sends a 16-bit register address high byte first, then one value byte, and returns whether the
// device acknowledged the three-byte transfer.
bool WriteReg(sim::I2cDevice& d, uint16_t reg, uint8_t value) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), value};
  return d.Write(bytes, 3);
}

// Sets the register pointer with a two-byte address write, then reads one byte. Either transfer
// being refused gives -1, so a silent device can be told apart from a register that holds 0.
int ReadReg(sim::I2cDevice& d, uint16_t reg) {
  const uint8_t addr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
  uint8_t v = 0;
  if (!d.Write(addr, 2) || !d.Read(&v, 1)) return -1;
  return v;
}

// One step of a bring-up list: a 16-bit register and the byte written to it.
struct Pair {
  uint16_t reg;
  uint8_t value;
};

// The bring-up lists of the shipped configuration (full size and quick size).
const std::vector<Pair> kFullList = {
    {0x0103, 0x01}, {0x0112, 0x0a}, {0x0113, 0x0a}, {0x0340, 0x0c}, {0x0341, 0x4e}, {0x0342, 0x12},
    {0x0343, 0x30}, {0x034c, 0x10}, {0x034d, 0x70}, {0x034e, 0x0c}, {0x034f, 0x30}, {0x0900, 0x00},
    {0x0202, 0x0c}, {0x0203, 0x00}, {0x0204, 0x00}, {0x0205, 0x40}, {0x0600, 0x00}, {0x0601, 0x00},
    {0x0100, 0x01}};

// Copies the full list and changes only the output size to 0x0838 x 0x0618 (2104 x 1560) and
// register 0x0900 to 1 for binning. The order is kept, so streaming start 0x0100 still comes last.
std::vector<Pair> QuickList() {
  std::vector<Pair> list = kFullList;
  for (Pair& p : list) {
    if (p.reg == 0x034c) p.value = 0x08;
    if (p.reg == 0x034d) p.value = 0x38;
    if (p.reg == 0x034e) p.value = 0x06;
    if (p.reg == 0x034f) p.value = 0x18;
    if (p.reg == 0x0900) p.value = 0x01;
  }
  return list;
}

// Writes each pair in list order. A refused write stops the rest of the list; the ASSERT returns
// from this helper only, so the caller's test goes on and fails on its own checks.
void Apply(SimSensor& s, const std::vector<Pair>& list) {
  for (const Pair& p : list) ASSERT_TRUE(WriteReg(s, p.reg, p.value)) << std::hex << p.reg;
}

// Width goes to 0x034C/0x034D and height to 0x034E/0x034F, high byte first. Acknowledgements are
// ignored; the sensor adjusts out-of-range sizes itself (see OutputSizeRegistersChangeTheFrame).
void SetSize(SimSensor& s, int w, int h) {
  WriteReg(s, 0x034C, static_cast<uint8_t>(w >> 8));
  WriteReg(s, 0x034D, static_cast<uint8_t>(w & 0xFF));
  WriteReg(s, 0x034E, static_cast<uint8_t>(h >> 8));
  WriteReg(s, 0x034F, static_cast<uint8_t>(h & 0xFF));
}

// Default scene with read and shot noise at zero, so two renders of the same state match pixel for
// pixel.
sim::scene::Scene QuietScene() {
  sim::scene::Scene scene;
  scene.noise.readNoise = 0;
  scene.noise.shotNoise = 0;
  return scene;
}

// Sizes the buffer from the current Output() and expects RenderFrame to fill every byte of it.
std::vector<uint8_t> Frame(SimSensor& s, uint64_t index = 0) {
  std::vector<uint8_t> bytes(s.Output().frameBytes);
  EXPECT_EQ(s.RenderFrame(index, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

}  // namespace

TEST(SimSensor, IdentityReadsBackAndIsReadOnly) {
  SimSensor s;
  EXPECT_EQ(s.SlaveAddress(), 0x6C);
  const uint8_t addr[2] = {0x00, 0x16};
  ASSERT_TRUE(s.Write(addr, 2));
  uint8_t id[2] = {};
  ASSERT_TRUE(s.Read(id, 2));  // auto-increment
  EXPECT_EQ(id[0], 0x42);
  EXPECT_EQ(id[1], 0x08);
  // The write to the identity register is acknowledged but does not change the value read back.
  EXPECT_TRUE(WriteReg(s, 0x0016, 0x00));
  EXPECT_EQ(ReadReg(s, 0x0016), 0x42);
  // The bus scan's one-byte-register probe and an address-only write are acknowledged.
  const uint8_t probe[2] = {0xFF, 0x00};
  EXPECT_TRUE(s.Write(probe, 2));
  EXPECT_TRUE(s.Write(nullptr, 0));
  // A multi-byte write lands in consecutive registers.
  const uint8_t burst[4] = {0x02, 0x02, 0x05, 0x55};
  ASSERT_TRUE(s.Write(burst, 4));
  // The address pointer moves on after each data byte, so 0x05 lands in 0x0202 and 0x55 in 0x0203.
  EXPECT_EQ(ReadReg(s, 0x0202), 0x05);
  EXPECT_EQ(ReadReg(s, 0x0203), 0x55);
}

TEST(SimSensor, InitialisationListsStartStreamingAtFullAndQuickSize) {
  struct Case {
    std::vector<Pair> list;
    int width, height, binning;
  };
  const Case cases[] = {{kFullList, 4208, 3120, 1}, {QuickList(), 2104, 1560, 2}};
  for (const Case& c : cases) {
    SimSensor s;
    EXPECT_FALSE(s.IsStreaming());
    Apply(s, c.list);
    EXPECT_TRUE(s.IsStreaming());
    const sim::SensorOutput o = s.Output();
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
    EXPECT_EQ(o.binning, c.binning);
    EXPECT_EQ(o.format, SensorFormat::kRaw10);
    EXPECT_EQ(o.order, 0);  // RGGB
    // RAW10 packs four pixels into five bytes. At full size that is 4208 * 5 / 4 = 5260 bytes a
    // line, times 3120 lines.
    EXPECT_EQ(o.frameBytes, static_cast<size_t>(c.width) * 5 / 4 * c.height);
    // The list's timing registers give 30 frames a second. The period 1e6 / 30 = 33333.3 is
    // reported in whole microseconds.
    EXPECT_NEAR(s.FrameRate(), 30.0, 1e-9);
    EXPECT_EQ(s.FramePeriodMicros(), 33333u);
  }
}

TEST(SimSensor, SoftwareResetRestoresDefaultsAndStopsStreaming) {
  SimSensor s;
  Apply(s, QuickList());
  WriteReg(s, 0x1234, 0x77);
  ASSERT_TRUE(s.IsStreaming());
  WriteReg(s, 0x0103, 0x01);
  EXPECT_FALSE(s.IsStreaming());
  // The reset bit does not stay set: after the reset it reads back 0.
  EXPECT_EQ(ReadReg(s, 0x0103), 0);
  // A register unrelated to the lists, written before the reset, is cleared too.
  EXPECT_EQ(ReadReg(s, 0x1234), 0);
  EXPECT_EQ(s.Output().width, 4208);
  EXPECT_EQ(s.Output().binning, 1);
}

TEST(SimSensor, StatusRegisterSettlesAfterReads) {
  SimSensor s;
  // The status reads busy for exactly kStatusSettleReads reads, and only then ready. Each read
  // counts, since ReadReg is the only access here.
  for (int k = 0; k < SimSensor::kStatusSettleReads; ++k) EXPECT_EQ(ReadReg(s, 0x3010), SimSensor::kStatusBusy) << k;
  EXPECT_EQ(ReadReg(s, 0x3010), SimSensor::kStatusReady);
  EXPECT_EQ(ReadReg(s, 0x3010), SimSensor::kStatusReady);
  WriteReg(s, 0x3010, 0x00);  // read-only
  EXPECT_EQ(ReadReg(s, 0x3010), SimSensor::kStatusReady);
  WriteReg(s, 0x0103, 0x01);
  // A software reset starts the settle count again.
  EXPECT_EQ(ReadReg(s, 0x3010), SimSensor::kStatusBusy);
}

TEST(SimSensor, PinsAndSupplyGateTheBus) {
  SimSensor s;
  WriteReg(s, 0x0100, 0x01);
  WriteReg(s, 0x0205, 0x80);
  s.SetPowerDown(true);
  EXPECT_FALSE(s.Answers());
  EXPECT_FALSE(WriteReg(s, 0x0205, 0x10));
  // While powered down the sensor refuses both address and data transfers, so ReadReg gives -1.
  EXPECT_EQ(ReadReg(s, 0x0016), -1);
  EXPECT_FALSE(s.IsStreaming());
  s.SetPowerDown(false);
  // After power-down the written gain 0x80 is still there, and streaming resumes without rewriting
  // 0x0100.
  EXPECT_EQ(ReadReg(s, 0x0205), 0x80);  // power-down keeps the registers
  EXPECT_TRUE(s.IsStreaming());
  s.SetReset(true);
  EXPECT_FALSE(s.Answers());
  s.SetReset(false);
  // The reset pin, unlike power-down, brings back the default gain 0x40.
  EXPECT_EQ(ReadReg(s, 0x0205), 0x40);  // reset restores the defaults
  WriteReg(s, 0x0205, 0x80);
  s.SetPowered(false);
  EXPECT_EQ(ReadReg(s, 0x0016), -1);
  s.SetPowered(true);
  // Losing the supply also restores the defaults. The sensor answers again as soon as it is
  // powered.
  EXPECT_EQ(ReadReg(s, 0x0205), 0x40);
  EXPECT_EQ(ReadReg(s, 0x0016), 0x42);
}

TEST(SimSensor, FrameRateFollowsTheTimingRegisters) {
  SimSensor s;
  WriteReg(s, 0x0340, 0x18);  // frame length 0x189C: half the rate
  // 0x189C is 6300, twice the list's 0x0C4E (3150) lines, so the rate halves from 30 to 15.
  WriteReg(s, 0x0341, 0x9C);
  EXPECT_NEAR(s.FrameRate(), 15.0, 1e-9);
  WriteReg(s, 0x0342, 0x00);
  WriteReg(s, 0x0343, 0x00);
  // A line length of zero gives rate 0 and period 0 instead of a division by zero.
  EXPECT_EQ(s.FrameRate(), 0.0);
  EXPECT_EQ(s.FramePeriodMicros(), 0u);
}

TEST(SimSensor, RawPackingsCarryTheSameSamples) {
  // One noise-frozen frame in RAW16, RAW12, RAW10 and RAW8: each packing holds the same
  // samples at its own depth.
  SimSensor s;
  sim::scene::Scene scene;
  scene.noise.frozen = true;
  s.SetScene(scene);
  SetSize(s, 64, 16);
  struct Fmt {
    uint8_t code;
    SensorFormat format;
    size_t lineBytes;
  };
  // Format codes with the line size for 64 pixels: 2, 1.5, 1.25 and 1 bytes a pixel.
  const Fmt fmts[] = {{0x10, SensorFormat::kRaw16, 128}, {0x0C, SensorFormat::kRaw12, 96},
                      {0x0A, SensorFormat::kRaw10, 80}, {0x08, SensorFormat::kRaw8, 64}};
  std::vector<std::vector<uint16_t>> samples;  // 12-bit view per format
  for (const Fmt& f : fmts) {
    WriteReg(s, 0x0112, f.code);
    WriteReg(s, 0x0113, f.code);
    const sim::SensorOutput o = s.Output();
    ASSERT_EQ(o.format, f.format);
    ASSERT_EQ(o.lineBytes, f.lineBytes);
    const std::vector<uint8_t> b = Frame(s);
    std::vector<uint16_t> v(64 * 16);
    for (int y = 0; y < 16; ++y) {
      const uint8_t* line = &b[y * f.lineBytes];
      for (int x = 0; x < 64; ++x) {
        uint16_t& out = v[y * 64 + x];
        switch (f.format) {
          // RAW16 is read big-endian and shifted down 4 bits into the 12-bit view.
          case SensorFormat::kRaw16: out = static_cast<uint16_t>(((line[2 * x] << 8) | line[2 * x + 1]) >> 4); break;
          case SensorFormat::kRaw12: {
            const uint8_t* g = line + (x / 2) * 3;
            // RAW12 packs two pixels in three bytes. Bytes 0 and 1 hold each pixel's top 8 bits,
            // and byte 2 holds the low nibbles, the even pixel's below the odd one's. For x = 3
            // the value is g[1] << 4 | g[2] >> 4.
            out = static_cast<uint16_t>((g[x & 1] << 4) | ((g[2] >> (4 * (x & 1))) & 0xF));
            break;
          }
          case SensorFormat::kRaw10: {
            const uint8_t* g = line + (x / 4) * 5;
            // RAW10 packs four pixels in five bytes. Bytes 0..3 hold the top 8 bits, and pixel k's
            // two low bits sit at bit 2k of byte 4. This gives a 10-bit value, not a 12-bit one.
            out = static_cast<uint16_t>((g[x & 3] << 2) | ((g[4] >> (2 * (x & 3))) & 3));
            break;
          }
          default: out = line[x]; break;
        }
      }
    }
    samples.push_back(v);
  }
  // RAW12 must equal RAW16's 12-bit view; RAW10 and RAW8 must be that view with 2 and 4 low bits
  // dropped. So every packing cuts the same sample.
  for (size_t k = 0; k < samples[0].size(); ++k) {
    ASSERT_EQ(samples[1][k], samples[0][k]) << k;
    ASSERT_EQ(samples[2][k], samples[0][k] >> 2) << k;
    ASSERT_EQ(samples[3][k], samples[0][k] >> 4) << k;
  }
  // Unknown data formats stream RAW10.
  WriteReg(s, 0x0112, 0x0A);
  // When the two format registers disagree (0x0A against 0x08), the code counts as unknown.
  WriteReg(s, 0x0113, 0x08);
  EXPECT_EQ(s.Output().format, SensorFormat::kRaw10);
}

TEST(SimSensor, OutputSizeRegistersChangeTheFrame) {
  SimSensor s;
  SetSize(s, 640, 480);
  sim::SensorOutput o = s.Output();
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_EQ(o.frameBytes, 640u * 5 / 4 * 480);
  std::vector<uint8_t> small(o.frameBytes - 1);
  // A buffer one byte short of frameBytes makes RenderFrame return 0.
  EXPECT_EQ(s.RenderFrame(0, small.data(), small.size()), 0u);  // too small: nothing written
  EXPECT_EQ(Frame(s).size(), o.frameBytes);
  // Sizes are kept within the array (binned: half), width a multiple of 4, height even.
  SetSize(s, 5000, 4000);
  o = s.Output();
  EXPECT_EQ(o.width, 4208);
  EXPECT_EQ(o.height, 3120);
  // Binning halves the limits, so the same oversized request now gives 2104 x 1560.
  WriteReg(s, 0x0900, 0x01);
  EXPECT_EQ(s.Output().width, 2104);
  EXPECT_EQ(s.Output().height, 1560);
  WriteReg(s, 0x0900, 0x00);
  // 643 rounds down to 640, a multiple of 4, and 481 to 480, the next even height.
  SetSize(s, 643, 481);
  o = s.Output();
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  SetSize(s, 0, 0);
  // A zero size still yields a non-empty frame instead of a zero-byte buffer.
  EXPECT_GT(s.Output().frameBytes, 0u);
}

TEST(SimSensor, BayerYuvAndRgbOutputsAgree) {
  // Without noise every output shows the same picture: the Bayer sites carry the RGB
  // output's channel, YUV is its conversion in the chosen byte order.
  SimSensor s;
  s.SetScene(QuietScene());
  SetSize(s, 320, 240);
  WriteReg(s, 0x0112, 0x08);
  WriteReg(s, 0x0113, 0x08);
  WriteReg(s, 0x3020, 2);  // RGB24, bytes B, G, R
  ASSERT_EQ(s.Output().format, SensorFormat::kRgb24);
  const std::vector<uint8_t> rgb = Frame(s);
  ASSERT_EQ(rgb.size(), 320u * 240 * 3);
  // The RGB24 bytes are stored B, G, R, so channel c (0 R, 1 G, 2 B) sits at byte 2 - c.
  auto at = [&](int x, int y, int c) { return rgb[(y * 320 + x) * 3 + (2 - c)]; };  // c: 0 R, 1 G, 2 B

  WriteReg(s, 0x3020, 0);
  // For each order value written to 0x3021, [row parity][column parity] gives the RGB channel at
  // that site. The orders are RGGB, GRBG, GBRG and BGGR.
  const int channel[4][2][2] = {{{0, 1}, {1, 2}}, {{1, 0}, {2, 1}}, {{1, 2}, {0, 1}}, {{2, 1}, {1, 0}}};
  for (int order = 0; order < 4; ++order) {
    WriteReg(s, 0x3021, static_cast<uint8_t>(order));
    const std::vector<uint8_t> raw = Frame(s);
    ASSERT_EQ(raw.size(), 320u * 240);
    for (int y = 80; y < 112; ++y)
      for (int x = 240; x < 272; ++x) ASSERT_EQ(raw[y * 320 + x], at(x, y, channel[order][y & 1][x & 1])) << order;
  }

  WriteReg(s, 0x3020, 1);
  ASSERT_EQ(s.Output().format, SensorFormat::kYuv422);
  // For each order, the byte offsets within a two-pixel group of Y0, Cb, Y1 and Cr. For example,
  // order 1 lays the group out as Y0 Cr Y1 Cb, and order 3 as Cr Y0 Cb Y1.
  const int pos[4][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}, {1, 0, 3, 2}, {1, 2, 3, 0}};  // Y0, Cb, Y1, Cr
  for (int order = 0; order < 4; ++order) {
    WriteReg(s, 0x3021, static_cast<uint8_t>(order));
    const std::vector<uint8_t> yuv = Frame(s);
    ASSERT_EQ(yuv.size(), 320u * 240 * 2);
    for (int y = 90; y < 100; ++y)
      for (int x = 250; x < 262; x += 2) {
        uint8_t y0, cb0, cr0, y1, cb1, cr1;
        sim::scene::RgbToYuv(at(x, y, 0), at(x, y, 1), at(x, y, 2), &y0, &cb0, &cr0);
        sim::scene::RgbToYuv(at(x + 1, y, 0), at(x + 1, y, 1), at(x + 1, y, 2), &y1, &cb1, &cr1);
        const uint8_t* q = &yuv[(y * 320 + x) * 2];
        ASSERT_EQ(q[pos[order][0]], y0);
        ASSERT_EQ(q[pos[order][2]], y1);
        // The pair's chroma is the rounded-up mean of the two pixels' conversions, e.g. Cb 100 and
        // 101 give 101.
        ASSERT_EQ(q[pos[order][1]], (cb0 + cb1 + 1) / 2);
        ASSERT_EQ(q[pos[order][3]], (cr0 + cr1 + 1) / 2);
      }
  }
}

TEST(SimSensor, TestPatternReplacesTheScene) {
  SimSensor s;
  SetSize(s, 64, 4);
  WriteReg(s, 0x0601, 0x02);  // colour bars
  const std::vector<uint8_t> b = Frame(s);
  // RAW10 RGGB: the first bar is white, the last black, whatever the noise.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(b[k], 0xFF);
  // Bytes 75..79 are the last five-byte group of the 80-byte RAW10 line, which is the black bar.
  for (int k = 75; k < 80; ++k) EXPECT_EQ(b[k], 0x00);
  // The pattern carries no noise, so another frame index gives the same bytes.
  EXPECT_EQ(Frame(s, 1), b);
  WriteReg(s, 0x0601, 0x01);  // solid grey
  const std::vector<uint8_t> g = Frame(s);
  EXPECT_EQ(g[0], 0x80);
  // The solid grey sets only the upper 8 bits of each sample, so the packed low-bit byte is zero.
  EXPECT_EQ(g[4], 0x00);
}

TEST(SimSensor, ExposureAndGainScaleTheFrame) {
  SimSensor s;
  s.SetScene(QuietScene());
  SetSize(s, 2104, 1560);  // 2x2 binned: the whole chart
  WriteReg(s, 0x0900, 0x01);
  WriteReg(s, 0x0112, 0x08);
  WriteReg(s, 0x0113, 0x08);
  auto greyPatchMean = [&]() {
    const std::vector<uint8_t> b = Frame(s);
    const sim::scene::GroundTruth t = s.LastTruth();
    const sim::scene::PatchTruth& p = t.greyPatches[1];
    double sum = 0;
    int n = 0;
    for (int y = p.y0 + 4; y < p.y1 - 4; ++y)
      for (int x = p.x0 + 4; x < p.x1 - 4; ++x, ++n) sum += b[y * 2104 + x];
    return sum / n;
  };
  const double nominal = greyPatchMean();
  EXPECT_NEAR(nominal, 168, 1);
  // 0x0202 is the high byte of the exposure in lines: 0x0C00 becomes 0x0600, half as long.
  WriteReg(s, 0x0202, 0x06);  // half the exposure
  EXPECT_NEAR(greyPatchMean(), 84, 1);
  // The gain code doubles from the default 0x40 to 0x80, making up for the halved exposure.
  WriteReg(s, 0x0205, 0x80);  // twice the gain
  EXPECT_NEAR(greyPatchMean(), 168, 1);
  WriteReg(s, 0x0202, 0x30);  // longer than the frame: limited to the frame length
  WriteReg(s, 0x0205, 0x10);
  // 0x3000 lines is clipped to the frame length 0x0C4E, 3150 lines against the nominal 3072. Gain
  // 0x10 is a quarter of 0x40, so the mean is 168 * 0.25 * 3150 / 3072, about 43.
  EXPECT_NEAR(greyPatchMean(), 168 * 0.25 * 0x0C4E / 0x0C00, 1);
}

TEST(SimFocusDriver, AnswersTheDetectionProbesAndMovesTheLens) {
  SimFocusDriver d;
  EXPECT_EQ(d.SlaveAddress(), 0x1C);
  EXPECT_TRUE(d.Write(nullptr, 0));  // address-only probe
  uint8_t reg = 0x00, v[2] = {};
  ASSERT_TRUE(d.Write(&reg, 1));
  ASSERT_TRUE(d.Read(v, 1));
  // Register 0x00 reads 0x53 and register 0x01 reads 0x03. These are the values the probe checks.
  EXPECT_EQ(v[0], 0x53);
  reg = 0x01;
  ASSERT_TRUE(d.Write(&reg, 1));
  ASSERT_TRUE(d.Read(v, 1));
  EXPECT_EQ(v[0], 0x03);
  // Start-up writes, then a position as register 0x03, two bytes.
  const uint8_t init[][2] = {{0x02, 0x00}, {0x11, 0xAC}, {0x1B, 0x00}, {0x17, 0x03}};
  for (const auto& w : init) ASSERT_TRUE(d.Write(w, 2));
  EXPECT_EQ(d.Position(), 0);
  const uint8_t pos[3] = {0x03, 0x02, 0xA5};
  ASSERT_TRUE(d.Write(pos, 3));
  // Position bytes are big-endian: 0x02 and 0xA5 give 0x2A5, 677.
  EXPECT_EQ(d.Position(), 0x2A5);
  reg = 0x03;
  ASSERT_TRUE(d.Write(&reg, 1));
  ASSERT_TRUE(d.Read(v, 2));
  // Two reads from register 0x03 return the position high byte first.
  EXPECT_EQ(v[0], 0x02);
  EXPECT_EQ(v[1], 0xA5);
  const uint8_t id[2] = {0x00, 0x00};
  ASSERT_TRUE(d.Write(id, 2));  // identity is read-only
  reg = 0x00;
  d.Write(&reg, 1);
  d.Read(v, 1);
  EXPECT_EQ(v[0], 0x53);
}

TEST(SimFocusDriver, LensPositionSetsTheSensorsBlur) {
  SimSensor s;
  SimFocusDriver d;
  // The sensor takes its lens position from the attached driver instead of its own capture
  // settings.
  s.AttachFocusDriver(&d);
  s.SetScene(QuietScene());
  SetSize(s, 640, 480);
  WriteReg(s, 0x0112, 0x08);
  WriteReg(s, 0x0113, 0x08);
  auto spread = [&]() {
    const std::vector<uint8_t> b = Frame(s);
    int lo = 255, hi = 0;
    for (int x = 60; x < 140; ++x) {  // green sites (odd columns of an even RGGB row) of bars
      // OR-ing the column with 1 picks odd columns, which are green sites in the even row 100 of
      // RGGB.
      const int v = b[100 * 640 + (x | 1)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    return hi - lo;
  };
  auto move = [&](int p) {
    const uint8_t w[3] = {0x03, static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p & 0xFF)};
    ASSERT_TRUE(d.Write(w, 3));
  };
  const int best = s.GetScene().optics.bestPosition;
  move(best);
  const int sharp = spread();
  move(best + 600);
  // The sensor's render key follows the driver's new position.
  EXPECT_NE(s.CurrentKey().lensPosition, best);
  const int blurred = spread();
  EXPECT_GT(sharp, 100);
  EXPECT_LT(blurred, sharp / 2);
}

TEST(SensorFrameCache, RendersOnlyWhenTheFrameChanges) {
  SimSensor s;
  SimFocusDriver d;
  s.AttachFocusDriver(&d);
  sim::scene::Scene scene;
  scene.noise.frozen = true;
  s.SetScene(scene);
  SetSize(s, 128, 96);
  // Three slots; which frame each slot holds, and when it is rendered again, is checked below.
  sim::SensorFrameCache cache(3);
  size_t size = 0;
  const uint8_t* first = cache.Next(s, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(size, 128u * 5 / 4 * 96);
  const std::vector<uint8_t> copy(first, first + size);
  for (int k = 0; k < 5; ++k) {
    const uint8_t* again = cache.Next(s, &size);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), again));
  }
  EXPECT_EQ(cache.Renders(), 1u);  // frozen noise: one frame serves all
  const uint8_t pos[3] = {0x03, 0x03, 0x00};
  // Moving the lens to 0x0300 changes the render key, so the next call renders once more.
  d.Write(pos, 3);
  cache.Next(s, &size);
  EXPECT_EQ(cache.Renders(), 2u);  // the lens moved
  SetSize(s, 64, 48);
  cache.Next(s, &size);
  EXPECT_EQ(size, 64u * 5 / 4 * 48);
  EXPECT_EQ(cache.Renders(), 3u);

  // Live noise: the slots hold different frames and are rendered once each.
  scene.noise.frozen = false;
  s.SetScene(scene);
  std::vector<std::vector<uint8_t>> seen;
  for (int k = 0; k < 6; ++k) {
    const uint8_t* f = cache.Next(s, &size);
    seen.emplace_back(f, f + size);
  }
  // Three more renders, one per slot, bring the count to six. Later calls reuse what the slots
  // hold.
  EXPECT_EQ(cache.Renders(), 6u);
  EXPECT_NE(seen[0], seen[1]);
  // The fourth call returns the first slot's frame again instead of rendering fresh noise.
  EXPECT_EQ(seen[0], seen[3]);
}

TEST(SensorFrameCache, StreamsWhileTheBusChangesTheRegisters) {
  // The stream thread renders through the cache while the command side writes sizes,
  // formats, exposure and lens positions: every frame handed out has the size of one of
  // the states it could have been made from.
  SimSensor s;
  SimFocusDriver d;
  s.AttachFocusDriver(&d);
  SetSize(s, 96, 64);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread stream([&] {
    // The cache belongs to the stream thread alone. Only the sensor and the driver are shared with
    // the writing loop.
    sim::SensorFrameCache cache(2);
    while (!stop.load()) {
      size_t size = 0;
      const uint8_t* f = cache.Next(s, &size);
      if (f != nullptr) {
        // RAW10 or YUV422 at 96 or 128 pixels a line.
        EXPECT_TRUE(size == 7680u || size == 10240u || size == 12288u || size == 16384u) << size;
        frames.fetch_add(1);
      }
    }
  });
  // Runs until the stream has taken 20 frames (bounded by a generous deadline, not by
  // a count of writes: a loaded or instrumented build renders much more slowly).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // At least 200 rounds of writes, then more until 20 frames have come through, unless the
  // deadline passes first.
  for (int k = 0; k < 200 || frames.load() < 20; ++k) {
    if (k % 3 == 0) SetSize(s, 96, 64);
    if (k % 3 == 1) SetSize(s, 128, 64);
    // Alternates RAW10 and YUV422 output every round.
    WriteReg(s, 0x3020, static_cast<uint8_t>(k % 2));  // raw or YUV
    WriteReg(s, 0x0203, static_cast<uint8_t>(k));
    // The position register takes 10 bits: the top two bits of k, then its low byte.
    const uint8_t w[3] = {0x03, static_cast<uint8_t>((k >> 8) & 3), static_cast<uint8_t>(k & 0xFF)};
    d.Write(w, 3);
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::yield();
  }
  // The thread is stopped and joined before the sensor and driver it uses go out of scope.
  stop.store(true);
  stream.join();
  EXPECT_GE(frames.load(), 20);
}
