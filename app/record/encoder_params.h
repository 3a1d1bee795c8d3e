// The recorder's x264 settings in one place, for the recorder and for the benchmark that
// compares it with x264 alone.
#pragma once
#include <cstdint>

extern "C" {
#include <x264.h>
}

// Fills `p` for an I420 width x height stream at fps with rate factor crf: preset
// "ultrafast", Constrained Baseline, no CABAC, no macroblock tree, two encoder threads,
// a key frame at least every 2 x fps frames, Annex B output without repeated headers, the
// level from the size and rate. False when x264 refuses the preset or the profile.
bool RecorderEncoderParams(x264_param_t* p, int width, int height, int fps, int crf);
