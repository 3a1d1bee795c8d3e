// Cleaning of single defective pixels on an 8-bit Bayer frame, before demosaicking.
// Both cleaners compare a pixel with its same-colour neighbours two pixels away.
#pragma once
#include <cstddef>
#include <cstdint>

// Sorts nine bytes ascending in place: a selection sort of eight passes, each moving
// the first occurrence of the smallest remaining byte to the front of the range.
void SortNine(uint8_t* nine);

// Cleaner of the full pipeline. Reads the frame as it was before the call and writes
// into the frame. With `automatic` set both tests are always tried; otherwise the hot
// test needs C > hotLevel and the dead test C < deadLevel. Frames below 5x5 are left
// as they are. Scratch is three rows; if it cannot be had the frame is left unchanged.
// Returns 0.
int DeadPixelClean(uint8_t* frame, int width, int height, uint8_t hotLevel, uint8_t deadLevel,
                   bool automatic);

// The same rule out of place for rows y0..y1-1: dst receives the cleaned rows of src
// (rows and columns the rule does not visit are copied). Rows are independent, so a
// frame may be cleaned in bands on several threads.
void DeadPixelCleanInto(const uint8_t* src, uint8_t* dst, int width, int height, int y0, int y1,
                        uint8_t hotLevel, uint8_t deadLevel, bool automatic);

// One row of the rule: rows[0..4] are the rows two above to two below the row being
// cleaned (rows[2]); out receives it, its two outer columns on each side copied.
void DeadPixelCleanRow(const uint8_t* const rows[5], uint8_t* out, int width, uint8_t hotLevel,
                       uint8_t deadLevel, bool automatic);

// Cheaper in-place cleaner working with differences to the neighbours; pixels are
// visited row by row, so a corrected pixel serves as a neighbour for later ones.
// Frames below 7x7 are left as they are.
void DeadPixelCleanInPlace(uint8_t deadDiff, uint8_t* frame, int width, int height,
                           uint8_t hotDiff);
