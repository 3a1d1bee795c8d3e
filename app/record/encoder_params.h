// The recorder's x264 settings in one place, for the recorder and for the benchmark that
// compares it with x264 alone.
#pragma once
#include <cstdint>

extern "C" {
#include <x264.h>
}

// Fills `p` for an I420 width x height stream at fps with rate factor crf: preset
// "ultrafast", Constrained Baseline, no CABAC, no macroblock tree, two sliced threads, the
// nominal rate (not the time stamps) for rate control, so that no frame is held back,
// a key frame at least every 2 x fps frames, Annex B output without repeated headers, the
// level from the size and rate. False when x264 refuses the preset or the profile.
//
// Why these: a bench recording must keep up with the sensor's full frame at its own rate on
// two cores beside the live view, and "ultrafast" is the only preset that does (every
// slower one at least doubles the work a frame). Two sliced threads share each frame's
// slices: as fast as two frame threads on two cores, and no frame waits inside the encoder
// for the next one (what a killed recording would lose). The tune ("film") changes nothing
// at this preset, whose deblocking and psychovisual steps are off.
bool RecorderEncoderParams(x264_param_t* p, int width, int height, int fps, int crf);
