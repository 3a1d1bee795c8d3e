// Byte-level conversions between raw sample layouts, used by the software pipeline and
// by the device's stream stage. Each takes a width in pixels and a number of lines and
// converts exactly width x lines pixels.
#pragma once
#include <cstdint>

// First byte of every 2-byte sample.
void Raw16ToRaw8(const uint8_t* src, uint8_t* dst, int width, int lines);
// First byte of every 3-byte sample.
void Raw24ToRaw8(const uint8_t* src, uint8_t* dst, int width, int lines);
// Per 3-byte pixel (b0, b1, b2): b0, ((b2 & 15) << 4) | (b1 >> 4), ((b1 & 15) << 4) | (b2 >> 4).
void Raw24Repack(const uint8_t* src, uint8_t* dst, int width, int lines);
// Per 3-byte pixel (b0, b1, b2): one little-endian word (b1 << 4) | (b2 >> 4).
void Raw24ToWord12(const uint8_t* src, uint8_t* dst, int width, int lines);
// MIPI RAW14: the first four bytes (high bits of four pixels) of every seven, for
// width x lines / 4 groups.
void Raw14HighBytes(const uint8_t* src, uint8_t* dst, int width, int lines);

// Full unpacking of MIPI RAW10 (four pixels in five bytes) and RAW12 (two in three) to
// little-endian 16-bit samples aligned to the top bit (RAW10 << 6, RAW12 << 4), for
// width x lines pixels (whole groups only).
void UnpackMipi10To16(const uint8_t* src, uint8_t* dst, int width, int lines);
void UnpackMipi12To16(const uint8_t* src, uint8_t* dst, int width, int lines);
