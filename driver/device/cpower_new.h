// CPOWER / CPOWER_NEW: the command-based power unit of the board (seven programmable
// supplies). The device object creates one per board and reaches it only through
// these operations. Every operation returns an int status.
#pragma once
#include <cstdint>

#include "zq_status.h"

class CZqU3Device;

// Filter-capacitor record of PmuSetFilterCap.
struct PmuFilterCap {
  uint32_t index;
  uint32_t enable;
  uint32_t value;
  uint8_t reserved[64];
};
static_assert(sizeof(PmuFilterCap) == 76, "PmuFilterCap is 76 bytes");

class CPOWER {
 public:
  CPOWER(const char* name, CZqU3Device* link) : m_pLink(link), m_pszName(name) {}
  virtual ~CPOWER() = default;
  CPOWER(const CPOWER&) = delete;
  CPOWER& operator=(const CPOWER&) = delete;

  virtual int PmuGetFwVersion(int out[4]);
  virtual int PmuSetMode(const int* ids, const int* values, int count);
  virtual int PmuSetVoltage(const int* ids, const int* values, int count);
  virtual int PmuSetRise(const int* ids, const int* values, int count);
  virtual int PmuSetOnOff(const int* ids, const int* values, int count);
  virtual int PmuSetOcpCurrentLimit(const int* ids, const int* values, int count);
  virtual int PmuSetRemoteOnOff(const int* ids, const int* values, int count);
  virtual int PmuSetFilterCap(const PmuFilterCap* cap);

  // The device object binds a new link after it re-created it.
  void SetLink(CZqU3Device* link) { m_pLink = link; }
  CZqU3Device* Link() const { return m_pLink; }

  void* m_pDevIf = nullptr;  // always null here
  CZqU3Device* m_pLink;
  uint16_t m_usChannelNum = 7;
  int m_bAdcNotSupported[3] = {};
  const char* m_pszName;
  int m_bNewRegMap = 0;
  // Capability words that ZqDevBase::Open copies in.
  int m_bAuxSupported = 0;
  uint32_t m_uChannelCaps = 0;
  int m_bFeatureOff[6] = {};
};

class CPOWER_NEW : public CPOWER {
 public:
  CPOWER_NEW(const char* name, CZqU3Device* link);
};
