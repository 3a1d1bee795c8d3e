// Test items and the test-information pane's item lists: which entries the pane shows
// for the main window's test selection and the quick-test flag, what an entry stands
// for, and the step to the next selectable entry (the TEST button, key T).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/imagetest/test_params.h"

// The pane's entries, index 0 first.
std::vector<std::string> TestItemEntries(int testSelection, int quickTest);

struct NextItem {
  bool changed = false;
  int index = 0;     // the list entry to select
  uint8_t item = 0;  // the engine's test item (or chart class in quick mode)
};
// The entry after `currentIndex` that may be selected, for the current test item.
NextItem NextTestItem(int testSelection, const CcmTestParams& params, int currentIndex, uint8_t currentItem);

// The test item an entry index sent by the pane stands for (selection 1: index 2 is
// the blemish test, item 7).
uint8_t TestItemFromIndex(int testSelection, int index);
