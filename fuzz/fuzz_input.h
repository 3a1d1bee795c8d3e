// Helpers shared by the fuzz targets: taking typed values off the front of the input,
// a scratch folder of the process, and the failure report of a broken property.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

// Reads values from the fuzz input, front to back; past the end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Left() const { return m_size - m_pos; }
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  bool Bool() { return Byte() & 1; }
  // A value in [lo, hi].
  uint32_t Range(uint32_t lo, uint32_t hi) { return lo + (hi > lo ? U32() % (hi - lo + 1) : 0); }
  // Up to n bytes.
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, Left());
    std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
    m_pos += n;
    return out;
  }
  std::vector<uint8_t> Rest() { return Bytes(Left()); }
  // Bytes up to (not including) the next `separator` or the end.
  std::string Until(uint8_t separator) {
    std::string out;
    while (m_pos < m_size && m_data[m_pos] != separator) out.push_back(static_cast<char>(m_data[m_pos++]));
    if (m_pos < m_size) ++m_pos;
    return out;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// A folder of this process for files the targets write (removed at exit).
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                       "/ostrevo_fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    static std::string removeAtExit;
    removeAtExit = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return tmpl;
  }();
  return folder;
}

inline bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && ok;
}

// A broken property: report and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (0)
