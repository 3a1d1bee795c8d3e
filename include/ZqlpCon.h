// Exports of libZqlpCon.so, the light-panel controller: presence test, the main and
// sub light levels and the four offsets of the bench's light panel.
//
// Every export opens the panel, performs one vendor request and closes it again;
// nothing is kept between calls, so any thread may call at any time. None reports a
// failure except CheckZQLPOnLine: without a panel the readers give zeros and the
// setters change nothing.
#pragma once
#include <cstdint>

#define ZQLPCON_API __attribute__((visibility("default")))

extern "C" {

// 1 when the panel can be opened, else 0.
ZQLPCON_API int32_t CheckZQLPOnLine();

// The panel's current main level (0..1023) and sub level (0..31) as it reports them;
// both 0 when the panel cannot be reached or the reading fails. Null pointers are
// skipped.
ZQLPCON_API void GetLS(int16_t* mainLevel, int16_t* subLevel);

// The four offsets (0..100) as the panel reports them; zeros on failure.
ZQLPCON_API void GetLSOffset(uint8_t* offset1, uint8_t* offset2, uint8_t* offset3, uint8_t* offset4);

// Sends four offsets: the low byte of each, above 100 sent as 100.
ZQLPCON_API void SetLSOffset(int32_t offset1, int32_t offset2, int32_t offset3, int32_t offset4);

// Sends the main level: below 0 as 0, 1024 and above as 1023.
ZQLPCON_API void SetMainLS(int32_t level);

// Sends the sub level: below 0 as 0, 32 and above as 0.
ZQLPCON_API void SetSubLS(int32_t level);

}  // extern "C"
