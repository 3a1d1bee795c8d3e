// Cleaning of single defective pixels on an 8-bit Bayer frame, before demosaicking.
// Both cleaners compare a pixel with its same-colour neighbours two pixels away.
#pragma once
#include <cstddef>
#include <cstdint>

// Sorts nine bytes ascending in place: a selection sort of eight passes, each moving
// the first occurrence of the smallest remaining byte to the front of the range.
void SortNine(uint8_t* nine);

// Cleaner of the full pipeline. Reads from a private copy of the frame and writes into
// the frame. With `automatic` set both tests are always tried; otherwise the hot test
// needs C > hotLevel and the dead test C < deadLevel. Frames below 5x5 are left as
// they are. The copy lives in a per-thread scratch buffer that only grows, so steady
// streaming allocates nothing; if it cannot grow the frame is left unchanged.
// Returns 0.
int DeadPixelClean(uint8_t* frame, int width, int height, uint8_t hotLevel, uint8_t deadLevel,
                   bool automatic);

// Cheaper in-place cleaner working with differences to the neighbours; pixels are
// visited row by row, so a corrected pixel serves as a neighbour for later ones.
// Frames below 7x7 are left as they are.
void DeadPixelCleanInPlace(uint8_t deadDiff, uint8_t* frame, int width, int height,
                           uint8_t hotDiff);
