// Stream thread, video open/close and frame delivery of the device object, and the
// MIPI packet-group table (area: device video path, stream stage). Not built yet:
// every operation answers -2 unless its documented base answer is fixed.
#include "driver/device/zq_dev_base.h"

// Area: video path.
int ZqDevBase::GrabFrameDirect(FrameRecord* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::ReleaseFrame(FrameRecord* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::OpenVideo(unsigned /*size*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::CloseVideo() { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: this device keeps no board clock.
int ZqDevBase::GetDeviceTime(double* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::GrabFrameLow(FrameRecord* /*out*/) { return ZQ_OK; }
// Area: video path.
int ZqDevBase::GrabHold() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::GrabRestart(double /*offset*/, int /*limit*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::GrabRestartWithSkip(int /*skip*/, int /*limit*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base hook: answers 1.
int ZqDevBase::ReleaseFrameLow(FrameRecord* /*frame*/) { return ZQ_OK; }
// Area: video path.
int ZqDevBase::SetFrameHold(int /*mode*/, uint32_t /*bufferSize*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::GetStreamFrame(int* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
void ZqDevBase::StreamProc() {}
// Area: video path.
int ZqDevBase::ConvertImage(const void* /*conversion*/, void* /*target*/, const void* /*windows*/, int /*windowCount*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::SetGrabTimeout(int /*ms*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path.
int ZqDevBase::RestoreVideo(unsigned /*flags*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path (MIPI packet groups).
int ZqDevBase::SetMipiRvPgInfo(const void* /*request*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path (MIPI packet groups).
int ZqDevBase::FullcapMipiRaw(const uint8_t* /*data*/, uint32_t /*size*/, void* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path (MIPI packet groups).
int ZqDevBase::FullcapMipiRawFrameStradding(const uint8_t* /*data*/, uint32_t /*size*/, void* /*frame*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Base forwarders: the link answers -2.
int ZqDevBase::LinkForward1(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::LinkForward2(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::LinkForward3(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
int ZqDevBase::LinkForward4(uint32_t, uint32_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: video path (stream counters of ReadFromDevice code 100).
void ZqDevBase::GetStreamStatistics(uint32_t counters[3], float* rate) {
  counters[0] = counters[1] = counters[2] = 0;
  *rate = 0.0f;
}
