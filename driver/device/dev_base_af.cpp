// Focus-motor driver: probe, selection and position frames on the sensor bus (area:
// focus motor). Not built yet: every operation answers -2.
#include "driver/device/zq_dev_base.h"

// Area: focus motor.
int ZqDevBase::FindAfDevice() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: focus motor.
int ZqDevBase::SelectAfDevice(uint8_t, uint8_t) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: focus motor.
int ZqDevBase::WriteAfPosition(uint8_t, uint16_t) { return ZQ_ERROR_NOT_SUPPORTED; }
