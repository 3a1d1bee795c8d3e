#include "app/save/picture_files.h"

#include <jpeglib.h>
#include <setjmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_replace.h"

namespace {

// The file's new content goes to a temporary file beside it, which then takes the file's
// name: an existing file is replaced only by a whole new one (or, `exclusive`, never
// touched: the call fails with EEXIST in errno), and a failed write leaves it as it was.
// `write` fills the file through its argument; `error` says what failed.
template <class F>
int WriteWhole(const std::string& path, bool exclusive, std::string* error, F write) {
  platform::ReplacingFile file;
  if (!file.Open(path)) {
    if (error) *error = "can't create file";
    errno = file.Error();
    return 0;
  }
  if (!write(file)) {
    if (error && error->empty()) *error = "can't write file";
    errno = file.Error();
    return 0;
  }
  if (!file.Commit(exclusive)) {
    if (error) *error = file.Error() == EEXIST ? "can't create file" : "can't write file";
    errno = file.Error();
    return 0;
  }
  return 1;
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

int SaveBmpFile(const std::string& path, const uint8_t* rgb, int width, int height, bool exclusive,
                std::string* error) {
  if (!rgb || width <= 0 || height <= 0) return 0;
  const uint64_t size = BmpFileSize(width, height);
  if (size > 0xFFFFFFFFu) return 0;
  return WriteWhole(path, exclusive, error, [&](platform::ReplacingFile& file) {
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, static_cast<uint32_t>(size));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(width));
    Put32(header + 22, static_cast<uint32_t>(height));
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    bool ok = file.Write(header, sizeof(header));
    // Rows bottom first, each padded to a multiple of 4 bytes; written in blocks of rows.
    const size_t row = static_cast<size_t>(width) * 3;
    const size_t stride = (row + 3) & ~size_t{3};
    const int rowsPerBlock = static_cast<int>(std::max<size_t>(1, (1u << 20) / stride));
    std::vector<uint8_t> block(stride * static_cast<size_t>(std::min(rowsPerBlock, height)), 0);
    for (int y = height - 1; ok && y >= 0;) {
      int n = 0;
      for (; n < rowsPerBlock && y >= 0; ++n, --y)
        memcpy(block.data() + n * stride, rgb + static_cast<size_t>(y) * row, row);
      ok = file.Write(block.data(), stride * static_cast<size_t>(n));
    }
    return ok;
  });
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
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  char errorText[JMSG_LENGTH_MAX] = {};
  if (!EncodeJpeg(rgb, width, height, &out, &outSize, errorText)) {
    free(out);
    if (error) *error = std::string("JPEG encoding failed: ") + errorText;
    return 0;
  }
  const int ok = WriteWhole(path, exclusive, error,
                            [&](platform::ReplacingFile& file) { return file.Write(out, outSize); });
  const int saved = errno;
  free(out);
  errno = saved;
  return ok;
}

int WriteBytesFile(const std::string& path, const uint8_t* data, size_t count, bool exclusive, std::string* error) {
  if (!data && count) return 0;
  return WriteWhole(path, exclusive, error, [&](platform::ReplacingFile& file) { return file.Write(data, count); });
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
