// The ISP settings store: the live settings of the software image pipeline, their
// twenty-nine accessors, the stored copy that control codes 816-832 write and
// ApplyIspSettings, which copies it into the live settings by flag bits.
//
// The setters change the live members under m_csIsp; the stream and display threads
// take a consistent copy with SnapshotIsp.
#include <cstring>
#include <mutex>

#include "driver/device/zq_dev_base.h"
#include "driver/isp/color_ops.h"
#include "platform/byte_order.h"

using Lock = std::lock_guard<std::mutex>;

// Rebuilds the display lookup table from contrast and gamma, both kept as percentages, so 100
// passes 1.0 to the builder. It takes m_csIsp itself, and that std::mutex is not recursive, so it
// must never be called while that lock is held.
void ZqDevBase::BuildDisplayLut() {
  Lock lock(m_csIsp);
  ::BuildDisplayLut(m_byDisplayLut, static_cast<float>(m_nContrast) / 100.0f, static_cast<float>(m_nGamma) / 100.0f);
}

// Copies every live setting under a single lock. A frame then sees gamma, gains, matrix and table
// from the same moment, and a setter running in between cannot mix old and new values.
void ZqDevBase::SnapshotIsp(IspSnapshot* out) const {
  Lock lock(m_csIsp);
  out->gamma = m_nGamma;
  out->contrast = m_nContrast;
  out->saturation = m_nSaturation;
  out->sharpness = m_nSharpness;
  out->noiseReduction = m_nNoiseReduction;
  out->deadPixelClean = m_bDeadPixelClean;
  out->hotCpth = m_byHotCpth;
  out->deadCpth = m_byDeadCpth;
  out->raw2RgbAlgorithm = m_byRaw2RgbAlgorithm;
  out->gains[0] = m_fGainR;
  out->gains[1] = m_fGainG;
  out->gains[2] = m_fGainB;
  out->awbOnce = m_bAwbOnce;
  memcpy(out->colorMatrix, m_fColorMatrix, sizeof(m_fColorMatrix));
  out->matrixEnable = m_bMatrixEnable;
  out->mono = m_bMonoMode;
  out->mirror = m_bMirror;
  out->flip = m_bFlip;
  out->cross = m_bCrossOn;
  memcpy(out->displayLut, m_byDisplayLut, sizeof(m_byDisplayLut));
}

// Clears only the one-shot white-balance request and leaves the gains as they are.
void ZqDevBase::ClearAwbRequest() {
  Lock lock(m_csIsp);
  m_bAwbOnce = 0;
}

namespace {
// Stores the value under the lock and always returns ZQ_OK. The lock is released on return, which
// is what lets SetGamma and SetContrast call BuildDisplayLut straight after.
template <typename T>
int Set(std::mutex& m, T* member, T value) {
  Lock lock(m);
  *member = value;
  return ZQ_OK;
}
// A null out is refused before the lock is taken. The member is converted to the caller's type, so
// a uint8_t threshold is returned as an int.
template <typename T, typename Out>
int Get(std::mutex& m, const T* member, Out* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  Lock lock(m);
  *out = static_cast<Out>(*member);
  return ZQ_OK;
}
}  // namespace

int ZqDevBase::GetGamma(int* out) { return Get(m_csIsp, &m_nGamma, out); }
// The value and the table are set in two separate lock sections. A snapshot taken between them can
// pair the new gamma with the old table.
int ZqDevBase::SetGamma(int value) {
  Set(m_csIsp, &m_nGamma, value);
  BuildDisplayLut();
  return ZQ_OK;
}
int ZqDevBase::GetContrast(int* out) { return Get(m_csIsp, &m_nContrast, out); }
int ZqDevBase::SetContrast(int value) {
  Set(m_csIsp, &m_nContrast, value);
  BuildDisplayLut();
  return ZQ_OK;
}
int ZqDevBase::GetSaturation(int* out) { return Get(m_csIsp, &m_nSaturation, out); }
int ZqDevBase::SetSaturation(int value) { return Set(m_csIsp, &m_nSaturation, value); }
int ZqDevBase::SetSharpness(int value) { return Set(m_csIsp, &m_nSharpness, value); }
int ZqDevBase::GetSharpness(int* out) { return Get(m_csIsp, &m_nSharpness, out); }
int ZqDevBase::SetNoiseReduction(int value) { return Set(m_csIsp, &m_nNoiseReduction, value); }
int ZqDevBase::GetNoiseReduction(int* out) { return Get(m_csIsp, &m_nNoiseReduction, out); }
int ZqDevBase::SetDeadPixelsClean(int value) { return Set(m_csIsp, &m_bDeadPixelClean, value); }
int ZqDevBase::GetDeadPixelsClean(int* out) { return Get(m_csIsp, &m_bDeadPixelClean, out); }
// The int is cut to uint8_t, so 300 is stored as 44; SetDeadCpth and SetRaw2RgbAlgorithm do the
// same.
int ZqDevBase::SetHotCpth(int value) { return Set(m_csIsp, &m_byHotCpth, static_cast<uint8_t>(value)); }
int ZqDevBase::GetHotCpth(int* out) { return Get(m_csIsp, &m_byHotCpth, out); }
int ZqDevBase::SetDeadCpth(int value) { return Set(m_csIsp, &m_byDeadCpth, static_cast<uint8_t>(value)); }
int ZqDevBase::GetDeadCpth(int* out) { return Get(m_csIsp, &m_byDeadCpth, out); }
int ZqDevBase::SetRaw2RgbAlgorithm(int value) {
  return Set(m_csIsp, &m_byRaw2RgbAlgorithm, static_cast<uint8_t>(value));
}
// Written out by hand because the result type is char. ReadIspCode widens it back to one byte.
int ZqDevBase::GetRaw2RgbAlgorithm(char* out) {
  if (!out) return ZQ_ERROR_PARAMETER;
  Lock lock(m_csIsp);
  *out = static_cast<char>(m_byRaw2RgbAlgorithm);
  return ZQ_OK;
}
// Each null pointer is skipped on its own and the call always returns ZQ_OK, so a caller can read
// just one gain.
int ZqDevBase::GetDigitalGain(float* r, float* g, float* b) {
  Lock lock(m_csIsp);
  if (r) *r = m_fGainR;
  if (g) *g = m_fGainG;
  if (b) *b = m_fGainB;
  return ZQ_OK;
}
int ZqDevBase::SetDigitalGain(float r, float g, float b) {
  Lock lock(m_csIsp);
  m_fGainR = r;
  m_fGainG = g;
  m_fGainB = b;
  return ZQ_OK;
}
// Sets the one-shot request that the image code later resets to 0 once a frame has used it.
int ZqDevBase::SetAWB(int value) { return Set(m_csIsp, &m_bAwbOnce, value); }
int ZqDevBase::GetAWB(int* out) { return Get(m_csIsp, &m_bAwbOnce, out); }
// Copies sizeof(m_fColorMatrix) bytes, so the caller's array must be at least that long.
int ZqDevBase::SetColorMatrix(const float* matrix) {
  if (!matrix) return ZQ_ERROR_PARAMETER;
  Lock lock(m_csIsp);
  memcpy(m_fColorMatrix, matrix, sizeof(m_fColorMatrix));
  return ZQ_OK;
}
int ZqDevBase::GetColorMatrix(float* matrix) {
  if (!matrix) return ZQ_ERROR_PARAMETER;
  Lock lock(m_csIsp);
  memcpy(matrix, m_fColorMatrix, sizeof(m_fColorMatrix));
  return ZQ_OK;
}
int ZqDevBase::SetMonoMode(int value) { return Set(m_csIsp, &m_bMonoMode, value); }
int ZqDevBase::SetMatrixEnable(int value) { return Set(m_csIsp, &m_bMatrixEnable, value); }
int ZqDevBase::SetMirror(int value) { return Set(m_csIsp, &m_bMirror, value); }
int ZqDevBase::SetFlip(int value) { return Set(m_csIsp, &m_bFlip, value); }
int ZqDevBase::SetCrossOn(int value) { return Set(m_csIsp, &m_bCrossOn, value); }

// Each set bit goes through the public setter, so gamma and contrast also rebuild the table. For
// example, flags 0x3 sets both and builds the table twice. Zero flags returns ZQ_NOT_HANDLED, the
// setters' results are ignored, and m_StoredIsp is read without a lock.
int ZqDevBase::ApplyIspSettings(unsigned flags) {
  const IspValues& s = m_StoredIsp;
  if (!flags) return ZQ_NOT_HANDLED;
  if (flags & 0x1) SetGamma(s.gamma);
  if (flags & 0x2) SetContrast(s.contrast);
  if (flags & 0x4) SetSaturation(s.saturation);
  if (flags & 0x8) SetSharpness(s.sharpness);
  if (flags & 0x10) SetNoiseReduction(s.noiseReduction);
  if (flags & 0x20) SetDeadPixelsClean(s.deadPixelClean);
  if (flags & 0x40) SetRaw2RgbAlgorithm(s.raw2RgbAlgorithm);
  if (flags & 0x80) SetDigitalGain(s.gains[0], s.gains[1], s.gains[2]);
  if (flags & 0x100) SetMatrixEnable(s.matrixEnable);
  if (flags & 0x200) SetColorMatrix(s.colorMatrix);
  if (flags & 0x400) SetHotCpth(s.hotCpth);
  if (flags & 0x800) SetDeadCpth(s.deadCpth);
  if (flags & 0x1000) SetAWB(s.awbOnce);
  if (flags & 0x2000) SetMonoMode(s.mono);
  if (flags & 0x4000) SetMirror(s.mirror);
  if (flags & 0x8000) SetFlip(s.flip);
  if (flags & 0x10000) SetCrossOn(s.cross);
  return ZQ_OK;
}

namespace {
// Reads a little-endian word at the given offset and moves its bits into a float through memcpy.
// The result does not depend on the host's byte order.
float F32(const void* p, size_t off) {
  const uint32_t bits = platform::GetLe32(static_cast<const uint8_t*>(p) + off);
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}
// The inverse of F32: it writes the float's bits as a little-endian word.
void PutF32(void* p, size_t off, float f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  platform::PutLe32(static_cast<uint8_t*>(p) + off, bits);
}
}  // namespace

// Blocks of codes 816-832: the value at +0 (a byte for 822), three floats for 823,
// nine floats for 828.
void ZqDevBase::StoreIspCode(int code, const void* p) {
  IspValues& s = m_StoredIsp;
  // The first four bytes are read for every code, even those that then ignore them, so the block
  // must hold at least four bytes. These codes only fill the stored copy, and nothing reaches the
  // live settings until ApplyIspSettings. Unknown codes change nothing.
  const int v = static_cast<int>(platform::GetLe32(static_cast<const uint8_t*>(p)));
  switch (code) {
    case 816: s.gamma = v; break;
    case 817: s.contrast = v; break;
    case 818: s.saturation = v; break;
    case 819: s.sharpness = v; break;
    case 820: s.noiseReduction = v; break;
    case 821: s.deadPixelClean = v; break;
    // Only the first byte of the block is used here.
    case 822: s.raw2RgbAlgorithm = static_cast<const uint8_t*>(p)[0]; break;
    case 823:
      for (int i = 0; i < 3; ++i) s.gains[i] = F32(p, 4 * i);
      break;
    case 824: s.matrixEnable = v; break;
    case 825: s.hotCpth = static_cast<uint8_t>(v); break;
    case 826: s.deadCpth = static_cast<uint8_t>(v); break;
    case 827: s.awbOnce = v; break;
    case 828:
      for (int i = 0; i < 9; ++i) s.colorMatrix[i] = F32(p, 4 * i);
      break;
    case 829: s.mono = v; break;
    case 830: s.mirror = v; break;
    case 831: s.flip = v; break;
    case 832: s.cross = v; break;
    default: break;
  }
}

// Reads the live settings, not the stored copy. Codes 822, 823 and 828 write their own layout and
// return early. Codes 829 to 832, like any other unknown code, return ZQ_NOT_HANDLED and write
// nothing.
int ZqDevBase::ReadIspCode(int code, void* p) {
  int v = 0;
  int ret = ZQ_OK;
  switch (code) {
    case 816: ret = GetGamma(&v); break;
    case 817: ret = GetContrast(&v); break;
    case 818: ret = GetSaturation(&v); break;
    case 819: ret = GetSharpness(&v); break;
    case 820: ret = GetNoiseReduction(&v); break;
    case 821: ret = GetDeadPixelsClean(&v); break;
    case 822: {
      char c = 0;
      ret = GetRaw2RgbAlgorithm(&c);
      static_cast<uint8_t*>(p)[0] = static_cast<uint8_t>(c);
      return ret;
    }
    case 823: {
      float g[3];
      ret = GetDigitalGain(&g[0], &g[1], &g[2]);
      for (int i = 0; i < 3; ++i) PutF32(p, 4 * i, g[i]);
      return ret;
    }
    case 824: {
      Lock lock(m_csIsp);
      // Read under the lock here because there is no getter for this flag.
      v = m_bMatrixEnable;
      break;
    }
    case 825: ret = GetHotCpth(&v); break;
    case 826: ret = GetDeadCpth(&v); break;
    case 827: ret = GetAWB(&v); break;
    case 828: {
      float m[9];
      ret = GetColorMatrix(m);
      for (int i = 0; i < 9; ++i) PutF32(p, 4 * i, m[i]);
      return ret;
    }
    default: return ZQ_NOT_HANDLED;
  }
  // Writes the result as a little-endian word at +0. A gamma of 120 is written as the bytes 0x78,
  // 0, 0, 0.
  platform::PutLe32(static_cast<uint8_t*>(p), static_cast<uint32_t>(v));
  return ret;
}
