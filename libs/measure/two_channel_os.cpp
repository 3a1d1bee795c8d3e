// ZqTestOS: one channel of an open/short test run in step with a second caller
// (usually another process driving another board). Each side signals its start event
// and waits briefly for the other's, measures through the device SDK, signals its end
// event and waits briefly again; every wait is bounded, so a missing or dead peer only
// delays a run. The phases' times go to "zqFunc_Log.ini" beside the host program.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ZqFunc.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "zq_status.h"
#include "zqccm2.h"

namespace {

using platform::NamedEvent;
using EventPtr = std::unique_ptr<NamedEvent>;

constexpr int kPins = 45;
constexpr int32_t kNoReading = 6553500;
constexpr int kOpenAttempts = 21;
constexpr uint32_t kOpenPauseMs = 50;
constexpr uint32_t kPeerWaitMs = 600;
constexpr size_t kMaxName = 255;
constexpr uint32_t kCommandPolarity0 = 388;
constexpr uint32_t kCommandPolarity1 = 392;

// Event suffixes by index: start events of channels 0-3, then their end events.
constexpr const char* kEventSuffix[8] = {"_StaA", "_StaB", "_StaC", "_StaD", "End_A", "End__B", "End__C", "End__D"};

// One "TestTime" key of the shared timing log. Both processes of a pair write the same
// keys: each write holds an exclusive lock on "zqFunc_Log.ini.lock" (dropped by the
// kernel if the holder dies) and replaces the file whole.
void WriteTestTimeLog(const char* key, uint32_t ms) {
  const std::string path = platform::JoinPath(platform::ProgramFolder(), "zqFunc_Log.ini");
  const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock >= 0) {
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  char value[16];
  std::snprintf(value, sizeof(value), "%d", static_cast<int>(ms));
  platform::WriteIniString(path, "TestTime", key, value);
  if (lock >= 0) close(lock);
}

uint32_t Now() { return platform::TickCount32(); }

// Opens an event another caller creates: up to 21 attempts, 50 ms apart.
EventPtr OpenWithRetries(const std::string& name) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (EventPtr e = NamedEvent::Open(name)) return e;
    platform::SleepMs(kOpenPauseMs);
  }
  return nullptr;
}

// Micro-units, truncated toward zero; false for a value that does not fit.
bool ToMicro(const double* in, int32_t* out) {
  for (int i = 0; i < kPins; ++i) {
    const double v = std::trunc(in[i] * 1000000.0);
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
    out[i] = static_cast<int32_t>(v);
  }
  return true;
}

}  // namespace

extern "C" ZQFUNC_API int32_t ZqTestOS(int32_t current, const double* openLimits, const double* shortLimits,
                                       uint32_t maskLow, uint32_t maskHigh, int32_t polarity, const char* name,
                                       double* results, uint8_t* pinFlags, int32_t devId) {
  try {
    // The channel digit indexes the event table; the limits and the test level must
    // fit the SDK's integers.
    const size_t length = name ? strnlen(name, kMaxName + 1) : 0;
    if (length == 0 || length > kMaxName || name[length - 1] < '0' || name[length - 1] > '3') return ZQ_ERROR_PARAMETER;
    if ((polarity != 0 && polarity != 1) || !openLimits || !shortLimits || !results || !pinFlags)
      return ZQ_ERROR_PARAMETER;
    if (current < -2147483 || current > 2147483) return ZQ_ERROR_PARAMETER;
    int32_t openMicro[kPins], shortMicro[kPins];
    if (!ToMicro(openLimits, openMicro) || !ToMicro(shortLimits, shortMicro)) return ZQ_ERROR_PARAMETER;

    // 1. Names.
    const uint32_t t0 = Now();
    const int channel = name[length - 1] - '0';
    const std::string base(name, length - 1);
    std::string eventName[8];
    for (int i = 0; i < 8; ++i) eventName[i] = std::string("Global\\") + base + kEventSuffix[i];
    WriteTestTimeLog("PowerOffTime", Now() - t0);

    // 2-3. Own start and end events; an event of this channel still held elsewhere is
    // a run in progress.
    const uint32_t t1 = Now();
    NamedEvent::CreateResult created;
    EventPtr ownStart = NamedEvent::Create(eventName[channel], &created);
    if (!ownStart) return -2000;
    if (created == NamedEvent::CreateResult::kAlreadyExists) return -2004;
    ownStart->Set();
    EventPtr ownEnd = NamedEvent::Create(eventName[channel + 4], &created);
    if (!ownEnd) return -2000;
    if (created == NamedEvent::CreateResult::kAlreadyExists) return -2004;

    // 4. Both start events, then a short wait for both (its outcome does not matter).
    EventPtr start0 = OpenWithRetries(eventName[0]);
    EventPtr start1 = OpenWithRetries(eventName[1]);
    const bool paired = start0 && start1;
    if (paired) NamedEvent::WaitAll({start0.get(), start1.get()}, kPeerWaitMs);
    WriteTestTimeLog("StartEventTime", Now() - t1);

    // 5. Limits in micro-units (above) and the pin mask.
    uint8_t mask[10] = {};
    for (int i = 0; i < 4; ++i) {
      mask[i] = static_cast<uint8_t>(maskLow >> (8 * i));
      mask[4 + i] = static_cast<uint8_t>(maskHigh >> (8 * i));
    }
    mask[2] &= 0x8F;
    mask[3] &= 0xF8;

    int32_t outcome = ZQ_OK;
    if (channel <= 1) {
      // 6. Configure and start the measurement.
      const uint32_t t2 = Now();
      OS_Config(current * 1000, openMicro, shortMicro, kPins, 2000, 1000, devId);
      const int command =
          LC_OS_CommandConfig(polarity == 0 ? kCommandPolarity0 : kCommandPolarity1, mask, kPins, devId);
      if (command != 1 && command != 4) return command;

      // 7. Readings; a failed read reports its failure and leaves `results` alone.
      int32_t readA[kPins] = {}, readB[kPins] = {};
      const int read = OS_Read(readA, readB, pinFlags, polarity, 1, kPins, devId);
      if (read == 1) {
        const int32_t* judged = polarity == 0 ? readB : readA;
        for (int pin = 5; pin <= 8; ++pin)
          if (pinFlags[pin] != 0 && judged[pin] <= shortMicro[pin]) pinFlags[pin] = 0;
        for (int pin = 0; pin < kPins; ++pin)
          if (judged[pin] != kNoReading)
            results[pin] = static_cast<double>(static_cast<float>(judged[pin]) / 1000000.0f);
      } else {
        outcome = read < 0 ? read : ZQ_ERROR;
      }

      // 8. Finished (also after a failed read, so the peer does not wait for us).
      ownEnd->Set();
      WriteTestTimeLog(channel == 0 ? "Channel0_OSTime" : "Channel1_OSTime", Now() - t2);
    }

    // 9. Both end events, when the start events were paired.
    uint32_t t3 = t1;
    EventPtr end0, end1;
    if (paired) {
      end0 = OpenWithRetries(eventName[4]);
      end1 = OpenWithRetries(eventName[5]);
      t3 = Now();
      if (end0 && end1) NamedEvent::WaitAll({end0.get(), end1.get()}, kPeerWaitMs);
    }
    WriteTestTimeLog("EndEventTime", Now() - t3);

    // 10. Let go of everything.
    const uint32_t t4 = Now();
    std::memset(mask, 0, sizeof(mask));
    platform::SleepMs(10);
    ownStart->Reset();
    ownEnd->Reset();
    end0.reset();
    end1.reset();
    start0.reset();
    start1.reset();
    ownEnd.reset();
    ownStart.reset();
    WriteTestTimeLog("CloseEventTime", Now() - t4);
    return outcome;
  } catch (...) {
    return ZQ_ERROR;
  }
}
