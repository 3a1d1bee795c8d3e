// What a benchmark prints about the machine it ran on.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The load averages over 1, 5 and 15 minutes, e.g. "1.34 3.52 4.69" ("?" when unknown).
inline std::string LoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace bench
