// Scalar operations on whole RGB24 images (bytes B, G, R, rows packed), on the
// 256-entry tone table and on 3x3 colour matrices. A pixel is the row vector
// (R, G, B): new red = m00 R + m10 G + m20 B, new green = m01 R + m11 G + m21 B,
// new blue = m02 R + m12 G + m22 B. Matrices are nine floats, row-major.
#pragma once
#include <cstdint>

// Straight-line stretch of a 12-bit value about 2048 by factor k, clamped to 0..4095.
int ContrastCurve(int x, float k);

// Tone table: gamma three times, then contrast three times, 8-bit steps in between.
// Gamma and contrast factors of 1.0 give the identity.
void BuildDisplayLut(uint8_t* table, float contrast, float gamma);

// Maps every byte of width x rows RGB24 pixels through the table.
void ApplyLut(uint8_t* data, int rows, const uint8_t* table, int width);

// result = a x b; result may be a or b.
void MatMul3x3(const float* a, float* result, const float* b);

// result = diag(gainR, gainG, gainB) x matrix x S(saturation).
void BuildColorMatrix(float* result, const float* matrix, float saturation, float gainR,
                      float gainG, float gainB);

// True when every diagonal entry is exactly 1 and every other exactly 0.
bool IsIdentityMatrix(const float* m);

// Matrix in 4.12 fixed point, applied in place; input channels limited first.
// Coefficients are clamped to the 16-bit range before conversion.
void ApplyMatrixRgb24(int width, const float* matrix, uint8_t* data, int height, int limitR,
                      int limitG, int limitB);

// Grey-world white balance over 3- or 4-byte pixels (fourBytes non-zero). Writes the
// gains, or leaves them when the image is too dark. Sums are 64-bit.
void EstimateAwbGains(const uint8_t* data, int width, int height, float* gainR, float* gainG,
                      float* gainB, int fourBytes);

// RGB24 to YUV422 (Y then Cb on even pixels, Y then Cr on odd ones) and to YUV444.
void RgbToYuv422(int height, const uint8_t* src, uint8_t* dst, int width);
void RgbToYuv444(int height, const uint8_t* src, uint8_t* dst, int width);

void MirrorRgb24(int width, int height, uint8_t* data);
void FlipRgb24(int height, int width, uint8_t* data);
void GreyRgb24(int height, uint8_t* data, int width);

// Keeps the high byte of every RAW16 sample, which comes first (the board sends RAW16
// high byte first): width x height bytes out.
void Raw16HighByte(int width, const uint8_t* src, uint8_t* dst, int height);

// RGB565 (lo, hi byte pairs) to RGB24; rowBytes is twice the width.
void Rgb565ToRgb24(uint8_t* dst, int rowBytes, const uint8_t* src, int rows);
