// The test-parameter file's light levels on the bench's light panel: the levels go to
// and come from libZqlpCon.so, one request per call (the library opens and closes the
// panel each time, so the object keeps nothing and any number of them may exist).
#pragma once
#include <cstdint>

#include "app/imagetest/test_param_file.h"

class ZqlpPanelLevels : public LightPanelLevels {
 public:
  bool OnLine() override;
  void Get(uint16_t* main, uint16_t* sub) override;
  void SetSub(uint16_t level) override;
  void SetMain(uint16_t level) override;
};
