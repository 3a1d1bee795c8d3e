// Frame conversion and display pipeline of the device object (area: image pipeline).
// Not built yet: every operation answers -2.
#include "driver/device/zq_dev_base.h"

// Area: image pipeline.
void ZqDevBase::ApplyColorMatrix(uint8_t*, int, int) {}
// Area: image pipeline.
int ZqDevBase::ApplyRgbTail(uint8_t*, int, int, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::ProcessRawIsp(const uint8_t*, uint8_t*, int, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::ProcessRaw8Isp(const uint8_t*, uint8_t*, int, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::RawToRaw8(const uint8_t*, uint8_t*, int, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::RawToRaw16(const uint8_t*, uint16_t*, int, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::DisplayRgb24(const uint8_t*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::ConvertToRgb24(const uint8_t*, uint8_t*, int, int, int, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::ProcessAndDisplay(const uint8_t*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::ProcessRawAndDisplay(const uint8_t*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::SetBayerOrder(uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::SetYuvOrder(uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::SetYuvCoefficient(int, const float*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::InitDisplay(void*, uint16_t, uint16_t, uint8_t, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::PixelsToBytes(int, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::BytesToPixels(int, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::RgbToYuv422(const uint8_t*, uint8_t*, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline.
int ZqDevBase::RgbToYuv444(const uint8_t*, uint8_t*, int, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: image pipeline (control codes 784-848 with their blocks).
int ZqDevBase::ImageCode(int, void*) { return ZQ_ERROR_NOT_SUPPORTED; }
