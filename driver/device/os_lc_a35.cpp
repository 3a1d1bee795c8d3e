// Open/short, leakage and resistance unit (area: open/short and leakage). Not built
// yet: every operation answers -2.
#include "driver/device/os_lc_a35.h"

// Area: open/short and leakage.
int OS_LC_A35::GetVersion(int* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
