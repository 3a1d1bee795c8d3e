// The test-parameter file: the record's ini sections, read and written key by key in
// the file's order with each key's conversion. The same sections live in vgset.ini and
// in the files the operator loads and saves; the file is always named by the caller
// (never the process-wide current settings file, which other threads switch).
//
// UI thread; the light panel's two levels go with the file only while a panel answers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/imagetest/test_params.h"

// The light-source controller as the test-parameter file uses it. The default is a
// controller that never answers, so the level keys are skipped.
class LightPanelLevels {
 public:
  virtual ~LightPanelLevels() = default;
  virtual bool OnLine() { return false; }
  virtual void Get(uint16_t* main, uint16_t* sub) { *main = 0, *sub = 0; }
  virtual void SetSub(uint16_t) {}
  virtual void SetMain(uint16_t) {}
};

// Conversions between a stored number and a record field. A byte (kByte) is an int field
// whose range is 0..255: a stored value outside it is kept whole, not cut to its low byte,
// so that it is refused like any other value outside its range.
enum class ParamConv : uint8_t { kInteger, kFlag, kTenths, kHundredths, kReal, kByte };
float TenthsFromFile(int stored);
int TenthsToFile(float value);          // x10 in single precision, toward zero
double HundredthsFromFile(int stored);
int HundredthsToFile(double value);     // x100; an integer within 1e-9 relative is taken whole
double RealFromFile(int stored);
int RealToFile(double value);           // toward zero
int FlagFromFile(int stored);

// An inclusive range of a field, in the record's units (a tenths field's whole part is
// checked); `checked` false for a field without limits. One table for the settings sheet
// and the files: the sheet refuses a value outside it, a file's value outside it is
// refused and exactly what reads the key is not run.
struct FieldRange {
  bool checked = false;
  double lo = 0, hi = 0;
};
constexpr FieldRange In(double lo, double hi) { return FieldRange{true, lo, hi}; }

// What reads a key: the tests by item (1 MTF, 2 colour, 3 grey scale, 4 SNR, 5 shading,
// 6 AE/AWB, 7 blemish, 8 dead/wound, 9 POG, 10 POD) and the chart detection, which places
// the search area and picks the test (or the chart class) from the frame.
constexpr int kChartDetection = 0;
using TestReaders = uint16_t;  // bit n: item n reads the key; bit 0: the chart detection
constexpr TestReaders ReadBy(int item) { return static_cast<TestReaders>(1u << item); }
template <class... Items>
constexpr TestReaders ReadBy(int item, Items... more) {
  return static_cast<TestReaders>(ReadBy(item) | ReadBy(more...));
}

// One key of the file: its section and name, conversion, default as stored, where its
// field lies in the record, the field's range and what reads it. A key with a gate is read
// only while the gate's field is not 0 (a block's limits while the block is enabled, a POG
// class's settings while the class is searched).
struct TestParamKey {
  const char* section;
  std::string key;
  ParamConv conv;
  int def;
  size_t offset;  // byte offset of the field in CcmTestParams
  FieldRange range;
  TestReaders readers;  // 0: stored and edited, read by no test
  int gate;             // index of the gate key in TestParamKeys(), or -1
};
// Every key in file order: 12 sections, 260 keys (the level keys are not in it).
const std::vector<TestParamKey>& TestParamKeys();
// The sections in file order.
const std::vector<const char*>& TestParamSections();

// The range of the record field at byte `offset` (none for a field without a key).
FieldRange TestParamRange(size_t offset);
// The range of `field`, a field of `record` (the sheet names its fields so).
template <class T>
FieldRange TestParamRangeOf(const CcmTestParams& record, const T* field) {
  return TestParamRange(static_cast<size_t>(reinterpret_cast<const char*>(field) -
                                            reinterpret_cast<const char*>(&record)));
}

// The first key that the test `item` (or kChartDetection) reads whose value is outside its
// range, as a line naming the key; empty when all are in range. Nothing is allocated when
// all are.
std::string TestParamRangeRefusal(int item, const CcmTestParams& params);

// The path the empty path stands for: vgset.ini in the program folder.
std::string DefaultTestParamPath();

struct TestParamResult {
  bool ok = true;
  std::string message;  // what went wrong, for the operator; empty when ok
  // Loading: one line for each value outside its key's range, naming the key and what
  // is not run for it. The value is kept in the record, where it stops what reads it.
  std::vector<std::string> refused;
  // Loading: the file was not there, so every test parameter took its default.
  bool missing = false;
};

// Reads every key into `params` (missing keys take their defaults; a missing file gives
// every key its default and sets `missing`). Values outside their range are refused (see
// TestParamResult::refused). With a panel on line its levels are read and sent to it.
TestParamResult LoadTestParameters(const std::string& path, CcmTestParams& params, LightPanelLevels* panel = nullptr);
// Writes every key of the record (and the panel's levels when it answers), keeping the
// rest of the file. An empty sensor name writes nothing and says so; a failed write
// ends the save and says which key could not be stored.
TestParamResult SaveTestParameters(const std::string& path, const CcmTestParams& params, const std::string& sensorName,
                                   LightPanelLevels* panel = nullptr);
