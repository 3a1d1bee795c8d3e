// The simulated board's stream side: the stream-interface registers (0x03000000
// block), acquisition, hold, restart and skip, the video-path registers (window,
// offsets, test windows, buffering, board time), and a producer thread that sends
// frames on the stream IN pipe at the source's frame rate.
//
// A frame on the wire, each part its own bulk transfer (a transfer of whole packets
// ends without a zero-length packet unless SetZeroLengthPackets is on):
//   leader (52 bytes, counting block id)
//   payload: the image lines padded to 16 bytes (or, in test-window mode, each
//            window's byte range of each of its lines), then the 256-byte frame
//            information block; cut into transfers of the payload transfer size
//   trailer (32 bytes, the leader's block id)
// The sensor delivers frames on its own clock, in a thread of its own that also takes
// each delivered frame's picture, so the sending side never waits for a picture (free
// running: a frame is made whenever the last frame is off the wire). A transfer goes
// out only into a read the host has queued, straight from the board's payload; while
// the host has none queued the board waits, and the frames the sensor delivers
// meanwhile wait on the board: at most "frames of buffering" frames (the one being
// sent included; fewer when they do not fit the simulated board's memory). A frame
// that finds them full is dropped and counted. When the simulation itself falls behind
// the clock (a loaded machine), the frames it owes are delivered late with their own
// times, as far back as the buffering reaches; older ones are dropped and counted.
// Every frame uses up a frame counter and a block id, sent or not, so the host sees
// the gap. Stopping acquisition discards the frames waiting.
//
// Paced (SetPaced, or TESTRIG_SIM_PACED=1 in the environment when the board is made):
// the sensor makes its next frame when the host has a read queued and no frame waits
// on the board, never sooner than a frame period after the last one, and never drops
// one because the machine is slow: on a busy machine the frames come later, at the
// host's pace, with the times they were made. A paced frame's picture is read out of
// the sensor while the frame is sent: the leader goes out first, and each payload
// transfer's lines are made just before that transfer, so that however slow a picture
// is to make, the host sees the frame arrive. The tests' boards run paced, so that
// what they see depends on events, not on how fast the machine is.
//
// Attach one BoardStream to a board; the board's register hooks stay valid after the
// BoardStream is gone (they then answer like plain memory and nothing is sent).
#pragma once
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "sim/frame_source.h"

namespace sim {

class Board;

// Faults of the stream side, applied to the next frames sent.
enum class StreamFaultKind {
  kCorruptLeader,       // the leader's reserved field is nonzero
  kBadTrailerId,        // the trailer carries another block id than its leader
  kOversizedBlock,      // `extraBytes` more payload than the frame has, in one transfer
  kCrcErrors,           // the information block reports crc1/crc2
  kGeneralFailure,      // the host's queued reads fail with a general failure (frames
                        // are held back while the host has no read queued)
  kHaltedPipe,          // the same with the endpoint halted
  kDisconnectMidFrame,  // leader and half the payload, then the board drops off the bus
  kDropFrame,           // the board drops the frame (its frame counter and block id are spent)
  kInfoBadMagic,        // the frame information block does not start with its magic
  kInfoRepeatCounter,   // the block carries the previous frame's counter
  kInfoByteCount,       // the block's byte count is `extraBytes` more than was sent
};

struct StreamFault {
  StreamFaultKind kind = StreamFaultKind::kCorruptLeader;
  uint32_t count = 1;  // frames it applies to
  uint32_t extraBytes = 300000;
  uint32_t crc1 = 1, crc2 = 0;
};

// One virtual channel of a multi-channel layout: `lines` lines of `lineBytes` bytes
// (padded to 16 on the wire). Channel k's content is the pattern of frame
// (frameCounter * 8 + k).
struct StreamVirtualChannel {
  size_t lineBytes = 0;
  int lines = 0;
};

class BoardStream {
 public:
  // Stream registers and their reset values.
  static constexpr uint32_t kRegSiControl = 0x03000004;        // bit 0: stream interface enable
  static constexpr uint32_t kRegSiLeaderSize = 0x03000010;     // required leader size (read-only)
  static constexpr uint32_t kRegSiTrailerSize = 0x03000014;    // required trailer size (read-only)
  static constexpr uint32_t kRegSiMaxLeader = 0x03000018;
  static constexpr uint32_t kRegSiPayloadSize = 0x0300001C;    // payload transfer size
  static constexpr uint32_t kRegSiPayloadCount = 0x03000020;
  static constexpr uint32_t kRegSiFinal1 = 0x03000024;
  static constexpr uint32_t kRegSiFinal2 = 0x03000028;
  static constexpr uint32_t kRegSiMaxTrailer = 0x0300002C;
  static constexpr uint32_t kRegAcquisition = 0x01000014;      // 1 start, 0 stop
  static constexpr uint32_t kRegHold = 0x01000580;             // 1: stop sending until a restart
  static constexpr uint32_t kRegRestart = 0x01000588;          // resume
  static constexpr uint32_t kRegRestartSkip = 0x0100058C;      // resume, dropping that many frames
  static constexpr uint32_t kRegWidth = 0x01000000;
  static constexpr uint32_t kRegHeight = 0x01000004;
  static constexpr uint32_t kRegImageFormat = 0x01000008;
  static constexpr uint32_t kRegWindowCount = 0x01000018;
  static constexpr uint32_t kRegOffsetX = 0x0100001C;  // pixels
  static constexpr uint32_t kRegOffsetY = 0x01000020;
  static constexpr uint32_t kRegRight = 0x01000070;
  static constexpr uint32_t kRegBottom = 0x01000074;
  static constexpr uint32_t kRegRoiEnable = 0x01000078;
  static constexpr uint32_t kRegBufferFrames = 0x01000088;
  static constexpr uint32_t kRegBufferMode = 0x010000CC;
  static constexpr uint32_t kRegTimeHigh = 0x010000D0;
  static constexpr uint32_t kRegTimeLow = 0x010000D4;
  static constexpr uint32_t kRegTestWindowMode = 0x01000490;
  static constexpr uint32_t kRegTestWindow0 = 0x01000500;  // + 16k: byte length, line count, byte offset, first line
  static constexpr uint32_t kInfoBlockSize = 256;
  static constexpr uint32_t kInfoMagic = 0xFF00FF00;

  BoardStream(std::shared_ptr<Board> board, std::shared_ptr<FrameSource> source);
  ~BoardStream();
  BoardStream(const BoardStream&) = delete;
  BoardStream& operator=(const BoardStream&) = delete;

  void SetSource(std::shared_ptr<FrameSource> source);
  // Free running: frames follow each other as fast as the host takes them (no pacing;
  // the board waits while a whole frame is still on the wire), and the image is taken
  // from the source only when the frame's shape changed: every frame shows the same
  // picture with its own information block.
  void SetFreeRunning(bool on);
  // Paced (see above); off: the sensor keeps real time.
  void SetPaced(bool on);
  bool Paced() const;
  // A slow machine on purpose: making each payload transfer's worth of the picture takes
  // `microsPerTransfer` longer (0: no delay). Paced, the frame is read out while it is
  // sent, so the host sees a slow frame arrive transfer by transfer; otherwise the
  // whole delay comes before the frame's leader.
  void SetSlowReadOut(uint32_t microsPerTransfer);
  // Like a USB3 Vision device, the board ends a transfer when its programmed size is
  // reached and sends no zero-length packet after a transfer of whole packets; with
  // this on, it does.
  void SetZeroLengthPackets(bool on);
  void InjectFault(const StreamFault& fault);
  void ClearFaults();
  // Several virtual channels replace the source's image (empty: back to the source).
  void SetVirtualChannels(const std::vector<StreamVirtualChannel>& channels);

  // Board clock in microseconds (what the time registers read).
  uint64_t BoardTime() const;
  // Frames sent whole, and frames the sensor delivered that were not (a full backlog,
  // a skip, a fault, a stop or a pipe reset).
  uint64_t FramesSent() const;
  // Frames the sensor delivered that are not sent yet (the one whose picture is being
  // taken and the one on the wire included).
  size_t FramesWaiting() const;
  uint64_t FramesDropped() const;
  // Frame counter of the next frame.
  uint32_t NextFrameCounter() const;
  bool Streaming() const;
  // Frame counters of the frames a fault was applied to, in order.
  std::vector<uint32_t> FaultedFrames() const;

  // The payload of frame `frameCounter` as the board sends it for the present
  // registers and source: padded image (or test windows) plus the information block
  // with the given times and no CRC errors. For tests.
  std::vector<uint8_t> BuildPayload(uint32_t frameCounter, uint64_t startTime, uint64_t endTime);

  struct State;

 private:
  void ProducerMain();
  void SensorMain();
  std::shared_ptr<Board> m_board;
  std::shared_ptr<State> m_state;
  std::thread m_thread;        // sends frames
  std::thread m_sensorThread;  // the sensor's clock: delivers frames and takes their pictures
};

// Pads `lineBytes` to the board's 16-byte line alignment.
inline size_t PaddedLineBytes(size_t lineBytes) { return (lineBytes + 15) / 16 * 16; }

}  // namespace sim
