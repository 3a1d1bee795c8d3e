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
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(t);
}

}  // namespace

float TenthsFromFile(int stored) { return static_cast<float>(stored) / 10.0f; }

int TenthsToFile(float value) {
  volatile float t = value * 10.0f;  // single precision, as the file's values were made
  return ToIntTowardZero(t);
}

double HundredthsFromFile(int stored) { return stored / 100.0; }

int HundredthsToFile(double value) {
  const double t = value * 100.0;
  const double n = std::nearbyint(t);
  if (std::fabs(t - n) <= 1e-9 * std::fmax(1.0, std::fabs(t))) return ToIntTowardZero(n);
  return ToIntTowardZero(t);
}

double RealFromFile(int stored) { return stored; }
int RealToFile(double value) { return ToIntTowardZero(value); }
int FlagFromFile(int stored) { return stored != 0 ? 1 : 0; }

namespace {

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

std::vector<TestParamKey> BuildKeys() {
  // Offsets are taken on a default record, whose values are then the keys' defaults.
  const CcmTestParams d;
  const char* base = reinterpret_cast<const char*>(&d);
  std::vector<TestParamKey> keys;
  auto add = [&](const char* section, std::string key, ParamConv conv, const void* field, FieldRange range = {}) {
    const size_t off = static_cast<size_t>(reinterpret_cast<const char*>(field) - base);
    int def = 0;
    switch (conv) {
      case ParamConv::kInteger:
      case ParamConv::kFlag:
      case ParamConv::kByte: def = *static_cast<const int32_t*>(field); break;
      case ParamConv::kTenths: def = TenthsToFile(*static_cast<const float*>(field)); break;
      case ParamConv::kHundredths: def = HundredthsToFile(*static_cast<const double*>(field)); break;
      case ParamConv::kReal: def = RealToFile(*static_cast<const double*>(field)); break;
    }
    keys.push_back({section, std::move(key), conv, def, off, range});
  };
  using C = ParamConv;
  const FieldRange percent = In(0, 100), byte = In(0, 255), positive = In(1, INT_MAX);

  add(kMtf, "MTF Difference", C::kInteger, &d.MTF_Difference, percent);
  add(kMtf, "WOI height", C::kInteger, &d.WOI_height);
  add(kMtf, "WOI width", C::kInteger, &d.WOI_width);
  for (int n = 0; n < 20; ++n) {
    const std::string b = "B" + std::to_string(n) + ".";
    const MtfBlockParams& m = d.mtf[n];
    add(kMtf, b + "x", C::kInteger, &m.x, percent);
    add(kMtf, b + "y", C::kInteger, &m.y, percent);
    add(kMtf, b + "width", C::kInteger, &m.width);
    add(kMtf, b + "height", C::kInteger, &m.height);
    add(kMtf, b + "limit", C::kTenths, &m.limit, percent);
    add(kMtf, b + "limit2", C::kTenths, &m.limit2, percent);
    add(kMtf, b + "enable", C::kFlag, &m.enable);
  }
  add(kMtf, "Position X", C::kInteger, &d.Position_X, percent);
  add(kMtf, "Position Y", C::kInteger, &d.Position_Y, percent);
  add(kMtf, "Position Width", C::kInteger, &d.Position_Width, In(0, 99));
  add(kMtf, "Position Height", C::kInteger, &d.Position_Height, In(0, 99));

  add(kBlemish, "WOI Block A width", C::kInteger, &d.BlockA_width, percent);
  add(kBlemish, "WOI Block A height", C::kInteger, &d.BlockA_height, percent);
  add(kBlemish, "Block A Black Blemish Depth", C::kInteger, &d.BlockA_BlemishDepth, In(1, 90));
  add(kBlemish, "Block B Black Blemish Depth", C::kInteger, &d.BlockB_BlemishDepth, In(1, 90));
  add(kBlemish, "Block A Black Blemish Size", C::kInteger, &d.BlockA_BlemishSize, In(1, 10));
  add(kBlemish, "Block B Black Blemish Size", C::kInteger, &d.BlockB_BlemishSize, In(1, 10));

  for (int n = 0; n < 5; ++n) {
    const std::string b = "B" + std::to_string(n) + ".";
    add(kShading, b + "x", C::kInteger, &d.shading[n].x, percent);
    add(kShading, b + "y", C::kInteger, &d.shading[n].y, percent);
  }
  add(kShading, "Color Shading Limit", C::kInteger, &d.ColorShadingLimit, percent);
  add(kShading, "Luminance Shading Limit", C::kInteger, &d.LuminanceShadingLimit, percent);
  add(kShading, "Four corner Luminance difference limit", C::kInteger, &d.CornerDifferenceLimit, byte);
  add(kShading, "WOI width", C::kInteger, &d.Shading_WOI_width, In(1, 100));
  add(kShading, "WOI height", C::kInteger, &d.Shading_WOI_height, In(1, 100));

  add(kAeAwb, "AE Low Limit", C::kInteger, &d.AE_Low_Limit, byte);
  add(kAeAwb, "AE High Limit", C::kInteger, &d.AE_High_Limit, byte);
  add(kAeAwb, "AWB Limit", C::kInteger, &d.AWB_Limit, percent);

  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".x", C::kInteger, &d.color[n].x, percent);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".y", C::kInteger, &d.color[n].y, percent);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".CbStd", C::kByte, &d.CbStd[n], byte);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".CrStd", C::kByte, &d.CrStd[n], byte);
  add(kColor, "Color.Width", C::kInteger, &d.Color_Width, In(4, 100));
  add(kColor, "Color.Height", C::kInteger, &d.Color_Height, In(4, 80));
  add(kColor, "Color.Offset", C::kInteger, &d.Color_Offset, byte);

  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + ".x", C::kInteger, &d.gray[n].x, percent);
  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + ".y", C::kInteger, &d.gray[n].y, percent);
  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + "lux", C::kByte, &d.Glux[n], byte);
  add(kGray, "GrayScale.Width", C::kInteger, &d.GrayScale_Width, In(4, 100));
  add(kGray, "GrayScale.Height", C::kInteger, &d.GrayScale_Height, In(4, 80));
  add(kGray, "CGrayScale.Offset", C::kInteger, &d.GrayScale_Offset, In(1, 255));

  add(kSnr, "SNR.Limit", C::kInteger, &d.SNR_Limit, In(1, 1000));

  add(kDead, "DeadA_Size", C::kInteger, &d.DeadA_Size, In(1, 20));
  add(kDead, "DeadB_Size", C::kInteger, &d.DeadB_Size, In(1, 20));
  add(kDead, "DeadA_Count", C::kInteger, &d.DeadA_Count, In(1, 1000));
  add(kDead, "DeadB_Count", C::kInteger, &d.DeadB_Count, In(1, 1000));
  add(kDead, "DeadA_Std", C::kInteger, &d.DeadA_Std, In(0, 250));
  add(kDead, "DeadB_Std", C::kInteger, &d.DeadB_Std, In(1, 250));
  add(kDead, "WoundA_Size", C::kInteger, &d.WoundA_Size, In(1, 20));
  add(kDead, "WoundB_Size", C::kInteger, &d.WoundB_Size, In(1, 20));
  add(kDead, "WoundA_Count", C::kInteger, &d.WoundA_Count, In(1, 1000));
  add(kDead, "WoundB_Count", C::kInteger, &d.WoundB_Count, In(1, 1000));
  add(kDead, "WoundA_Std", C::kInteger, &d.WoundA_Std, In(1, 250));
  add(kDead, "WoundB_Std", C::kInteger, &d.WoundB_Std, In(1, 250));

  for (int c = 0; c < 3; ++c) {
    const PogTestParams& p = d.pog[c];
    add(kPog[c], "POG_bTestEn", C::kInteger, &p.POG_bTestEn);
    add(kPog[c], "POG_iSizeA", C::kInteger, &p.POG_iSizeA, positive);
    add(kPog[c], "POG_iSizeB", C::kInteger, &p.POG_iSizeB, positive);
    add(kPog[c], "POG_Thres", C::kHundredths, &p.POG_Thres);
    add(kPog[c], "POG_ThresFilter", C::kHundredths, &p.POG_ThresFilter);
    add(kPog[c], "POG_iNum", C::kInteger, &p.POG_iNum);
    add(kPog[c], "POG_iZoomRate", C::kInteger, &p.POG_iZoomRate, positive);
  }

  add(kPod, "POD_iSizeA", C::kInteger, &d.pod.POD_iSizeA, positive);
  add(kPod, "POD_iSizeB", C::kInteger, &d.pod.POD_iSizeB, positive);
  add(kPod, "POD_Thres", C::kReal, &d.pod.POD_Thres);
  add(kPod, "POD_ThresFilter", C::kReal, &d.pod.POD_ThresFilter);
  add(kPod, "POD_iNum", C::kInteger, &d.pod.POD_iNum);
  add(kPod, "POD_bWhithPixel", C::kInteger, &d.pod.POD_bWhithPixel);
  add(kPod, "POD_bWeight_IC", C::kInteger, &d.pod.POD_bWeight_IC);
  return keys;
}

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

// A stored value in the record's units, as the range checks it.
double StoredValue(const TestParamKey& k, int stored) {
  switch (k.conv) {
    case ParamConv::kTenths: return std::trunc(static_cast<double>(TenthsFromFile(stored)));
    case ParamConv::kHundredths: return HundredthsFromFile(stored);
    case ParamConv::kReal: return RealFromFile(stored);
    default: return stored;
  }
}

// The record's value of `k`, in the same units.
double RecordValue(const CcmTestParams& p, const TestParamKey& k) {
  const char* field = reinterpret_cast<const char*>(&p) + k.offset;
  switch (k.conv) {
    case ParamConv::kInteger:
    case ParamConv::kFlag:
    case ParamConv::kByte: { int32_t v; std::memcpy(&v, field, sizeof v); return v; }
    case ParamConv::kTenths: { float v; std::memcpy(&v, field, sizeof v); return std::trunc(static_cast<double>(v)); }
    case ParamConv::kHundredths:
    case ParamConv::kReal: { double v; std::memcpy(&v, field, sizeof v); return v; }
  }
  return 0;
}

bool Outside(const TestParamKey& k, double v) {
  return k.range.checked && (!std::isfinite(v) || v < k.range.lo || v > k.range.hi);
}

std::string Whole(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

std::string RangeLine(const TestParamKey& k, const std::string& value) {
  return "\"" + k.key + "\" [" + k.section + "] " + value + " is outside " + Whole(k.range.lo) + ".." +
         Whole(k.range.hi);
}

// The sections whose keys test `item` uses.
bool ItemUses(int item, const char* section) {
  switch (item) {
    case 1: return section == kMtf;
    case 2: return section == kColor;
    case 3: return section == kGray;
    case 4: return section == kSnr;
    case 5: return section == kShading;
    case 6: return section == kAeAwb;
    case 7: return section == kBlemish;
    case 8: return section == kDead || section == kBlemish;
    case 9: return section == kPog[0] || section == kPog[1] || section == kPog[2];
    case 10: return section == kPod;
    default: return false;
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<TestParamKey>& TestParamKeys() {
  static const std::vector<TestParamKey> keys = BuildKeys();
  return keys;
}

const std::vector<const char*>& TestParamSections() {
  static const std::vector<const char*> sections = {kMtf,   kBlemish, kShading, kAeAwb,  kColor,  kGray,
                                                    kSnr,   kDead,    kPog[0],  kPog[1], kPog[2], kPod};
  return sections;
}

FieldRange TestParamRange(size_t offset) {
  for (const TestParamKey& k : TestParamKeys())
    if (k.offset == offset) return k.range;
  return {};
}

std::string TestParamRangeRefusal(int item, const CcmTestParams& p) {
  for (const TestParamKey& k : TestParamKeys()) {
    if (!k.range.checked || !ItemUses(item, k.section)) continue;
    const double v = RecordValue(p, k);
    if (Outside(k, v)) return RangeLine(k, Whole(v)) + ": the test is not run";
  }
  return {};
}

std::string DefaultTestParamPath() { return GetExeDir() + "vgset.ini"; }

TestParamResult LoadTestParameters(const std::string& path, CcmTestParams& params, LightPanelLevels* panel) {
  const std::string file = path.empty() ? DefaultTestParamPath() : path;
  const bool exists = IsRegularFile(file);
  // vgset.ini may be new (first start): its missing sections give the defaults.
  if (!exists && !path.empty()) return {false, "Test parameter file not found: " + file, {}};
  const SettingsFile f(file);
  if (panel && panel->OnLine()) {
    uint16_t main = 0, sub = 0;
    panel->Get(&main, &sub);
    main = static_cast<uint16_t>(f.GetInt(kMtf, "Main LS", main));
    sub = static_cast<uint16_t>(f.GetInt(kMtf, "Sub LS", sub));
    panel->SetSub(sub);
    panel->SetMain(main);
  }
  CcmTestParams read = params;
  TestParamResult result;
  for (const TestParamKey& k : TestParamKeys()) {
    const int stored = f.GetInt(k.section, k.key, k.def);
    if (Outside(k, StoredValue(k, stored)))
      result.refused.push_back("Test parameter " + RangeLine(k, std::to_string(stored)) +
                               ": refused, its test is not run");
    Store(read, k, stored);
  }
  params = read;
  return result;
}

TestParamResult SaveTestParameters(const std::string& path, const CcmTestParams& params, const std::string& sensorName,
                                   LightPanelLevels* panel) {
  if (sensorName.empty()) return {false, "No sensor: the test parameters were not saved.", {}};
  const std::string file = path.empty() ? DefaultTestParamPath() : path;
  // Every key goes into the file's new content, which replaces the old file in one step:
  // a failed write leaves the old file whole, never part old and part new.
  std::vector<platform::IniWrite> writes;
  writes.reserve(TestParamKeys().size() + 2);
  if (panel && panel->OnLine()) {
    uint16_t main = 0, sub = 0;
    panel->Get(&main, &sub);
    writes.push_back({kMtf, "Main LS", std::to_string(main)});
    writes.push_back({kMtf, "Sub LS", std::to_string(sub)});
  }
  for (const TestParamKey& k : TestParamKeys()) writes.push_back({k.section, k.key, std::to_string(Take(params, k))});
  if (!platform::WriteIniStrings(file, writes))
    return {false, "Could not write the test parameters into " + file + "; the file was left as it was.", {}};
  return {};
}
