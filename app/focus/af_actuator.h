// AfActuator: the module's voice-coil focus motor. The first position written finds the
// driver IC on the sensor bus (address probes at 0xE4, 0x1C and 0x18, then register
// probes that tell the families apart) and sends its start-up writes; from then on each
// position goes out in that IC's own frame, as the code position × 16. Without a driver
// IC the position goes to the sensor's own focus registers, named by the last entries of
// its AF_FarParaList.
//
// Threads: the UI thread (FAR, NEAR, the search's start, a re-initialisation) and the
// display thread (search and check steps) both write positions. Detection and every
// write sequence run under one lock, so two writers never interleave their bus frames;
// the position itself is readable from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/session/zq_sdk.h"

struct SensorConfig;

// Codes of the driver IC families (the option dialog's list index less one).
enum FocusDriverType : uint8_t {
  kAfDriverDefault = 0,  // "5820/9710_9714/3927B_3937/5510": the IC answers, no probe matches
  kAfDriverAD5823 = 1,
  kAfDriverFP5512 = 2,
  kAfDriverDW9718 = 3,
  kAfDriverBU64241 = 4,
  kAfDriverDW9761 = 8,
  kAfDriverDW9800 = 10,
  kAfDriverZC533 = 11,
  kAfDriverFP5518 = 14,
  kAfDriverLC898219 = 16,
};

// What the actuator needs of the active sensor configuration (a copy).
struct AfSensorLists {
  uint8_t slave = 0;
  uint8_t mode = 0;
  uint32_t ext0 = 0;
  std::vector<uint32_t> farList, nearList, autoList;
  static AfSensorLists From(const SensorConfig& cfg);
};

class AfActuator {
 public:
  explicit AfActuator(ZqSdk& sdk) : m_Sdk(sdk) {}

  // A play run's board and sensor (UI thread, before the worker threads start): the
  // position goes back to 0 and the driver IC is looked for again at the next write, so
  // a module with another IC is found.
  void StartRun(int deviceId, const AfSensorLists& sensor, uint16_t far, uint16_t near);

  // Bounds p (clamp: into far .. near; wrap: above near → far, below far → near), keeps it
  // as the position and sends it to the driver IC or the sensor. Returns 1.
  int WriteFocusPosition(int p, bool wrap);
  // Keeps p as the position without writing anything.
  void SetPosition(int p) { m_nAfPosition = p; }
  // 1 when a driver IC is known (found now or earlier), 0 when none answers.
  int DetectFocusDriver();
  // One 16-bit code to the detected IC; the device call's result.
  int WriteFocusCode(uint16_t code);
  // FAR and NEAR: to the end of the range through the IC, or the sensor's far or near list.
  void MoveToEnd(bool nearEnd);

  int Position() const { return m_nAfPosition; }
  uint16_t Far() const { return m_uAfFar; }
  uint16_t Near() const { return m_uAfNear; }
  uint8_t Slave() const { return m_byVcmSlave; }
  uint8_t Type() const { return m_byVcmType; }
  int DeviceId() const { return m_nDeviceId; }
  // True when the sensor configuration has both focus lists (the fallback target).
  bool HasSensorLists() const;
  AfSensorLists Sensor() const;

 private:
  int DetectLocked();
  uint8_t IdentifyLocked();  // the family of the IC at m_byVcmSlave, start-up writes sent
  int WriteCodeLocked(uint16_t code);
  void WriteSensorLocked(int p);
  bool Write(uint8_t reg, const std::vector<uint8_t>& bytes);   // one-byte register address
  bool WriteRaw(const std::vector<uint8_t>& bytes);            // no register phase
  std::vector<uint8_t> Read(uint8_t reg, int count);
  std::vector<uint8_t> ReadRaw(int count);

  ZqSdk& m_Sdk;
  mutable std::mutex m_Lock;  // detection, bus sequences, the sensor copy
  std::atomic<int> m_nDeviceId{0};
  std::atomic<uint16_t> m_uAfFar{0}, m_uAfNear{1023};
  std::atomic<int> m_nAfPosition{0};
  std::atomic<uint8_t> m_byVcmSlave{0}, m_byVcmType{0};
  AfSensorLists m_Sensor;
};
