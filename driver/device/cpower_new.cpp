// Power unit (area: power unit). Not built yet: every operation answers -2.
#include "driver/device/cpower_new.h"

CPOWER_NEW::CPOWER_NEW(const char* name, CZqU3Device* link) : CPOWER(name, link) {}

// Area: power unit.
int CPOWER::PmuGetFwVersion(int* /*out*/) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetMode(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetVoltage(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetRise(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetOnOff(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetOcpCurrentLimit(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetRemoteOnOff(const int*, const int*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: power unit.
int CPOWER::PmuSetFilterCap(const PmuFilterCap*) { return ZQ_ERROR_NOT_SUPPORTED; }
