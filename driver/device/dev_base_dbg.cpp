// Debug console, shared debug file and reports (area: debug console and shared debug
// file). Not built yet: every operation answers -2.
#include "driver/device/zq_qbase.h"

// Area: debug file.
int ZqDevBase::DebugCommand(char*, int*, char*, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file.
int ZqDevBase::InitDbgInst(unsigned, const char*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file.
int ZqDevBase::UninitDbgInst() { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file.
int ZqDevBase::FormatDbgInstText(const uint32_t*, const char*, char*, int, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file.
int ZqDevBase::CreateDbgInstTextFormat(int, char*, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file.
int ZqDevBase::UpdateDbgInst(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file.
int ZqDevBase::RecordDbgInstCounters(unsigned) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug file (control code 5376).
int ZqDevBase::DebugReport(const void*) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug console.
int CZqQBase::DumpStatusTexts(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }
// Area: debug console.
int CZqQBase::DebugConsole(const char*, int*, char*, int*) { return ZQ_ERROR_NOT_SUPPORTED; }
