// A test station for the two-channel open/short tests: opens simulated board 1 through
// the device SDK, prints "ready", waits for a line on its input, runs ZqTestOS once
// with the name and polarity of its arguments and prints
// "result <r> pin0 <results[0]>", then closes the board.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZqFunc.h"
#include "zqccm2.h"

int main(int argc, char** argv) {
  if (argc != 3 || !*argv[1] || (strcmp(argv[2], "0") && strcmp(argv[2], "1"))) {
    std::fprintf(stderr, "usage: zqfunc_os_peer <name> <polarity 0|1>\n");
    return 2;
  }
  char* names[8] = {};
  int count = 0, dev = 0;
  if (EnumerateDevice(names, 8, &count) != 1 || count < 1) {
    std::fprintf(stderr, "no board\n");
    return 1;
  }
  const std::string board = names[0];
  FreeEnumeratedDevice(names, count);
  if (OpenDevice(board.c_str(), &dev, 0) != 1) {
    std::fprintf(stderr, "cannot open %s\n", board.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof(line), stdin)) return 1;
  double open[45], shortLimits[45], results[45];
  uint8_t flags[45] = {};
  for (int i = 0; i < 45; ++i) {
    open[i] = 1.0;
    shortLimits[i] = 0.2;
    results[i] = -1.0;
  }
  const int r = ZqTestOS(1, open, shortLimits, 0xFFFFFFFFu, 0x1FFF, std::atoi(argv[2]), argv[1], results, flags, dev);
  std::printf("result %d pin0 %.6f\n", r, results[0]);
  std::fflush(stdout);
  CloseDevice(dev);
  return 0;
}
