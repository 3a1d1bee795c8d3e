// A scripted SDK for the live view's logic: board presence, module answers, grab results,
// currents and the sensor-bus calls, recorded so that tests can check what the session did.
#pragma once
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "app/session/zq_sdk.h"

// Scripted SDK that records sensor reads, writes, enables and grab counts under one mutex. The
// accessors return copies.
class FakeSdk : public ZqSdk {
 public:
  // One sensor-bus access: slave, register and mode. The value is not kept.
  struct Access {
    uint8_t slave;
    uint16_t reg;
    uint8_t mode;
  };

  // Atomic so tests can change the answer while session threads poll IsDevConnect.
  std::atomic<int> connected{1};
  std::atomic<int> kit{200};
  // The module's answer to a register read (1 answers); called on every read.
  std::function<int(uint8_t slave, uint16_t reg, uint16_t* value)> onRead = [](uint8_t, uint16_t, uint16_t*) {
    return 1;
  };
  // The result of each grab in turn; once used up, `grabDefault`.
  std::deque<int> grabScript;
  int grabDefault = 1;
  // Read as the MIPI CRC error count.
  std::atomic<uint32_t> crcCount{0};
  std::function<void()> onGrab;  // runs at every grab (before its result is taken)
  // PmuGetCurrent copies at most the first five values. Any further requested channels are left as
  // the caller had them.
  int currents[5] = {};

  // Reports no devices, clearing every slot up to the capacity.
  int EnumerateDevice(char** names, int capacity, int* count) override {
    for (int i = 0; i < capacity; ++i) names[i] = nullptr;
    *count = 0;
    return 0;
  }
  int FreeEnumeratedDevice(char**, int) override { return 1; }
  int OpenDevice(const char*, int*, int) override { return 0; }
  int CloseDevice(int) override { return 1; }
  int IsDevConnect(int) override { return connected; }
  int GetKitType(int) override { return kit; }
  int SetAlarm(int, int, int) override { return 1; }
  int GetDeviceInfo(ZqDeviceInfo* info, int) override {
    memset(info, 0, sizeof(*info));
    return 1;
  }
  // The access is logged under the lock. onRead runs after the lock is released, so a callback can
  // call Reads() without blocking on the mutex.
  int ReadSensorReg(uint8_t slave, uint16_t reg, uint16_t* value, uint8_t mode, int) override {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      reads.push_back({slave, reg, mode});
    }
    return onRead(slave, reg, value);
  }
  int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t, uint8_t mode, int) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    writes.push_back({slave, reg, mode});
    return 1;
  }
  int SensorEnable(uint8_t pins, int, int) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    enables.push_back(pins);
    return 1;
  }
  int PmuGetCurrent(const int*, int* values, int count, int) override {
    for (int i = 0; i < count && i < 5; ++i) values[i] = currents[i];
    return 1;
  }
  int GetMipiCrcErrorCount(uint32_t* count, int, int) override {
    *count = crcCount;
    return 1;
  }
  // The result is the front of grabScript, or grabDefault once the script is used up. Every grab
  // is counted, including failed ones.
  int GrabFrame(uint8_t* buf, uint32_t size, uint32_t* grabbed, ZqFrameInfo* info, int) override {
    if (onGrab) onGrab();
    int r = grabDefault;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (!grabScript.empty()) {
        r = grabScript.front();
        grabScript.pop_front();
      }
      ++grabs;
    }
    // A successful grab stamps the first byte with the grab count, cut to a byte, so successive
    // frames differ. Failed grabs report 0 bytes.
    if (r == 1 && buf && size) buf[0] = static_cast<uint8_t>(grabs);
    if (grabbed) *grabbed = r == 1 ? size : 0;
    if (info) {
      memset(info, 0, sizeof(*info));
      info->width = 16;
      info->height = 8;
    }
    return r;
  }
  int CloseVideo(int) override { return 1; }
  int ImageProcess(const uint8_t*, uint8_t*, int, int, const ZqFrameInfo*, int) override { return 1; }
  int DataToRGB24(const uint8_t*, uint8_t*, int, int, uint8_t, int) override { return 1; }
  int DisplayRGB24(const uint8_t*, const ZqFrameInfo*, int) override {
    ++displayed;
    return 1;
  }
  int ResetSensorI2cBus(int) override { return 1; }

  // Copies taken under the lock, so tests can read them while session threads keep calling.
  std::vector<Access> Reads() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return reads;
  }
  std::vector<uint8_t> Enables() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return enables;
  }
  int Grabs() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return grabs;
  }

  // Counts DisplayRGB24 calls.
  std::atomic<int> displayed{0};

 private:
  std::mutex m_Lock;
  std::vector<Access> reads, writes;
  std::vector<uint8_t> enables;
  int grabs = 0;
};
