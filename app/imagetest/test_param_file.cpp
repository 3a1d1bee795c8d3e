#include "app/imagetest/test_param_file.h"

#include <sys/stat.h>

#include <cmath>
#include <cstddef>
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
uint8_t ByteFromFile(int stored) { return static_cast<uint8_t>(stored & 0xFF); }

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
  auto add = [&](const char* section, std::string key, ParamConv conv, const void* field) {
    const size_t off = static_cast<size_t>(reinterpret_cast<const char*>(field) - base);
    int def = 0;
    switch (conv) {
      case ParamConv::kInteger:
      case ParamConv::kFlag: def = *static_cast<const int32_t*>(field); break;
      case ParamConv::kTenths: def = TenthsToFile(*static_cast<const float*>(field)); break;
      case ParamConv::kHundredths: def = HundredthsToFile(*static_cast<const double*>(field)); break;
      case ParamConv::kReal: def = RealToFile(*static_cast<const double*>(field)); break;
      case ParamConv::kByte: def = *static_cast<const uint8_t*>(field); break;
    }
    keys.push_back({section, std::move(key), conv, def, off});
  };
  using C = ParamConv;

  add(kMtf, "MTF Difference", C::kInteger, &d.MTF_Difference);
  add(kMtf, "WOI height", C::kInteger, &d.WOI_height);
  add(kMtf, "WOI width", C::kInteger, &d.WOI_width);
  for (int n = 0; n < 20; ++n) {
    const std::string b = "B" + std::to_string(n) + ".";
    const MtfBlockParams& m = d.mtf[n];
    add(kMtf, b + "x", C::kInteger, &m.x);
    add(kMtf, b + "y", C::kInteger, &m.y);
    add(kMtf, b + "width", C::kInteger, &m.width);
    add(kMtf, b + "height", C::kInteger, &m.height);
    add(kMtf, b + "limit", C::kTenths, &m.limit);
    add(kMtf, b + "limit2", C::kTenths, &m.limit2);
    add(kMtf, b + "enable", C::kFlag, &m.enable);
  }
  add(kMtf, "Position X", C::kInteger, &d.Position_X);
  add(kMtf, "Position Y", C::kInteger, &d.Position_Y);
  add(kMtf, "Position Width", C::kInteger, &d.Position_Width);
  add(kMtf, "Position Height", C::kInteger, &d.Position_Height);

  add(kBlemish, "WOI Block A width", C::kInteger, &d.BlockA_width);
  add(kBlemish, "WOI Block A height", C::kInteger, &d.BlockA_height);
  add(kBlemish, "Block A Black Blemish Depth", C::kInteger, &d.BlockA_BlemishDepth);
  add(kBlemish, "Block B Black Blemish Depth", C::kInteger, &d.BlockB_BlemishDepth);
  add(kBlemish, "Block A Black Blemish Size", C::kInteger, &d.BlockA_BlemishSize);
  add(kBlemish, "Block B Black Blemish Size", C::kInteger, &d.BlockB_BlemishSize);

  for (int n = 0; n < 5; ++n) {
    const std::string b = "B" + std::to_string(n) + ".";
    add(kShading, b + "x", C::kInteger, &d.shading[n].x);
    add(kShading, b + "y", C::kInteger, &d.shading[n].y);
  }
  add(kShading, "Color Shading Limit", C::kInteger, &d.ColorShadingLimit);
  add(kShading, "Luminance Shading Limit", C::kInteger, &d.LuminanceShadingLimit);
  add(kShading, "Four corner Luminance difference limit", C::kInteger, &d.CornerDifferenceLimit);
  add(kShading, "WOI width", C::kInteger, &d.Shading_WOI_width);
  add(kShading, "WOI height", C::kInteger, &d.Shading_WOI_height);

  add(kAeAwb, "AE Low Limit", C::kInteger, &d.AE_Low_Limit);
  add(kAeAwb, "AE High Limit", C::kInteger, &d.AE_High_Limit);
  add(kAeAwb, "AWB Limit", C::kInteger, &d.AWB_Limit);

  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".x", C::kInteger, &d.color[n].x);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".y", C::kInteger, &d.color[n].y);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".CbStd", C::kByte, &d.CbStd[n]);
  for (int n = 0; n < 6; ++n) add(kColor, "C" + std::to_string(n) + ".CrStd", C::kByte, &d.CrStd[n]);
  add(kColor, "Color.Width", C::kInteger, &d.Color_Width);
  add(kColor, "Color.Height", C::kInteger, &d.Color_Height);
  add(kColor, "Color.Offset", C::kInteger, &d.Color_Offset);

  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + ".x", C::kInteger, &d.gray[n].x);
  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + ".y", C::kInteger, &d.gray[n].y);
  for (int n = 0; n < 6; ++n) add(kGray, "G" + std::to_string(n) + "lux", C::kByte, &d.Glux[n]);
  add(kGray, "GrayScale.Width", C::kInteger, &d.GrayScale_Width);
  add(kGray, "GrayScale.Height", C::kInteger, &d.GrayScale_Height);
  add(kGray, "CGrayScale.Offset", C::kInteger, &d.GrayScale_Offset);

  add(kSnr, "SNR.Limit", C::kInteger, &d.SNR_Limit);

  add(kDead, "DeadA_Size", C::kInteger, &d.DeadA_Size);
  add(kDead, "DeadB_Size", C::kInteger, &d.DeadB_Size);
  add(kDead, "DeadA_Count", C::kInteger, &d.DeadA_Count);
  add(kDead, "DeadB_Count", C::kInteger, &d.DeadB_Count);
  add(kDead, "DeadA_Std", C::kInteger, &d.DeadA_Std);
  add(kDead, "DeadB_Std", C::kInteger, &d.DeadB_Std);
  add(kDead, "WoundA_Size", C::kInteger, &d.WoundA_Size);
  add(kDead, "WoundB_Size", C::kInteger, &d.WoundB_Size);
  add(kDead, "WoundA_Count", C::kInteger, &d.WoundA_Count);
  add(kDead, "WoundB_Count", C::kInteger, &d.WoundB_Count);
  add(kDead, "WoundA_Std", C::kInteger, &d.WoundA_Std);
  add(kDead, "WoundB_Std", C::kInteger, &d.WoundB_Std);

  for (int c = 0; c < 3; ++c) {
    const PogTestParams& p = d.pog[c];
    add(kPog[c], "POG_bTestEn", C::kInteger, &p.POG_bTestEn);
    add(kPog[c], "POG_iSizeA", C::kInteger, &p.POG_iSizeA);
    add(kPog[c], "POG_iSizeB", C::kInteger, &p.POG_iSizeB);
    add(kPog[c], "POG_Thres", C::kHundredths, &p.POG_Thres);
    add(kPog[c], "POG_ThresFilter", C::kHundredths, &p.POG_ThresFilter);
    add(kPog[c], "POG_iNum", C::kInteger, &p.POG_iNum);
    add(kPog[c], "POG_iZoomRate", C::kInteger, &p.POG_iZoomRate);
  }

  add(kPod, "POD_iSizeA", C::kInteger, &d.pod.POD_iSizeA);
  add(kPod, "POD_iSizeB", C::kInteger, &d.pod.POD_iSizeB);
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
    case ParamConv::kInteger: { int32_t v = stored; std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kFlag: { int32_t v = FlagFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kTenths: { float v = TenthsFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kHundredths: { double v = HundredthsFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kReal: { double v = RealFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
    case ParamConv::kByte: { uint8_t v = ByteFromFile(stored); std::memcpy(field, &v, sizeof v); break; }
  }
}

int Take(const CcmTestParams& p, const TestParamKey& k) {
  const char* field = reinterpret_cast<const char*>(&p) + k.offset;
  switch (k.conv) {
    case ParamConv::kInteger:
    case ParamConv::kFlag: { int32_t v; std::memcpy(&v, field, sizeof v); return v; }
    case ParamConv::kTenths: { float v; std::memcpy(&v, field, sizeof v); return TenthsToFile(v); }
    case ParamConv::kHundredths: { double v; std::memcpy(&v, field, sizeof v); return HundredthsToFile(v); }
    case ParamConv::kReal: { double v; std::memcpy(&v, field, sizeof v); return RealToFile(v); }
    case ParamConv::kByte: { uint8_t v; std::memcpy(&v, field, sizeof v); return v; }
  }
  return 0;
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

std::string DefaultTestParamPath() { return GetExeDir() + "vgset.ini"; }

TestParamResult LoadTestParameters(const std::string& path, CcmTestParams& params, LightPanelLevels* panel) {
  const std::string file = path.empty() ? DefaultTestParamPath() : path;
  const bool exists = IsRegularFile(file);
  // vgset.ini may be new (first start): its missing sections give the defaults.
  if (!exists && !path.empty()) return {false, "Test parameter file not found: " + file};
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
  for (const TestParamKey& k : TestParamKeys()) Store(read, k, f.GetInt(k.section, k.key, k.def));
  params = read;
  return {};
}

TestParamResult SaveTestParameters(const std::string& path, const CcmTestParams& params, const std::string& sensorName,
                                   LightPanelLevels* panel) {
  if (sensorName.empty()) return {false, "No sensor: the test parameters were not saved."};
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
    return {false, "Could not write the test parameters into " + file + "; the file was left as it was."};
  return {};
}
