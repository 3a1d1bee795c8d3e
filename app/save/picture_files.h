// Writing frames as files: BMP pictures in the Windows DIB layout (rows bottom first, each
// padded to 4 bytes), JPEG pictures through libjpeg-turbo, plain byte files, and the
// conversions the saver needs on the way (YUV 4:2:2 to RGB24, 16-bit byte swap).
//
// RGB24 here is three bytes per pixel in the order blue, green, red, rows top first and
// packed. A file is written whole into a temporary file beside it and then takes its name,
// so an existing file is replaced only by a complete new one and stays as it was when the
// write fails (a full disk); with `exclusive` an existing file is never touched and the
// call fails with EEXIST in errno. `error`, where given, says what failed: "can't create
// file" when the file could not be made, else "can't write file" or the encoder's text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// File size of a BMP of w × h: 54 + h × ((3w + 3) & ~3).
uint64_t BmpFileSize(int w, int h);
// 1 when written, 0 when the file cannot be created or written (or the frame is empty).
int SaveBmpFile(const std::string& path, const uint8_t* rgb, int width, int height, bool exclusive = false,
                std::string* error = nullptr);
// 1 when written; 0 for a null frame, a file that cannot be created, or a failed encode
// (`error` then says which). Quality 75, 4:2:0, the input told as B, G, R.
int SaveJpegFile(const uint8_t* rgb, int width, int height, const std::string& path, bool exclusive = false,
                 std::string* error = nullptr);
// `count` bytes: 1, or 0 when the file cannot be created or written.
int WriteBytesFile(const std::string& path, const uint8_t* data, size_t count, bool exclusive = false,
                   std::string* error = nullptr);
// width × height × bytesPerPixel bytes.
int WriteRawFile(const std::string& path, const uint8_t* data, int width, int height, int bytesPerPixel,
                 bool exclusive = false);

// For every even offset i below count: target[i] = source[i + 1], target[i + 1] = source[i]
// (an odd last byte is left alone). Source and target may be the same buffer.
void SwapBytes16(const uint8_t* source, uint8_t* target, size_t count);

// YUV 4:2:2 (rows of width × 2 bytes; byte order 0 Y0 Cb Y1 Cr, 1 Y0 Cr Y1 Cb, 2 Cb Y0 Cr Y1,
// 3 Cr Y0 Cb Y1) to RGB24 in integers, each result clamped to 0 .. 255:
//   B = ((Y − 221) × 256 + 443 Cb) >> 8, G = ((Y + 133) × 256 − 86 Cb − 179 Cr) >> 8,
//   R = ((Y − 175) × 256 + 351 Cr) >> 8.
// An odd width's last pixel is read from its own two bytes (the pair's others as 0) and
// nothing is written past the row. 0 for a null buffer, a
// size below 1 or an order above 3, else 1.
int Yuv422ToRgb24(const uint8_t* yuv, uint8_t* rgb, int width, int height, int order);
