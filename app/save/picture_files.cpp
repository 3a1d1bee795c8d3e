#include "app/save/picture_files.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <setjmp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int OpenForWrite(const std::string& path, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  return ::open(path.c_str(), flags, 0644);
}

bool WriteAllBytes(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Closes fd; a failed write or close leaves no half-written file behind.
int Finish(int fd, bool ok, const std::string& path) {
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok ? 1 : 0;
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->text);
  longjmp(e->jump, 1);
}

}  // namespace

uint64_t BmpFileSize(int w, int h) {
  return 54 + static_cast<uint64_t>(h) * ((3 * static_cast<uint64_t>(w) + 3) & ~uint64_t{3});
}

int SaveBmpFile(const std::string& path, const uint8_t* rgb, int width, int height, bool exclusive) {
  if (!rgb || width <= 0 || height <= 0) return 0;
  const uint64_t size = BmpFileSize(width, height);
  if (size > 0xFFFFFFFFu) return 0;
  const int fd = OpenForWrite(path, exclusive);
  if (fd < 0) return 0;
  uint8_t header[54] = {'B', 'M'};
  Put32(header + 2, static_cast<uint32_t>(size));
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, static_cast<uint32_t>(width));
  Put32(header + 22, static_cast<uint32_t>(height));
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  bool ok = WriteAllBytes(fd, header, sizeof(header));
  // Rows bottom first, each padded to a multiple of 4 bytes; written in blocks of rows.
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t stride = (row + 3) & ~size_t{3};
  const int rowsPerBlock = static_cast<int>(std::max<size_t>(1, (1u << 20) / stride));
  std::vector<uint8_t> block(stride * static_cast<size_t>(std::min(rowsPerBlock, height)), 0);
  for (int y = height - 1; ok && y >= 0;) {
    int n = 0;
    for (; n < rowsPerBlock && y >= 0; ++n, --y) memcpy(block.data() + n * stride, rgb + static_cast<size_t>(y) * row, row);
    ok = WriteAllBytes(fd, block.data(), stride * static_cast<size_t>(n));
  }
  return Finish(fd, ok, path);
}

// Encodes a BGR picture into a buffer libjpeg allocates (*out, to be freed). Kept apart
// from anything with a destructor, as a libjpeg error leaves through longjmp.
static bool EncodeJpeg(const uint8_t* rgb, int width, int height, unsigned char** out, unsigned long* outSize,
                char (&errorText)[JMSG_LENGTH_MAX]) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.text[0] = '\0';
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    memcpy(errorText, err.text, sizeof(errorText));
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row = static_cast<size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * row);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

int SaveJpegFile(const uint8_t* rgb, int width, int height, const std::string& path, bool exclusive,
                 std::string* error) {
  if (!rgb || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    if (error) *error = "no picture to encode";
    return 0;
  }
  const int fd = OpenForWrite(path, exclusive);
  if (fd < 0) {
    if (error) *error = "can't create file";
    return 0;
  }
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  char errorText[JMSG_LENGTH_MAX] = {};
  if (!EncodeJpeg(rgb, width, height, &out, &outSize, errorText)) {
    free(out);
    if (error) *error = std::string("JPEG encoding failed: ") + errorText;
    return Finish(fd, false, path);
  }
  const bool ok = WriteAllBytes(fd, out, outSize);
  free(out);
  if (!ok && error) *error = "can't write file";
  return Finish(fd, ok, path);
}

int WriteBytesFile(const std::string& path, const uint8_t* data, size_t count, bool exclusive) {
  if (!data && count) return 0;
  const int fd = OpenForWrite(path, exclusive);
  if (fd < 0) return 0;
  return Finish(fd, WriteAllBytes(fd, data, count), path);
}

int WriteRawFile(const std::string& path, const uint8_t* data, int width, int height, int bytesPerPixel,
                 bool exclusive) {
  if (width < 0 || height < 0 || bytesPerPixel < 0) return 0;
  return WriteBytesFile(path, data, static_cast<size_t>(width) * height * bytesPerPixel, exclusive);
}

void SwapBytes16(const uint8_t* source, uint8_t* target, size_t count) {
  for (size_t i = 0; i + 1 < count; i += 2) {
    const uint8_t a = source[i], b = source[i + 1];
    target[i] = b;
    target[i + 1] = a;
  }
}

int Yuv422ToRgb24(const uint8_t* yuv, uint8_t* rgb, int width, int height, int order) {
  if (!yuv || !rgb || order < 0 || order > 3 || width <= 0 || height <= 0) return 0;
  // Byte offsets of Y0, Y1, Cb, Cr within each group of four.
  static const int kOffsets[4][4] = {{0, 2, 1, 3}, {0, 2, 3, 1}, {1, 3, 0, 2}, {1, 3, 2, 0}};
  const int* o = kOffsets[order];
  const size_t src = static_cast<size_t>(width) * 2, dst = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = yuv + y * src;
    uint8_t* d = rgb + y * dst;
    for (int x = 0; x < width; x += 2, s += 4) {
      // An odd width's last pixel has only two bytes in the row: the rest reads as 0.
      uint8_t tail[4] = {};
      const uint8_t* g = s;
      if (x + 1 == width) {
        tail[0] = s[0];
        tail[1] = s[1];
        g = tail;
      }
      const int cb = g[o[2]], cr = g[o[3]];
      for (int k = 0; k < 2 && x + k < width; ++k) {
        const int Y = g[o[k]];
        uint8_t* p = d + static_cast<size_t>(x + k) * 3;
        p[0] = Clamp255(((Y - 221) * 256 + 443 * cb) >> 8);
        p[1] = Clamp255(((Y + 133) * 256 - 86 * cb - 179 * cr) >> 8);
        p[2] = Clamp255(((Y - 175) * 256 + 351 * cr) >> 8);
      }
    }
  }
  return 1;
}
