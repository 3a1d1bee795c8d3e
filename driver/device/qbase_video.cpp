// Device video path of the USB 3 boards: video open/close on the link, frame
// information block checks, test windows, ROI and buffer registers (area: device video
// path). Not built yet: every operation answers -2.
#include "driver/device/zq_qbase.h"

// Area: video path.
int CZqQBase::OpenVideo(unsigned /*size*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::CloseVideo() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GetDeviceTime(double* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GrabFrameLow(FrameRecord* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GrabHold() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GrabRestart(double /*offset*/, int /*limit*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GrabRestartWithSkip(int /*skip*/, int /*limit*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::ReleaseFrameLow(FrameRecord* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path (extends the base test-window operation).
int CZqQBase::EnableTestWindow(int on) { return ZqDevBase::EnableTestWindow(on); }
// Area: video path (extends the base test-window operation).
int CZqQBase::SetTestWindowRoi(uint32_t width, uint32_t height, const uint32_t* windows, uint32_t count) {
  return ZqDevBase::SetTestWindowRoi(width, height, windows, count);
}
// Area: video path.
int CZqQBase::RestoreVideo(unsigned /*flags*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path: the base check and store, then the board's buffer mode.
int CZqQBase::SetFrameBufferConfig(const BufferConfig* config) {
  const int ret = ZqDevBase::SetFrameBufferConfig(config);
  if (ret != ZQ_OK) return ret;
  ApplyBufferMode();
  return ret;
}
// Area: video path.
int CZqQBase::LinkForward1(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::LinkForward2(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::LinkForward3(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int CZqQBase::LinkForward4(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::PackAlignedLines(const uint8_t* /*source*/, uint8_t* /*destination*/, uint32_t /*lineBytes*/, uint32_t /*lines*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GrabFrame(uint8_t* /*buffer*/, int /*length*/, int* /*size*/, FrameInfo* /*info*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::GrabFrameEx(uint8_t* /*buffer*/, int /*length*/, int* /*size*/, FrameInfoEx* /*info*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::ApplyImageFormat(int /*a*/, int /*b*/, int /*c*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::ApplyRoiRegisters() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int CZqQBase::ApplyBufferMode() { return ZQ_ERROR_NOT_SUPPORTED; }
