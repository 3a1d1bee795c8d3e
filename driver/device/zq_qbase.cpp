// CZqQBase: construction by board name, Open and Close of a USB 3 board, reset and
// reopen.
#include "driver/device/zq_qbase.h"

#include <cstring>
#include <new>

#include "driver/device/cpower_new.h"
#include "driver/device/os_lc_a35.h"
#include "driver/device/zq_pll.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"

// Builds the device object of a USB 3 board from its enumerated name, then opens, closes, resets
// and reopens its link. The constructor creates the link, the power unit and the open/short unit
// only when the name resolves to an enumeration record and a device path. Close deletes the link
// and unbinds both units from it. Open recreates the link through CreateLink for an enumerated
// board. Reopen runs Close followed by Open.
CZqQBase::CZqQBase(const char* name) : ZqDevBase(name) {
  // All three steps must succeed; otherwise m_bEnumerated stays false, no link or units exist, and
  // Open skips every link step.
  if (name && CopyEnumRecord(name, &m_EnumRecord) && GetPathFromDevName(name, m_szDevPath)) {
    m_bEnumerated = true;
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "Open, m_pszDeviceName:%s, zDevPath:%s\r\n", name, m_szDevPath);
    // The units are still null here, so CreateLink binds nothing; each unit gets the link through
    // its constructor instead.
    CreateLink();
    m_pOsLc = new OS_LC_A35(m_pszDeviceName, m_pQLink, this);
    m_pPower = new CPOWER_NEW(m_pszDeviceName, m_pQLink);
    m_pPower->m_bNewRegMap = 1;
    m_iPmuType = 3;
    m_iPmuChannels = 7;
    m_bAuxSupported = 1;
    m_bResisAvailable = 1;
  }
  // These defaults hold for every name, including unenumerated ones; the name checks below
  // override board id, kit number and variant.
  m_uWriteBatch = m_uReadBatch = m_uThirdBatch = 64;
  m_uPowerCountLimit = 7;
  m_Buffer.Skip = 1;
  m_Buffer.BufferSize = 0x40000000;
  m_Buffer.UpLimit = 0x1000000;
  m_iBoardId = 5009;
  m_iKitNumber = 1680;
  m_bBoardVariant = 0;
  // "OZ877" is tested first, so a name containing both substrings gets board 5009 and kit 1680.
  if (name && strstr(name, "OZ877")) {
    m_iBoardId = 5009;
    m_iKitNumber = 1680;
    m_byMipiLineAlign = 16;
    m_bBoardVariant = 1;
  } else if (name && strstr(name, "OZ577")) {
    m_iBoardId = 5010;
    m_iKitNumber = 1681;
    m_byMipiLineAlign = 0;
    m_bBoardVariant = 1;
    m_bFeedbackPins = 1;
  }
}

CZqQBase::~CZqQBase() {
  // Close runs while the link still exists, since it stops the grab and the device log through it.
  if (m_bOpen) Close();
  UninitDbgInst();  // its thread uses the link
  delete m_pOsLc;
  m_pOsLc = nullptr;
  delete m_pPower;
  m_pPower = nullptr;
  delete m_pPll;
  m_pPll = nullptr;
  // The link is deleted after the units that were bound to it; both pointers are cleared because
  // they alias one object.
  delete m_pQLink;
  m_pQLink = m_pLink = nullptr;
}

void CZqQBase::CreateLink() {
  m_pQLink = new CZqU3Device(&m_EnumRecord, m_szDevPath);
  m_pLink = m_pQLink;
  // The units keep the link they were made with: bind the new one.
  if (m_pPower) m_pPower->SetLink(m_pQLink);
  if (m_pOsLc) m_pOsLc->SetLink(m_pQLink);
}

int CZqQBase::SetI2cWindow(uint8_t kind, uint16_t rate, uint32_t ackWait, uint32_t third) {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  I2cPortConfig cfg{};
  cfg.port = kind;
  cfg.rate = rate;
  cfg.ackTimeout = ackWait;
  cfg.interval = third;
  return m_pQLink->SetI2cConfig(&cfg);
}

int CZqQBase::Open() {
  if (!m_pszDeviceName) return ZQ_ERROR;
  // Close deleted the link; make a new one for this board.
  if (m_bEnumerated && !m_pQLink) CreateLink();
  // Without a link (board never enumerated) the I2C setup is skipped and Open still goes on to the
  // base open.
  if (m_pQLink) {
    m_pQLink->SetLinkEnabled(true);
    int ret = m_pQLink->Open(m_pszDeviceName, 0, 0);
    if (ret != ZQ_OK) return ret;
    // Bus 0 gets a fixed rate value of 2 and zero waits; bus 2 takes the configured sensor-bus
    // values, with the rate cut to 16 bits.
    ret = SetI2cWindow(0, 2, 0, 0);
    if (ret != ZQ_OK) return ret;
    ret = SetI2cWindow(2, static_cast<uint16_t>(m_SensorBus.rateKHz), m_SensorBus.ackWaitUs, m_SensorBus.thirdValue);
    if (ret != ZQ_OK) return ret;
  }
  // 33 bytes while 32 are offered keeps the text terminated; the read results are not checked.
  char text[33] = {};
  int written = 0;
  GetSerialNumber(text, 32, &written);
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::Open: Device SN = %s\r\n", text);
  memset(text, 0, sizeof(text));
  GetHardwareInfo(text, 32, &written);
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::Open: Device SN = %s\r\n", text);
  // In library mode the register writes, clock setup, version logging and grab stop are all
  // skipped.
  if (GetLibraryMode()) {
    m_bFactoryMode = 1;
    return ZqDevBase::Open();
  }
  m_bFactoryMode = 0;
  if (m_pQLink) {
    const uint32_t addr[2] = {0x010000E0, 0x010000E4};
    const uint32_t vals[2] = {0, 4};
    m_pQLink->U3VWriteReg(addr[0], vals[0]);
    m_pQLink->U3VWriteReg(addr[1], vals[1]);
  }
  IniPllClk();
  static const char* const kNames[5] = {"FW1", "FW2", "FW3", "Kernel", "Camera"};
  static const int kIndex[5] = {0, 1, 2, 4, 5};
  // kIndex maps the five names to version indices, skipping index 3; a version that fails to read
  // is simply not logged.
  for (int i = 0; i < 5; ++i) {
    VersionQuad v{};
    if (ReadBoardVersion(kIndex[i], &v) == ZQ_OK)
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "CZqQBase::Open: %s Ver:%d.%d.%d.%d\r\n", kNames[i], v.v[0],
             v.v[1], v.v[2], v.v[3]);
  }
  m_bAuxSupported = 1;
  m_bNaSupported = 1;  // the power unit's current words are nanoamps
  m_bPmuFlags[1] = 1;
  m_bPmuFlags[2] = 1;
  if (m_pQLink) {
    // A grab left running is stopped before the base open; a failed stop is only logged, never
    // returned.
    m_pQLink->GrabClose();
    const int ret = m_pQLink->GrabStop();
    if (ret != ZQ_OK)
      ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszDeviceName, "CZqQBase::Open GrabStop failed errcode:%d!\r\n", ret);
  }
  return ZqDevBase::Open();
}

int CZqQBase::Close() {
  // Closing a closed device does nothing and returns 0.
  if (!m_bOpen) return 0;
  if (m_bVideoOpen) {
    if (m_pQLink) {
      m_pQLink->GrabClose();
      const int ret = m_pQLink->GrabStop();
      if (ret != ZQ_OK)
        ZQ_LOG(ZQDBG_GRAB, ZQDBG_ERROR, m_pszDeviceName, "CZqQBase::Close GrabStop failed errcode:%d!\r\n", ret);
    }
    ZqDevBase::CloseVideo();
    m_bVideoOpen = 0;
  }
  if (m_pQLink) m_pQLink->StopDeviceLog();
  const int base = ZqDevBase::Close();
  if (base != ZQ_OK)
    ZQ_LOG(ZQDBG_LINK, ZQDBG_WARN, m_pszDeviceName, "CZqQBase::Close: ZqDevBase::Close return %d\r\n", base);
  // With a link, its Close status replaces the base status, so a base failure then shows only in
  // the log.
  if (!m_pQLink) return base;
  const int ret = m_pQLink->Close();
  delete m_pQLink;
  m_pQLink = m_pLink = nullptr;
  // The units must not keep the deleted link; Open binds the next one.
  if (m_pPower) m_pPower->SetLink(nullptr);
  if (m_pOsLc) m_pOsLc->SetLink(nullptr);
  return ret;
}

int CZqQBase::ResetDevice() {
  if (!m_pQLink) return ZQ_ERROR_NO_LINK;
  return m_pQLink->U3VWriteReg(0x01001000, 1);
}

int CZqQBase::Reopen(int again) {
  // A nonzero value forces a full Close and Open; zero only reports whether the device is open.
  if (again) {
    Close();
    const int ret = Open();
    return ret != ZQ_OK ? ret : 0;
  }
  return m_bOpen ? 0 : ZQ_ERROR_DEVICE_NOT_OPEN;
}

// Both getters return the same field.
int CZqQBase::GetCompatStatus() { return m_iCompatStatus; }
int CZqQBase::GetCompatStatus2() { return m_iCompatStatus; }
// This hook succeeds without acting; the next two report not supported.
int CZqQBase::ReservedHook(void*) { return ZQ_OK; }
int CZqQBase::ReservedHook2(void*) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::ReservedHook3(void*) { return ZQ_ERROR_NOT_SUPPORTED; }
