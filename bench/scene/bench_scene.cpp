// The simulated sensor on one core: a 4208x3120 frame rendered and packed in the
// sensor's output format, for the chart scenes, with live noise, and after a lens move
// (which prepares the blur again). Printed beside memcpy of the same bytes, measured in
// the same run. Target: well under a second a frame. --smoke renders one frame of each
// (a check that the program runs to its end).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/scene/sim_focus_driver.h"
#include "sim/scene/sim_sensor.h"

namespace {

// Sends a register write as three bytes: the register address high byte first, then its low byte,
// then the value. For example, reg 0x0123 with value 5 sends {0x01, 0x23, 0x05}.
void WriteReg(sim::I2cDevice& d, uint16_t reg, uint8_t value) {
  const uint8_t b[3] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), value};
  d.Write(b, 3);
}

void Render(benchmark::State& state, sim::scene::ChartKind chart, uint8_t kind, bool moveLens) {
  sim::SimSensor sensor;
  sim::SimFocusDriver focus;
  sensor.AttachFocusDriver(&focus);
  sim::scene::Scene scene;
  scene.chart = chart;
  scene.white.blemishes = {sim::scene::Spot{0.3, 0.3, 6, -0.3}};
  scene.white.particles = {sim::scene::Spot{0.6, 0.6, 200, -0.03}};
  sensor.SetScene(scene);
  WriteReg(sensor, sim::SimSensor::kRegOutputKind, kind);
  // The buffer is sized only after the output kind has been written, so it takes the frame size
  // the sensor reports for that kind.
  std::vector<uint8_t> frame(sensor.Output().frameBytes);
  uint64_t index = 0;
  int lens = 0;
  for (auto _ : state) {
    if (moveLens) {
      // The lens position steps by 10 and wraps within 0..1023 through the mask: 1020 becomes 1030
      // & 0x3FF = 6. Every timed frame therefore follows a new position.
      lens = (lens + 10) & 0x3FF;
      const uint8_t w[3] = {0x03, static_cast<uint8_t>(lens >> 8), static_cast<uint8_t>(lens & 0xFF)};
      focus.Write(w, 3);
    }
    // DoNotOptimize on the result and ClobberMemory keep the render and its writes to the frame
    // from being dropped by the optimizer.
    benchmark::DoNotOptimize(sensor.RenderFrame(index++, frame.data(), frame.size()));
    benchmark::ClobberMemory();
  }
  // Bytes processed is iterations times the frame's size, so the report also shows throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}

void BM_MtfRaw10(benchmark::State& s) { Render(s, sim::scene::ChartKind::kMtf, 0, false); }
void BM_MtfRaw10LensMoving(benchmark::State& s) { Render(s, sim::scene::ChartKind::kMtf, 0, true); }
void BM_WhiteRaw10(benchmark::State& s) { Render(s, sim::scene::ChartKind::kWhite, 0, false); }
void BM_MtfYuv422(benchmark::State& s) { Render(s, sim::scene::ChartKind::kMtf, 1, false); }

void BM_Memcpy(benchmark::State& state) {
  // RAW10 packs 4 pixels into 5 bytes, so a 4208-wide line takes 4208 * 5 / 4 = 5260 bytes.
  // Multiplying before dividing keeps widths that are not a multiple of 4 from losing bytes early.
  const size_t bytes = static_cast<size_t>(sim::SimSensor::kArrayWidth) * 5 / 4 * sim::SimSensor::kArrayHeight;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Register(bool smoke) {
  const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
      {"BM_MtfRaw10", BM_MtfRaw10},     {"BM_MtfRaw10LensMoving", BM_MtfRaw10LensMoving},
      {"BM_WhiteRaw10", BM_WhiteRaw10}, {"BM_MtfYuv422", BM_MtfYuv422},
      {"BM_Memcpy", BM_Memcpy}};
  for (const auto& [name, fn] : all) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond);
    if (smoke) {
      // Smoke mode runs each benchmark exactly once. Otherwise each runs for at least one second.
      b->Iterations(1);
    } else {
      b->MinTime(1.0);
    }
  }
}

// Keeps the times per frame so main can print the comparison.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration, in milliseconds, keyed by the benchmark's function name.
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        ms[r.run_name.function_name] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--smoke") {
      smoke = true;
      // Shifts the later arguments down over --smoke. Otherwise ReportUnrecognizedArguments would
      // reject it and main would return 1.
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  Register(smoke);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto copy = reporter.ms.find("BM_Memcpy");
  // With no memcpy result, for example when a filter left it out, there is nothing to compare
  // against, so nothing more is printed.
  if (copy == reporter.ms.end()) return 0;
  for (const char* name : {"BM_MtfRaw10", "BM_MtfRaw10LensMoving", "BM_WhiteRaw10", "BM_MtfYuv422"}) {
    const auto it = reporter.ms.find(name);
    // Benchmarks that did not run are skipped.
    if (it == reporter.ms.end()) continue;
    std::printf("%s: %.1f ms a 4208x3120 frame, memcpy of a RAW10 frame: %.2f ms (target: < 500 ms)\n", name,
                it->second, copy->second);
  }
  return 0;
}
