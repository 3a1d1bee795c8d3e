// The simulated sensor SIM4208 as the board's frame source, and the rig that puts it on
// a board: the sensor and its focus-driver IC on sensor bus 2, the sensor feeding the
// board's stream.
//
// The stream side asks the source for the frame's geometry, period and bytes; all of
// them follow the sensor's registers (output size, binning, data format, output kind,
// frame and line length), and the source has frames only while the sensor streams
// (mode select set, powered, out of reset and power-down). Frames come from a small
// cache of rendered frames, rendered again only when what they show changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "sim/frame_source.h"
#include "sim/scene/frame_cache.h"
#include "sim/scene/sim_focus_driver.h"
#include "sim/scene/sim_sensor.h"

namespace sim {

class Board;
class BoardStream;
class SimSensorBus;

class SensorSource : public FrameSource {
 public:
  explicit SensorSource(std::shared_ptr<SimSensor> sensor, int cacheSlots = 3);

  int Width() const override;
  int Height() const override;
  size_t LineBytes() const override;
  FrameFormat Format() const override;
  uint64_t FramePeriodMicros() const override;
  bool HasFrame() const override;
  // Copies the cached frame for the sensor's present registers. Returns 0 when the
  // sensor does not stream or the frame does not fit `capacity`. The frame's noise
  // follows the cache slot, not `frameCounter`.
  size_t Render(uint64_t frameCounter, uint8_t* out, size_t capacity) override;
  // The same frame's lines band by band: a frame that must be rendered again is
  // rendered only as far as the lines asked for.
  size_t RenderLines(uint64_t frameCounter, int first, int count, uint8_t* out, size_t capacity) override;

  SimSensor& Sensor() const { return *m_sensor; }
  // The white chart's brightness follows `mainLevel` (a light panel's main level, below 0
  // when there is none), read once a frame; a change re-renders the chart.
  void FollowLightPanel(std::function<int()> mainLevel);
  // Frames rendered so far (frames served again from the cache not counted).
  uint64_t Renders() const;

 private:
  // The white chart follows the light panel (under m_mutex).
  void FollowPanelLocked();
  std::shared_ptr<SimSensor> m_sensor;
  mutable std::mutex m_mutex;  // guards the cache (the stream thread and tests may render)
  SensorFrameCache m_cache;
  std::function<int()> m_panelLevel;  // guarded by m_mutex
  int m_lastPanelLevel = -1;
};

// What InstallSimSensorRig put on a board.
struct SimSensorRig {
  std::shared_ptr<SimSensor> sensor;
  std::shared_ptr<SimFocusDriver> focus;
  std::shared_ptr<SensorSource> source;
};

// Puts a new SIM4208 (slave 0x6C) and its focus-driver IC (slave 0x1C) on sensor bus 2,
// replacing the devices that answered at those addresses, connects the lens position
// to the sensor's blur and, when `stream` is given, makes the sensor its frame source.
// The focus driver lives as long as the sensor does, whoever lets go of it first.
SimSensorRig InstallSimSensorRig(Board& board, BoardStream* stream);

// A simulated board as the USB layer lists it: the board, its stream side and the
// simulated sensor rig. The stream (and its thread) ends before the board when the
// last holder of the returned pointer lets go.
std::shared_ptr<Board> MakeSimulatedBoard(int index);

// The stream side and the rig of a board made by MakeSimulatedBoard; null for any
// other board. Valid while a pointer to the board is held.
struct SimulatedBoardParts {
  BoardStream* stream = nullptr;
  SimSensorRig rig;
  // Control lines, supplies and focus-driver choice of the rig (after a new focus
  // driver is chosen there, rig.focus is no longer on the bus).
  std::shared_ptr<SimSensorBus> sensorBus;
};
const SimulatedBoardParts* FindSimulatedBoardParts(const std::shared_ptr<Board>& board);

}  // namespace sim
