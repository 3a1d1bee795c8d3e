// The sharpness numbers of the focus search and the focus check: FocusMeasure of an 8-bit
// grey image, and FocusValue of the 320 × 240 focus window of an RGB24 frame.
//
// FocusMeasure mixes two terms half and half: the contrast between the mean of the
// brightest and the darkest pixels (n = min(pixels / 64, 64) of each), in percent of their
// sum, and the edge level, the largest difference between neighbours (horizontal or
// vertical) that at least 16 pixels reach. A sharp chart scores about 100 to 177, a
// blurred one far less.
#pragma once
#include <cstdint>

// The focus window of a w × h frame round the centre (cx, cy): 320 × 240 pixels starting
// on a column that is a multiple of 4 and on an even row, moved (never wrapped) so that it
// lies inside the frame, and cut to the frame's size (width to a multiple of 4, height to
// an even count) for frames smaller than the window.
struct FocusWindow {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};
FocusWindow FocusWindowOf(int w, int h, int cx, int cy);

// The sharpness measure of a width × height grey image (rows packed). 0 for a null image
// and for images under 64 pixels (too few for the bright and dark means); a window whose
// bright and dark means are both 0 has contrast 0.
double FocusMeasure(const uint8_t* grey, int width, int height);

// The focus value of an RGB24 frame (bytes B, G, R; rows of w × 3 bytes): the window's
// pixels to grey by (1225 R + 2404 G + 467 B + 2048) >> 12, then FocusMeasure truncated.
// -1 (no value) for a null frame or a window under 64 pixels.
int FocusValue(const uint8_t* rgb, int w, int h, int cx, int cy);
