// ZqDevBase: construction, destruction, Open and Close with the power bring-up, and the
// base hooks whose answers are fixed.
#include "driver/device/zq_dev_base.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/device/cpower_new.h"
#include "driver/device/dbg_inst_file.h"
#include "driver/device/os_lc_a35.h"
#include "driver/isp/color_ops.h"
#include "driver/isp/frame_pipeline.h"
#include "driver/isp/imgp_sse.h"
#include "driver/link/frame_buffer.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"

namespace {
// Power-unit channels of the bring-up, in their order: avdd, dovdd, dvdd, afvcc, vpp,
// aux, avdd2.
constexpr int kPowerIds[7] = {5, 6, 7, 8, 14, 12, 11};
}  // namespace

// The name is copied into a buffer the object owns and the destructor frees. snprintf cuts the
// identity to fit m_szIdentity and always terminates it.
ZqDevBase::ZqDevBase(const char* name) : m_pDbg(std::make_unique<DbgInstState>()) {
  if (name) {
    const size_t n = strlen(name);
    m_pszDeviceName = new char[n + 1];
    memcpy(m_pszDeviceName, name, n + 1);
  }
  // The identity names the debug file's events after this device.
  const std::string identity = DbgInstFile::Identity(name, DbgInstFile::FilePath(name));
  snprintf(m_szIdentity, sizeof(m_szIdentity), "%s", identity.c_str());
  // The trailing () zero-fills all kMipiGroups * kMipiGroupBytes bytes of the table.
  m_pMipiPgTable = new uint8_t[kMipiGroups * kMipiGroupBytes]();
  m_llFrequency = 1000000;  // steady_clock is read in microseconds
  m_Buffer.Skip = 0;
  m_Buffer.UpLimit = 0x800000;
  m_Buffer.Frames = 4;
  m_Buffer.Lite = 0;
  m_Buffer.Drop = 0;
  m_Buffer.FrameLatency = 30000;
  m_Buffer.FrameAvg = 0;
  // Every default that ResetSettings restores holds from construction on, so nothing
  // the SDK can read or the pipeline uses is left unset.
  ZqDevBase::ResetSettings(0);
}

// The debug instance is released before anything else. Each buffer is then freed with the call
// matching how it was made: delete[] for the new[] arrays, delete for objects, and free for the
// buffers from the C allocator.
ZqDevBase::~ZqDevBase() {
  ZqDevBase::UninitDbgInst();
  delete[] m_pszDeviceName;
  delete[] m_SensorList16.buffer;
  delete[] m_SensorList32.buffer;
  delete m_pStreamBuffer;
  delete[] m_pMipiPgTable;
  free(m_pDisplayBuf);
  free(m_pRgb32Buf);
  free(m_pRawBuf[0]);
  free(m_pRawBuf[1]);
  delete[] m_pPixelSum;
  delete m_pPipeline;
  delete m_pImgp;
  delete m_pImgp2;
  delete m_pOsLc;
  delete m_pPower;
  delete m_pLink;
}

// The image processor is created only once and kept across later Opens. Allocation uses nothrow,
// so a failure returns ZQ_ERROR before anything else changes. The display lookup table and the YUV
// tables are rebuilt on every Open, and m_bOpen is set before the power bring-up runs.
int ZqDevBase::Open() {
  if (!m_pImgp) {
    m_pImgp = new (std::nothrow) ImgpSSE();
    if (!m_pImgp) return ZQ_ERROR;
  }
  if (DbgCrashDumpEnabled()) DbgReinstallCrashFilterOnce();
  // The SSSE3 flag is cleared on every Open, before the tables are built.
  m_pImgp->m_bSsse3 = 0;
  BuildDisplayLut();
  m_pImgp->BuildYuvTables(16, 1.164f, -0.391f, -0.813f, 1.596f, 2.018f);
  m_bOpen = 1;
  if (!m_bFactoryMode) {
    PowerBringUp();
  } else {
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_WARN, m_pszDeviceName, "Factory mode!\r\n");
  }
  m_BaseVersion[0] = 0;
  m_BaseVersion[1] = 51;
  m_BaseVersion[2] = 295;
  // The debug instance starts only after the bring-up. Counter record 2 is written after the open
  // count has been incremented.
  InitDbgInst(kDbgMappingSize, m_pszDeviceName);
  ++m_nOpenCount;
  RecordDbgInstCounters(2);
  return ZQ_OK;
}

// The capability lines are logged even when there is no power unit, but then the function returns
// before the unit and the open/short parameters are touched. Each PMU step only logs a failure and
// goes on. The tables line up with kPowerIds, so vpp (id 14) gets the 200 current limit and the
// other six channels get 500.
void ZqDevBase::PowerBringUp() {
  const char* n = m_pszDeviceName;
  ZQ_LOG(ZQDBG_POWER, ZQDBG_INFO, n, "ZqDevBase::Open: Pmu Init!\r\n");
  ZQ_LOG(ZQDBG_POWER, ZQDBG_INFO, n, "ZqDevBase::Open:pmu type:%d,pmu num:%d\r\n", m_iPmuType, m_iPmuChannels);
  ZQ_LOG(ZQDBG_POWER, ZQDBG_INFO, n, "ZqDevBase::Open %s\r\n", m_bAuxSupported ? "Aux supported" : "Aux not supported");
  ZQ_LOG(ZQDBG_POWER, ZQDBG_INFO, n, "ZqDevBase::Open %s\r\n", m_bNaSupported ? "nA supported" : "nA not supported");
  if (!m_pPower) return;
  static const int kOcp[7] = {500, 500, 500, 500, 200, 500, 500};
  static const int kRise[7] = {5000, 5000, 5000, 5000, 5000, 5000, 5000};
  static const int kZero[7] = {};
  int ret = m_pPower->PmuSetOcpCurrentLimit(kPowerIds, kOcp, 7);
  if (ret != ZQ_OK)
    ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::Open PmuSetOcpCurrentLimit failed with err code:%d\r\n", ret);
  ret = m_pPower->PmuSetRise(kPowerIds, kRise, 7);
  if (ret != ZQ_OK) ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::Open PmuSetRise failed with err code:%d\r\n", ret);
  ret = m_pPower->PmuSetMode(kPowerIds, kZero, 7);
  if (ret != ZQ_OK) ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::Open PmuSetMode failed with err code:%d\r\n", ret);
  // Indexes 0 and 2 go straight into the channel field, not through kPowerIds.
  for (uint32_t index : {0u, 2u}) {
    PmuFilterCap cap{};
    cap.channel = static_cast<int32_t>(index);
    cap.mode = 1;
    ret = m_pPower->PmuSetFilterCap(&cap);
    if (ret != ZQ_OK)
      ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::OpenPmuSetFilterCap failed with err code : %d\r\n", ret);
  }
  ret = m_pPower->PmuSetVoltage(kPowerIds, kZero, 7);
  if (ret != ZQ_OK)
    ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::Open PmuSetVoltage failed with err code:%d\r\n", ret);
  ret = m_pPower->PmuSetRemoteOnOff(kPowerIds, kZero, 7);
  if (ret != ZQ_OK)
    ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::Open PmuSetRemoteOnOff failed with err code:%d\r\n", ret);
  ret = m_pPower->PmuSetOnOff(kPowerIds, kZero, 7);
  if (ret != ZQ_OK) ZQ_LOG(ZQDBG_POWER, ZQDBG_ERROR, n, "ZqDevBase::Open PmuSetOnOff failed with err code:%d\r\n", ret);
  // Capability flags into the power unit (six stored inverted) and the open/short
  // unit's board parameters.
  m_pPower->m_bAuxSupported = m_bAuxSupported;
  m_pPower->m_uChannelCaps = m_uChannelCaps;
  // Feature 0 comes from the nA capability, so the loop below starts at index 1 of m_bPmuFlags.
  m_pPower->m_bFeatureOff[0] = !m_bNaSupported;
  for (int i = 1; i < 6; ++i) m_pPower->m_bFeatureOff[i] = !m_bPmuFlags[i];
  // An ADC is marked unsupported when its capability value is zero.
  for (int i = 0; i < 3; ++i) m_pPower->m_bAdcNotSupported[i] = m_uAdcCaps[i] == 0;
  // The board parameters are written only when an open/short unit exists.
  if (m_pOsLc) {
    m_pOsLc->m_BoardParams[0] = static_cast<uint32_t>(m_bResisAvailable);
    m_pOsLc->m_BoardParams[1] = static_cast<uint32_t>(m_iPmuChannels);
    m_pOsLc->m_BoardParams[2] = static_cast<uint32_t>(m_bAuxSupported);
  }
}

// m_bOpen is cleared first in every case. In factory mode, or with no power unit, only the
// counters and the debug shutdown run.
int ZqDevBase::Close() {
  m_bOpen = 0;
  if (!m_bFactoryMode && m_pPower) {
    // The same seven channels as the bring-up (aux, not the oisvdd channel this unit
    // does not have).
    static const int kZero[7] = {};
    const int ret = m_pPower->PmuSetMode(kPowerIds, kZero, 7);
    // A failed mode step returns its status at once. Voltage and on/off are then left as they
    // were, and the close count and counter record 8 are skipped. The debug instance is still shut
    // down.
    if (ret != ZQ_OK) {
      UninitDbgInst();
      return ret;
    }
    // The results of these two steps are not checked.
    m_pPower->PmuSetVoltage(kPowerIds, kZero, 7);
    m_pPower->PmuSetOnOff(kPowerIds, kZero, 7);
  }
  ++m_nCloseCount;
  RecordDbgInstCounters(8);
  UninitDbgInst();
  return ZQ_OK;
}

// ---- base hooks with fixed answers ----
int ZqDevBase::ApplyReserved(unsigned) { return ZQ_NOT_HANDLED; }
// The Apply hooks answer ZQ_NOT_HANDLED. This differs from the ZQ_ERROR_NOT_SUPPORTED returned by
// the EEPROM, adapter, query and information hooks below.
int ZqDevBase::ApplyReserved2(unsigned) { return ZQ_NOT_HANDLED; }
int ZqDevBase::ApplyReserved3(unsigned) { return ZQ_NOT_HANDLED; }
int ZqDevBase::ApplyBoardSettings(unsigned) { return ZQ_NOT_HANDLED; }
int ZqDevBase::WriteEepromWord(uint16_t, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::ReadEepromWord(uint16_t, uint16_t*) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::SetEepromWriteProtect(int) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::ReadAdapterId(int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::ReadAdapterId2(int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// These two hooks accept any input and report ZQ_OK without acting on it.
int ZqDevBase::OnConfigIni(void*) { return ZQ_OK; }
int ZqDevBase::OnTargetFormat(int) { return ZQ_OK; }
int ZqDevBase::ReservedQuery(void*) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::ReservedQuery2(void*) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::ReadUserArea(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::ReadUserArea2(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::GetSerialNumber(char*, int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::GetHardwareInfo(char*, int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// The whole fixed m_HwVersion.v array is copied, so out must hold sizeof(m_HwVersion.v) bytes. A
// null out returns ZQ_ERROR_PARAMETER.
int ZqDevBase::GetHardwareVersion(void* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  memcpy(out, m_HwVersion.v, sizeof(m_HwVersion.v));
  return ZQ_OK;
}
