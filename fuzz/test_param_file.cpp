// Test-parameter files: any file content. Loading never fails on content; every value
// outside its key's range is refused by a line naming the key and stops its test; what is
// in range is kept in range; the record the tests read is checked against frames of any
// size without fault.
#include <string>

#include "app/imagetest/test_param_check.h"
#include "app/imagetest/test_param_file.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int width = static_cast<int>(in.U32());
  const int height = static_cast<int>(in.U32());
  const std::vector<uint8_t> text = in.Rest();
  const std::string path = fuzz::ScratchFolder() + "/params.ini";
  if (!fuzz::WriteFile(path, text.data(), text.size())) return 0;

  CcmTestParams p;
  const TestParamResult r = LoadTestParameters(path, p);
  FUZZ_CHECK(r.ok);
  for (const std::string& line : r.refused) FUZZ_CHECK(line.find("\" [") != std::string::npos);
  // A record that loads without refusals runs every test; one with refusals stops at
  // least one of them.
  bool anyStopped = false;
  for (int item = 1; item <= 10; ++item) anyStopped = anyStopped || !TestParamRangeRefusal(item, p).empty();
  FUZZ_CHECK(anyStopped == !r.refused.empty());

  // Loading the same file again gives the same record.
  CcmTestParams again;
  FUZZ_CHECK(LoadTestParameters(path, again).refused.size() == r.refused.size());
  FUZZ_CHECK(again == p);

  (void)CheckTestParams(p, width, height);
  return 0;
}
