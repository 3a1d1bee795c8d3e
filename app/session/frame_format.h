// Small pixel operations shared by the display thread, image saving and the preview:
// unpacking packed RAW data, rotating, flipping and greying RGB24 images, the focus
// window's frame, and putting the two fields of a frame grabbed in two halves together.
//
// Free functions on caller-owned memory; none allocates its output. RGB24 rows are
// 3 × width bytes without padding, two-byte (YUV 4:2:2) rows 2 × width bytes.
//
// Packed RAW10: groups of 5 bytes carry 4 pixels (bytes 0-3 the upper 8 bits, byte 4 the
// lower 2 bits, pixel j in bits 2j and 2j + 1). Packed RAW12: groups of 3 bytes carry 2
// pixels (bytes 0-1 the upper 8 bits, byte 2 the lower 4 bits, pixel 0 in the low nibble).
// A last partial group is processed as a whole group whose missing bytes read as 0: the
// source is never read past its byte count, and the target must hold the samples of
// every group that was started (Raw10GroupCount, Raw12GroupCount).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Groups of a source byte count: ⌊(n − 1) / 5⌋ + 1 (RAW10), ⌊(n − 1) / 3⌋ + 1 (RAW12);
// 0 for n ≤ 0.
int Raw10GroupCount(int n);
int Raw12GroupCount(int n);

// Each RAW10 group gives four samples 4 × b_j + ((b4 >> 2j) & 3).
void UnpackRaw10To16(const uint8_t* src, uint16_t* dst, int n);
// Each RAW12 group gives 16 × b0 + (b2 & 15) and 16 × b1 + (b2 >> 4).
void UnpackRaw12(const uint8_t* src, uint16_t* dst, int n);
// In place: group k's bytes 0-3 move to 4k .. 4k + 3 (byte 4 is dropped).
void UnpackRaw10To8(uint8_t* buf, int n);
// In place: group k's bytes 0 and 1 move to 2k and 2k + 1.
void UnpackRaw12To8(uint8_t* buf, int n);
// In place: byte i / 2 = byte i for even i below n. Returns the first even number ≥ n
// (0 for n ≤ 0).
int Raw16To8(uint8_t* buf, int n);

// Target pixel (row w − 1 − j, column i) = source pixel (row i, column j): the target is
// h pixels wide and w rows high. 0 when a pointer is null, else 1.
int Rotate90(const uint8_t* src, uint8_t* dst, int w, int h);
// Exchanges row i and row count − 1 − i. 0 when the image is null, else 1.
int FlipRows(uint8_t* image, int rowBytes, int count);
// Every target pixel gets the source pixel's G byte in all three bytes (source and
// target may be the same buffer). 0 when a pointer is null, else 1.
int GreenToGrey(const uint8_t* src, uint8_t* dst, int w, int h);

// A white frame (all bytes 255), lines 6 pixels thick, around the 320 × 240 focus window
// centred at (cx, cy). Parts that fall outside the w × h image are not drawn.
void DrawFocusFrame(uint8_t* rgb, int w, int h, int cx, int cy);

// Two-byte images of a frame grabbed in two halves: the first field in rows 0 .. h/2 − 1,
// the second in rows h/2 onwards. `scratch` is a work copy kept by the caller so that a
// frame costs no allocation once it has grown to the frame's size.
// Output row i = first-field row i / 2 (even i), second-field row (i − 1) / 2 (odd i).
void WeaveFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch);
// Rebuilt from the first field: even rows copied, odd rows the mean of their neighbours.
void LineDoubleField(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch);
// The woven and the line-doubled images blended row pair by row pair, weighted by how
// much the two fields differ there against the largest running difference. The weight
// is kept within 0 .. 1 (the line-doubled image alone when the scale is 0) and results
// saturate at 0 and 255.
void MergeFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch);

// The display path of boards that send 12-bit-packed RGB888: each group of three bytes
// b0 b1 b2 at 0, 3, 6 … becomes (b1 << 4 | b2 >> 4), (b2 << 4 | b1 >> 4), b0 (low bytes).
// Only whole groups inside both the grabbed count and the buffer are touched.
void RepackRgb888(uint8_t* buf, size_t grabbed, size_t bufferBytes);

// Caps the vector forms the helpers use from now on (0 the plain and SSE2 forms, 1 up
// to AVX2, 2 up to AVX-512; forms the processor lacks are never used) and returns the
// previous cap, so that tests run every form on one machine.
int CapFrameVectorLevel(int level);

// The plain forms of the helpers above that have vector forms: the same results, one
// pixel or byte at a time (kept to check the vector forms against).
namespace frame_reference {
int Rotate90(const uint8_t* src, uint8_t* dst, int w, int h);
void MergeFields(uint8_t* image, int w, int h, std::vector<uint8_t>& scratch);
void RepackRgb888(uint8_t* buf, size_t grabbed, size_t bufferBytes);
}  // namespace frame_reference
