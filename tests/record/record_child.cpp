// A recording in a process of its own, for the tests that cut one short. It records noisy
// 320 x 240 frames at 5 frames a second (a key frame at least every 10) into the folder it is given,
// as fast as the encoder takes them, and reports on standard output:
//   "file <path>" once the recording is open;
//   "frame <handed over> <samples in complete fragments>" after each frame.
// Modes:
//   kill <folder>                 records until it is killed;
//   full <folder> <bytes>         files may grow to <bytes> only (a disk that fills up): it
//                                 records until a write fails and 20 frames more, closes,
//                                 and reports "closed <result> <kept us> <recorded us>
//                                 <samples kept>".
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/record/mp4_recorder.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "full") {
    if (argc < 4) return 2;
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::strtoull(argv[3], nullptr, 10);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  } else if (mode != "kill") {
    return 2;
  }
  const int w = 320, h = 240;
  CMp4Recorder rec;
  rec.m_nWidth = w;
  rec.m_nHeight = h;
  rec.m_nFps = 5;
  rec.m_nCrf = 23;
  rec.m_Folder = argv[2];
  if (!rec.OpenRecording()) {
    fprintf(stderr, "%s\n", rec.LastError().c_str());
    return 4;
  }
  printf("file %s\n", rec.FileName().c_str());
  fflush(stdout);
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
  uint32_t state = 12345;
  int afterError = -1;
  for (int i = 0; afterError != 0; ++i) {
    for (uint8_t& b : frame) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      b = static_cast<uint8_t>(state);
    }
    if (!rec.WaitForFreeSlot(60000)) return 5;
    rec.EncodeFrame(frame.data(), w, h);
    rec.WaitForEncoded(i + 1, 60000);
    const RecorderStats s = rec.Stats();
    printf("frame %lld %lld\n", static_cast<long long>(s.offered), static_cast<long long>(s.keptSamples));
    fflush(stdout);
    if (mode == "full") {
      if (afterError < 0 && s.writeErrors > 0) afterError = 20;
      if (afterError > 0) --afterError;
      if (i > 100000) return 6;  // the limit was never reached
    }
  }
  const int closed = rec.CloseRecording();
  const RecorderStats s = rec.Stats();
  printf("closed %d %lld %lld %lld\n", closed, static_cast<long long>(s.keptUs), static_cast<long long>(s.recordedUs),
         static_cast<long long>(s.keptSamples));
  fprintf(stderr, "%s\n", rec.LastError().c_str());
  return 0;
}
