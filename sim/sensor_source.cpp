#include "sim/sensor_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/bench_chart.h"
#include "sim/board.h"
#include "sim/sim_sensor_bus.h"
#include "sim/stream.h"

namespace sim {

SensorSource::SensorSource(std::shared_ptr<SimSensor> sensor, int cacheSlots)
    : m_sensor(std::move(sensor)), m_cache(cacheSlots) {}

int SensorSource::Width() const { return m_sensor->Output().width; }

int SensorSource::Height() const { return m_sensor->Output().height; }

size_t SensorSource::LineBytes() const { return m_sensor->Output().lineBytes; }

// The sensor's format codes are numbered like the board's.
FrameFormat SensorSource::Format() const { return static_cast<FrameFormat>(static_cast<int>(m_sensor->Output().format)); }

uint64_t SensorSource::FramePeriodMicros() const { return m_sensor->FramePeriodMicros(); }

bool SensorSource::HasFrame() const { return m_sensor->IsStreaming(); }

size_t SensorSource::Render(uint64_t /*frameCounter*/, uint8_t* out, size_t capacity) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_sensor->IsStreaming()) return 0;
  FollowPanelLocked();
  size_t size = 0;
  const uint8_t* frame = m_cache.Next(*m_sensor, &size);
  if (frame == nullptr || size == 0 || size > capacity) return 0;
  memcpy(out, frame, size);
  return size;
}

size_t SensorSource::RenderLines(uint64_t /*frameCounter*/, int first, int count, uint8_t* out, size_t capacity) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A frame begins only while the sensor streams; once begun, it is read out whole.
  if (first == 0) {
    if (!m_sensor->IsStreaming()) return 0;
    FollowPanelLocked();
  }
  size_t lineBytes = 0;
  const uint8_t* lines = m_cache.Lines(*m_sensor, first, count, &lineBytes);
  const size_t size = lineBytes * static_cast<size_t>(count > 0 ? count : 0);
  if (lines == nullptr || size == 0 || size > capacity) return 0;
  memcpy(out, lines, size);
  return size;
}

void SensorSource::FollowPanelLocked() {
  if (m_panelLevel) {
    const int level = m_panelLevel();
    if (level >= 0 && level != m_lastPanelLevel) {
      m_lastPanelLevel = level;
      scene::Scene s = m_sensor->GetScene();
      if (s.chart == scene::ChartKind::kWhite) {
        s.white.level = WhiteLevelForPanel(level);
        m_sensor->SetScene(s);
      }
    }
  }
}

void SensorSource::FollowLightPanel(std::function<int()> mainLevel) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_panelLevel = std::move(mainLevel);
  m_lastPanelLevel = -1;
}

uint64_t SensorSource::Renders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cache.Renders();
}

namespace {

// The sensor keeps a plain pointer to its focus driver, so both live in one block:
// whichever of the two is held keeps the other alive. The sensor goes first.
struct SensorPair {
  SimFocusDriver focus;
  SimSensor sensor;
};

// Owns a board made by MakeSimulatedBoard with its stream side and rig. The deleter
// keeps the owner's address so that FindSimulatedBoardParts can reach it from any
// pointer that shares ownership of the board.
struct SimulatedBoardOwner {
  std::shared_ptr<Board> board;
  std::unique_ptr<BoardStream> stream;
  SimulatedBoardParts parts;
  ~SimulatedBoardOwner() {
    parts.stream = nullptr;
    stream.reset();  // joins the stream's thread while the board is still there
  }
};

struct SimulatedBoardDeleter {
  SimulatedBoardOwner* owner = nullptr;
  void operator()(SimulatedBoardOwner* p) const { delete p; }
};

}  // namespace

SimSensorRig InstallSimSensorRig(Board& board, BoardStream* stream) {
  auto pair = std::make_shared<SensorPair>();
  SimSensorRig rig;
  rig.sensor = std::shared_ptr<SimSensor>(pair, &pair->sensor);
  rig.focus = std::shared_ptr<SimFocusDriver>(pair, &pair->focus);
  rig.sensor->AttachFocusDriver(rig.focus.get());
  rig.source = std::make_shared<SensorSource>(rig.sensor);
  board.AttachI2cDevice(2, rig.sensor);
  board.AttachI2cDevice(2, rig.focus);
  if (stream != nullptr) stream->SetSource(rig.source);
  return rig;
}

std::shared_ptr<Board> MakeSimulatedBoard(int index) {
  auto* raw = new SimulatedBoardOwner;
  std::shared_ptr<SimulatedBoardOwner> owner(raw, SimulatedBoardDeleter{raw});
  owner->board = std::make_shared<Board>(index);
  owner->stream = std::make_unique<BoardStream>(owner->board, nullptr);
  owner->parts.stream = owner->stream.get();
  owner->parts.rig = InstallSimSensorRig(*owner->board, owner->stream.get());
  owner->parts.sensorBus = SimSensorBus::Install(*owner->board, owner->parts.rig.sensor, owner->parts.rig.focus);
  owner->parts.sensorBus->SelectFocusDriver(getenv("TESTRIG_SIM_AF"));
  // The operator's chart; a choice that names no chart keeps the MTF chart and says so.
  const char* chartChoice = getenv("TESTRIG_SIM_CHART");
  BenchChart chart = BenchChart::kMtf;
  if (chartChoice != nullptr && *chartChoice != '\0' && !ParseBenchChart(chartChoice, &chart))
    fprintf(stderr, "TESTRIG_SIM_CHART=%s is not a chart (mtf, white or black): the MTF chart is shown\n", chartChoice);
  if (chart != BenchChart::kMtf) {
    owner->parts.rig.sensor->SetScene(BenchChartScene(chart));
    if (chart == BenchChart::kWhite) owner->parts.rig.source->FollowLightPanel(BenchPanelMainLevel);
  }
  return std::shared_ptr<Board>(owner, owner->board.get());
}

const SimulatedBoardParts* FindSimulatedBoardParts(const std::shared_ptr<Board>& board) {
  const SimulatedBoardDeleter* d = std::get_deleter<SimulatedBoardDeleter>(board);
  return d != nullptr && d->owner != nullptr ? &d->owner->parts : nullptr;
}

}  // namespace sim
