// The arguments most benchmarks take: "--smoke" and "--rounds N".
#pragma once
#include <cstdint>
#include <string>

#include "platform/number.h"

namespace bench {

// Reads "--smoke" into `smoke` and "--rounds N" (N in [minRounds, maxRounds]) into `rounds`,
// in order; the index of the first argument that is neither (argc when every one was read).
inline int ReadRoundsAndSmoke(int argc, char** argv, int64_t minRounds, int64_t maxRounds, int* rounds, bool* smoke) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int64_t v = 0;
    if (a == "--smoke") {
      *smoke = true;
    } else if (a == "--rounds" && i + 1 < argc && platform::ParseInteger(argv[i + 1], minRounds, maxRounds, &v)) {
      *rounds = static_cast<int>(v);
      ++i;
    } else {
      return i;
    }
  }
  return argc;
}

}  // namespace bench
