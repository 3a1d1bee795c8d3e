/*
 * Builds, once, a table of every test-parameter key (section, name, conversion, default, field
 * offset, range, readers and gate) and drives loading, saving and range checks from it. Loading
 * reads each key as an int from the named ini file, lists values outside their range and converts
 * every value into a copy of the record that then replaces the caller's. Saving converts each
 * field back to an int and hands all keys to one ini write. The same ranges, readers and gates
 * answer the settings sheet and each test's refusal check.
 */
#include "app/imagetest/test_param_file.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/config/settings_file.h"
#include "platform/ini.h"

namespace {

// A float or double field scaled to an int, held to the int range (NaN gives 0).
int ToIntTowardZero(double t) {
  if (!(t == t)) return 0;
  t = std::trunc(t);
  // Clamped before the cast, since converting a double beyond the int range is undefined: 3e9
  // gives 2147483647 and -3e9 gives INT_MIN.
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(t);
}

}  // namespace

// A stored 25 reads as 2.5f; TenthsToFile turns 2.5f back into 25.
float TenthsFromFile(int stored) { return static_cast<float>(stored) / 10.0f; }

// Truncation goes toward zero: -0.79f becomes about -7.9 and is saved as -7.
int TenthsToFile(float value) {
  volatile float t = value * 10.0f;  // single precision, as the file's values were made
  return ToIntTowardZero(t);
}

double HundredthsFromFile(int stored) { return stored / 100.0; }

int HundredthsToFile(double value) {
  const double t = value * 100.0;
  const double n = std::nearbyint(t);
  // The snap keeps decimal inputs from losing a unit: 0.29 * 100 is 28.999999999999996 in double,
  // which truncation alone would save as 28, but it lies within 1e-9 of 29, so 29 is saved. A
  // value not that close, such as 0.295 (29.4999...), is still truncated to 29.
  if (std::fabs(t - n) <= 1e-9 * std::fmax(1.0, std::fabs(t))) return ToIntTowardZero(n);
  return ToIntTowardZero(t);
}

double RealFromFile(int stored) { return stored; }
// Reals are stored whole: a threshold of 2.7 is saved as 2 and reads back as 2.0.
int RealToFile(double value) { return ToIntTowardZero(value); }
// Any non-zero stored value, such as 5, loads as 1.
int FlagFromFile(int stored) { return stored != 0 ? 1 : 0; }

namespace {

// Each key keeps a pointer to one of these section arrays, and TestParamSections lists them in
// file order.
const char kMtf[] = "_MTF";
const char kBlemish[] = "_Blemish";
const char kShading[] = "_Shading";
const char kAeAwb[] = "_AEAWB";
const char kColor[] = "_Color";
const char kGray[] = "_GrayScale";
const char kSnr[] = "_SNR";
const char kDead[] = "_DEAD";
const char* const kPog[3] = {"SIR_POG", "MIR_POG", "BIR_POG"};
const char kPod[] = "_POD";

// The tests by item, as a key's readers name them.
constexpr int kMtfTest = 1, kColorTest = 2, kGrayTest = 3, kSnrTest = 4, kShadingTest = 5, kAeAwbTest = 6,
              kBlemishTest = 7, kDeadTest = 8, kPogTest = 9, kPodTest = 10;

// Keys are appended in file order, which is also the order of the writes on save. Each default is
// read from a default-constructed record through the same conversion used when saving, so saving
// that record writes exactly these defaults.
std::vector<TestParamKey> BuildKeys() {
  // Offsets are taken on a default record, whose values are then the keys' defaults.
  const CcmTestParams d;
  const char* base = reinterpret_cast<const char*>(&d);
  std::vector<TestParamKey> keys;
  // Adds a key and returns its index (a later key's gate).
  auto add = [&](const char* section, std::string key, ParamConv conv, const void* field, FieldRange range,
                 TestReaders readers, int gate = -1) {
    // The offset is taken from the record's start, so Store, Take and RecordValue can apply it to
    // any CcmTestParams.
    const size_t off = static_cast<size_t>(reinterpret_cast<const char*>(field) - base);
    int def = 0;
    switch (conv) {
      case ParamConv::kInteger:
      case ParamConv::kFlag:
      // Integer, flag and byte fields are all 32-bit ints; only the conversion on load differs.
      case ParamConv::kByte: def = *static_cast<const int32_t*>(field); break;
      case ParamConv::kTenths: def = TenthsToFile(*static_cast<const float*>(field)); break;
      case ParamConv::kHundredths: def = HundredthsToFile(*static_cast<const double*>(field)); break;
      case ParamConv::kReal: def = RealToFile(*static_cast<const double*>(field)); break;
    }
    keys.push_back({section, std::move(key), conv, def, off, range, readers, gate});
    // The index lets a later key name this one as its gate, looked up again through TestParamKeys.
    return static_cast<int>(keys.size()) - 1;
  };
  using C = ParamConv;
  // `none` leaves a field unchecked; `positive` refuses 0 and anything below.
  const FieldRange none, percent = In(0, 100), byte = In(0, 255), positive = In(1, INT_MAX);
  // A window of 0 pixels is a window of one pixel to the box means; the contrast formula
  // takes it as it is (as it does a reduced POG window that comes to 0).
  const FieldRange window = In(0, INT_MAX);
  const TestReaders unread = 0, detection = ReadBy(kChartDetection), mtf = ReadBy(kMtfTest),
                    color = ReadBy(kColorTest), shading = ReadBy(kShadingTest), aeawb = ReadBy(kAeAwbTest),
                    blemish = ReadBy(kBlemishTest), dead = ReadBy(kDeadTest), pog = ReadBy(kPogTest),
                    pod = ReadBy(kPodTest);
  // The SNR test measures the grey-scale patches: their places and size, not their levels.
  const TestReaders grayPatch = ReadBy(kGrayTest, kSnrTest), grayLevel = ReadBy(kGrayTest);

  // Readers 0: these keys are range-checked on load but never stop a test.
  add(kMtf, "MTF Difference", C::kInteger, &d.MTF_Difference, percent, unread);
  add(kMtf, "WOI height", C::kInteger, &d.WOI_height, none, unread);
  add(kMtf, "WOI width", C::kInteger, &d.WOI_width, none, unread);
  for (int n = 0; n < 20; ++n) {
    const std::string b = "B" + std::to_string(n) + ".";
    const MtfBlockParams& m = d.mtf[n];
    // Every block is measured (and shown); only an enabled block's limits judge.
    add(kMtf, b + "x", C::kInteger, &m.x, percent, mtf);
    add(kMtf, b + "y", C::kInteger, &m.y, percent, mtf);
    add(kMtf, b + "width", C::kInteger, &m.width, none, mtf);
    add(kMtf, b + "height", C::kInteger, &m.height, none, mtf);
    const int limit = add(kMtf, b + "limit", C::kTenths, &m.limit, percent, mtf);
    const int limit2 = add(kMtf, b + "limit2", C::kTenths, &m.limit2, percent, mtf);
    const int enable = add(kMtf, b + "enable", C::kFlag, &m.enable, none, mtf);
    // The enable key is added after both limits, so their gates can only be filled in once its
    // index is known; a limit outside its range then refuses the MTF test only while that block is
    // enabled.
    keys[limit].gate = keys[limit2].gate = enable;
  }
  // Only the chart detection reads the search area, so a bad value here stops the detection rather
  // than a test.
  add(kMtf, "Position X", C::kInteger, &d.Position_X, percent, detection);
  add(kMtf, "Position Y", C::kInteger, &d.Position_Y, percent, detection);
  add(kMtf, "Position Width", C::kInteger, &d.Position_Width, In(0, 99), detection);
  add(kMtf, "Position Height", C::kInteger, &d.Position_Height, In(0, 99), detection);

  // Region A is the dead/wound test's too; the depths and sizes are the blemish test's.
  add(kBlemish, "WOI Block A width", C::kInteger, &d.BlockA_width, percent, blemish | dead);
  add(kBlemish, "WOI Block A height", C::kInteger, &d.BlockA_height, percent, blemish | dead);
  add(kBlemish, "Block A Black Blemish Depth", C::kInteger, &d.BlockA_BlemishDepth, In(1, 90), blemish);
  add(kBlemish, "Block B Black Blemish Depth", C::kInteger, &d.BlockB_BlemishDepth, In(1, 90), blemish);
  add(kBlemish, "Block A Black Blemish Size", C::kInteger, &d.BlockA_BlemishSize, In(1, 10), blemish);
  add(kBlemish, "Block B Black Blemish Size", C::kInteger, &d.BlockB_BlemishSize, In(1, 10), blemish);

  for (int n = 0; n < 5; ++n) {
    const std::string b = "B" + std::to_string(n) + ".";
    add(kShading, b + "x", C::kInteger, &d.shading[n].x, percent, shading);
    add(kShading, b + "y", C::kInteger, &d.shading[n].y, percent, shading);
  }
  add(kShading, "Color Shading Limit", C::kInteger, &d.ColorShadingLimit, percent, shading);
  add(kShading, "Luminance Shading Limit", C::kInteger, &d.LuminanceShadingLimit, percent, shading);
  add(kShading, "Four corner Luminance difference limit", C::kInteger, &d.CornerDifferenceLimit, byte, shading);
  add(kShading, "WOI width", C::kInteger, &d.Shading_WOI_width, In(1, 100), shading);
  add(kShading, "WOI height", C::kInteger, &d.Shading_WOI_height, In(1, 100), shading);

  add(kAeAwb, "AE Low Limit", C::kInteger, &d.AE_Low_Limit, byte, aeawb);
  add(kAeAwb, "AE High Limit", C::kInteger, &d.AE_High_Limit, byte, aeawb);
  add(kAeAwb, "AWB Limit", C::kInteger, &d.AWB_Limit, percent, aeawb);

  // Colour keys are grouped by field across all six patches (every x, then every y, then CbStd,
  // then CrStd), and that grouping is their file order.
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".x", C::kInteger, &d.color[n].x, percent, color);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".y", C::kInteger, &d.color[n].y, percent, color);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".CbStd", C::kByte, &d.CbStd[n], byte, color);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".CrStd", C::kByte, &d.CrStd[n], byte, color);
  add(kColor, "Color.Width", C::kInteger, &d.Color_Width, In(4, 100), color);
  add(kColor, "Color.Height", C::kInteger, &d.Color_Height, In(4, 80), color);
  add(kColor, "Color.Offset", C::kInteger, &d.Color_Offset, byte, color);

  for (int n = 0; n < 6; ++n)
    add(kGray, "G" + std::to_string(n) + ".x", C::kInteger, &d.gray[n].x, percent, grayPatch);
  for (int n = 0; n < 6; ++n)
    add(kGray, "G" + std::to_string(n) + ".y", C::kInteger, &d.gray[n].y, percent, grayPatch);
  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + "lux", C::kByte, &d.Glux[n], byte, grayLevel);
  add(kGray, "GrayScale.Width", C::kInteger, &d.GrayScale_Width, In(4, 100), grayPatch);
  add(kGray, "GrayScale.Height", C::kInteger, &d.GrayScale_Height, In(4, 80), grayPatch);
  add(kGray, "CGrayScale.Offset", C::kInteger, &d.GrayScale_Offset, In(1, 255), grayLevel);

  add(kSnr, "SNR.Limit", C::kInteger, &d.SNR_Limit, In(1, 1000), ReadBy(kSnrTest));

  // The size fields are edited and stored; the test counts pixels by the Std thresholds.
  add(kDead, "DeadA_Size", C::kInteger, &d.DeadA_Size, In(1, 20), unread);
  add(kDead, "DeadB_Size", C::kInteger, &d.DeadB_Size, In(1, 20), unread);
  add(kDead, "DeadA_Count", C::kInteger, &d.DeadA_Count, In(1, 1000), dead);
  add(kDead, "DeadB_Count", C::kInteger, &d.DeadB_Count, In(1, 1000), dead);
  add(kDead, "DeadA_Std", C::kInteger, &d.DeadA_Std, In(0, 250), dead);
  add(kDead, "DeadB_Std", C::kInteger, &d.DeadB_Std, In(1, 250), dead);
  add(kDead, "WoundA_Size", C::kInteger, &d.WoundA_Size, In(1, 20), unread);
  add(kDead, "WoundB_Size", C::kInteger, &d.WoundB_Size, In(1, 20), unread);
  add(kDead, "WoundA_Count", C::kInteger, &d.WoundA_Count, In(1, 1000), dead);
  add(kDead, "WoundB_Count", C::kInteger, &d.WoundB_Count, In(1, 1000), dead);
  add(kDead, "WoundA_Std", C::kInteger, &d.WoundA_Std, In(1, 250), dead);
  add(kDead, "WoundB_Std", C::kInteger, &d.WoundB_Std, In(1, 250), dead);

  for (int c = 0; c < 3; ++c) {
    const PogTestParams& p = d.pog[c];
    // A class that is not searched reads nothing but its switch.
    const int on = add(kPog[c], "POG_bTestEn", C::kInteger, &p.POG_bTestEn, none, pog);
    // The gate does not hide a value from the load report: a setting outside its range is still
    // listed, with "while "POG_bTestEn" is on" appended.
    add(kPog[c], "POG_iSizeA", C::kInteger, &p.POG_iSizeA, window, pog, on);
    add(kPog[c], "POG_iSizeB", C::kInteger, &p.POG_iSizeB, positive, pog, on);
    add(kPog[c], "POG_Thres", C::kHundredths, &p.POG_Thres, none, pog, on);
    add(kPog[c], "POG_ThresFilter", C::kHundredths, &p.POG_ThresFilter, none, pog, on);
    add(kPog[c], "POG_iNum", C::kInteger, &p.POG_iNum, none, pog, on);
    add(kPog[c], "POG_iZoomRate", C::kInteger, &p.POG_iZoomRate, positive, pog, on);
  }

  // The POD settings have no gate, so each checked one can refuse the POD test.
  add(kPod, "POD_iSizeA", C::kInteger, &d.pod.POD_iSizeA, window, pod);
  add(kPod, "POD_iSizeB", C::kInteger, &d.pod.POD_iSizeB, positive, pod);
  add(kPod, "POD_Thres", C::kReal, &d.pod.POD_Thres, none, pod);
  add(kPod, "POD_ThresFilter", C::kReal, &d.pod.POD_ThresFilter, none, pod);
  add(kPod, "POD_iNum", C::kInteger, &d.pod.POD_iNum, none, pod);
  add(kPod, "POD_bWhithPixel", C::kInteger, &d.pod.POD_bWhithPixel, none, pod);
  add(kPod, "POD_bWeight_IC", C::kInteger, &d.pod.POD_bWeight_IC, none, pod);
  return keys;
}

// Writes a stored int into the field at the key's offset; memcpy writes sizeof the converted
// value, so `conv` must match the member's real type.
void Store(CcmTestParams& p, const TestParamKey& k, int stored) {
  char* field = reinterpret_cast<char*>(&p) + k.offset;
  switch (k.conv) {
    case ParamConv::kInteger:
    case ParamConv::kByte: { int32_t v = stored; std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kFlag: { int32_t v = FlagFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kTenths: { float v = TenthsFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kHundredths: { double v = HundredthsFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kReal: { double v = RealFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
  }
}

// The inverse of Store, for saving: the field is read as the conversion's type and turned into the
// int written to the file.
int Take(const CcmTestParams& p, const TestParamKey& k) {
  const char* field = reinterpret_cast<const char*>(&p) + k.offset;
  switch (k.conv) {
    case ParamConv::kInteger:
    case ParamConv::kFlag:
    case ParamConv::kByte: { int32_t v; std::memcpy(&v, field, sizeof v); return v; }
    case ParamConv::kTenths: { float v; std::memcpy(&v, field, sizeof v); return TenthsToFile(v); }
    case ParamConv::kHundredths: { double v; std::memcpy(&v, field, sizeof v); return HundredthsToFile(v); }
    case ParamConv::kReal: { double v; std::memcpy(&v, field, sizeof v); return RealToFile(v); }
  }
  return 0;
}

// A stored value in the record's units (a tenths field as the record holds it).
double StoredValue(const TestParamKey& k, int stored) {
  // Load checks this value: a stored 1005 for an MTF limit becomes 100.5, whose whole part 100 is
  // inside 0..100, while 1010 (101) is outside.
  switch (k.conv) {
    case ParamConv::kTenths: return static_cast<double>(TenthsFromFile(stored));
    case ParamConv::kHundredths: return HundredthsFromFile(stored);
    case ParamConv::kReal: return RealFromFile(stored);
    default: return stored;
  }
}

// The record's value of `k`, in the same units.
double RecordValue(const CcmTestParams& p, const TestParamKey& k) {
  // Used for gates and for checking a record already in memory against its ranges.
  const char* field = reinterpret_cast<const char*>(&p) + k.offset;
  switch (k.conv) {
    case ParamConv::kInteger:
    case ParamConv::kFlag:
    case ParamConv::kByte: { int32_t v; std::memcpy(&v, field, sizeof v); return v; }
    case ParamConv::kTenths: { float v; std::memcpy(&v, field, sizeof v); return static_cast<double>(v); }
    case ParamConv::kHundredths:
    case ParamConv::kReal: { double v; std::memcpy(&v, field, sizeof v); return v; }
  }
  return 0;
}

// Outside the range of `k`; a tenths value by its whole part, as the sheet checks it.
bool Outside(const TestParamKey& k, double v) {
  if (!k.range.checked) return false;
  // A tenths value is checked by its whole part, so 100.9 passes a 0..100 range.
  if (k.conv == ParamConv::kTenths) v = std::trunc(v);
  // NaN compares false against both bounds, so the isfinite test is what makes NaN and infinities
  // count as outside.
  return !std::isfinite(v) || v < k.range.lo || v > k.range.hi;
}

std::string Whole(double v) {
  char text[32];
  // %.15g prints whole numbers up to INT_MAX in full and without a decimal point, so 255 gives
  // "255".
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// `v` with at most `places` decimals, no trailing zeros.
std::string Decimal(double v, int places) {
  char text[64];
  // %.*f always writes `places` decimals, so the stripping below stops at the point: 25.0 gives
  // "25", 0.50 gives "0.5".
  std::snprintf(text, sizeof text, "%.*f", places, v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A value of `k` in the record's units, as the sheet shows it, so that it reads against
// the range in the same units.
std::string Shown(const TestParamKey& k, double v) {
  // NaN and infinity go through %g, which prints them as nan or inf.
  if (!std::isfinite(v)) return Whole(v);
  switch (k.conv) {
    case ParamConv::kTenths: return Decimal(v, 1);
    case ParamConv::kHundredths: return Decimal(v, 2);
    default: return Whole(v);
  }
}

std::string RangeLine(const TestParamKey& k, double v) {
  // For example "B3.limit" [_MTF] 101 is outside 0..100, the value in the same units as the range.
  return "\"" + k.key + "\" [" + k.section + "] " + Shown(k, v) + " is outside " + Whole(k.range.lo) + ".." +
         Whole(k.range.hi);
}

// The gate of `k` is open: it has none, or its field is not 0.
bool Read(const CcmTestParams& p, const TestParamKey& k) {
  // The gate key is looked up by index in the finished table and its field read from the record
  // being checked, not from the defaults.
  return k.gate < 0 || RecordValue(p, TestParamKeys()[static_cast<size_t>(k.gate)]) != 0;
}

// What is not run while `k` holds a value outside its range.
std::string NotRun(const TestParamKey& k) {
  // Indexed by item; entry 0 is blank because the chart detection is named separately below.
  static const char* const kTests[11] = {"",        "MTF",     "colour",     "grey-scale", "SNR", "shading",
                                         "AE/AWB",  "blemish", "dead/wound", "POG",        "POD"};
  if (k.readers == 0) return "kept, no test reads it";
  std::string tests;
  int count = 0;
  for (int item = 1; item <= 10; ++item) {
    if (!(k.readers & ReadBy(item))) continue;
    // Blemish and dead/wound readers give "the blemish and dead/wound tests"; a single reader
    // gives, for example, "the MTF test".
    tests += (count++ ? " and " : "the ") + std::string(kTests[item]);
  }
  if (count) tests += count > 1 ? " tests" : " test";
  const bool detection = (k.readers & ReadBy(kChartDetection)) != 0;
  std::string what = "refused, ";
  what += detection ? (count ? "the chart detection and " + tests : "the chart detection") : tests;
  // The bool adds as 0 or 1: detection alone or one test takes "is not run", while detection plus
  // a test, or two tests, take "are not run".
  what += detection + count > 1 ? " are not run" : " is not run";
  // A gated limit ends, for example, with while "B3.enable" is on.
  if (k.gate >= 0) what += " while \"" + TestParamKeys()[static_cast<size_t>(k.gate)].key + "\" is on";
  return what;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // A path that does not exist or names a directory counts as missing.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<TestParamKey>& TestParamKeys() {
  // Built on the first call; C++ initializes a function-local static once, even with concurrent
  // first callers.
  static const std::vector<TestParamKey> keys = BuildKeys();
  return keys;
}

const std::vector<const char*>& TestParamSections() {
  static const std::vector<const char*> sections = {kMtf,   kBlemish, kShading, kAeAwb,  kColor,  kGray,
                                                    kSnr,   kDead,    kPog[0],  kPog[1], kPog[2], kPod};
  return sections;
}

FieldRange TestParamRange(size_t offset) {
  // A linear search where the first key with that offset wins; a field with no key gets an
  // unchecked range.
  for (const TestParamKey& k : TestParamKeys())
    if (k.offset == offset) return k.range;
  return {};
}

std::string TestParamRangeRefusal(int item, const CcmTestParams& p) {
  // Items outside 0..10 have no reader bit, so nothing would match.
  if (item < 0 || item > 10) return {};
  for (const TestParamKey& k : TestParamKeys()) {
    // Skips unchecked keys, keys the item does not read and keys whose gate is off; the first
    // offending key in file order is the one reported.
    if (!k.range.checked || !(k.readers & ReadBy(item)) || !Read(p, k)) continue;
    const double v = RecordValue(p, k);
    if (Outside(k, v))
      return RangeLine(k, v) + (item == kChartDetection ? ": the chart detection is not run" : ": the test is not run");
  }
  return {};
}

std::string DefaultTestParamPath() { return GetExeDir() + "vgset.ini"; }

TestParamResult LoadTestParameters(const std::string& path, CcmTestParams& params, LightPanelLevels* panel) {
  const std::string file = path.empty() ? DefaultTestParamPath() : path;
  // A missing file (vgset.ini at the first start, a chosen file that is not there) gives
  // every key its default.
  const bool missing = !IsRegularFile(file);
  const SettingsFile f(file);
  // The panel's current levels are passed as the defaults for the two level keys; GetInt's result
  // is cut to 16 bits, and the sub level is sent before the main one.
  if (panel && panel->OnLine()) {
    uint16_t main = 0, sub = 0;
    panel->Get(&main, &sub);
    main = static_cast<uint16_t>(f.GetInt(kMtf, "Main LS", main));
    sub = static_cast<uint16_t>(f.GetInt(kMtf, "Sub LS", sub));
    panel->SetSub(sub);
    panel->SetMain(main);
  }
  // Loading starts from the caller's record, so fields that have no key keep their values; nothing
  // in the loop can fail, and the copy always replaces `params`.
  CcmTestParams read = params;
  TestParamResult result;
  result.missing = missing;
  for (const TestParamKey& k : TestParamKeys()) {
    const int stored = f.GetInt(k.section, k.key, k.def);
    if (const double v = StoredValue(k, stored); Outside(k, v))
      result.refused.push_back("Test parameter " + RangeLine(k, v) + ": " + NotRun(k));
    // Stored even when outside its range; the value then stops what reads it, through
    // TestParamRangeRefusal.
    Store(read, k, stored);
  }
  params = read;
  return result;
}

TestParamResult SaveTestParameters(const std::string& path, const CcmTestParams& params, const std::string& sensorName,
                                   LightPanelLevels* panel) {
  // ok is false and the file is not touched.
  if (sensorName.empty()) return {false, "No sensor: the test parameters were not saved.", {}};
  const std::string file = path.empty() ? DefaultTestParamPath() : path;
  // Every key goes into the file's new content, which replaces the old file in one step:
  // a failed write leaves the old file whole, never part old and part new.
  std::vector<platform::IniWrite> writes;
  writes.reserve(TestParamKeys().size() + 2);
  if (panel && panel->OnLine()) {
    uint16_t main = 0, sub = 0;
    panel->Get(&main, &sub);
    // The level keys go first, under the MTF section; the reserve above leaves room for these two.
    writes.push_back({kMtf, "Main LS", std::to_string(main)});
    writes.push_back({kMtf, "Sub LS", std::to_string(sub)});
  }
  // Each field goes back through Take, so a tenths value is written as its x10 integer.
  for (const TestParamKey& k : TestParamKeys()) writes.push_back({k.section, k.key, std::to_string(Take(params, k))});
  if (!platform::WriteIniStrings(file, writes))
    return {false, "Could not write the test parameters into " + file + "; the file was left as it was.", {}};
  return {};
}
