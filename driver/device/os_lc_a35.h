// OS_LC_A35: the board's open/short, leakage and resistance test unit. The device
// object creates one per board; every operation returns an int status.
#pragma once
#include <cstdint>

#include "zq_status.h"

class CZqU3Device;

class OS_LC_A35 {
 public:
  OS_LC_A35(const char* name, CZqU3Device* link) : m_pLink(link), m_pszName(name) {}
  virtual ~OS_LC_A35() = default;
  OS_LC_A35(const OS_LC_A35&) = delete;
  OS_LC_A35& operator=(const OS_LC_A35&) = delete;

  // Version quadruple of the unit.
  virtual int GetVersion(int out[4]);

  // The device object binds a new link after it re-created it.
  void SetLink(CZqU3Device* link) { m_pLink = link; }
  CZqU3Device* Link() const { return m_pLink; }

  CZqU3Device* m_pLink;
  const char* m_pszName;
  // Board parameters that ZqDevBase::Open copies in.
  uint32_t m_BoardParams[3] = {};
};
