// What a benchmark prints about the machine it ran on.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include <emmintrin.h>

namespace bench {

// The load averages over 1, 5 and 15 minutes, e.g. "1.34 3.52 4.69" ("?" when unknown).
inline std::string LoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Writes back and drops every cache line of [data, data + bytes) from every level of the
// cache, so that the next access reads main memory.
inline void EvictFromCaches(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  for (size_t i = 0; i < bytes; i += 64) _mm_clflush(p + i);
  if (bytes) _mm_clflush(p + bytes - 1);
  _mm_mfence();
}

}  // namespace bench
