// Options: the conversions between the settings and the option dialog, the session's
// OPTION button and its WM_USER + 0x34 handling over a recording SDK, and the dialog's
// enabling rules and its report on every way of closing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "app/config/settings_file.h"
#include "app/dialogs/option_dialog.h"
#include "app/session/option_apply.h"
#include "tests/main/dialog_test_support.h"
#include "tests/session/board_fixture.h"

namespace {

TEST(OptionConversions, AddressLimitsAndPlayModes) {
  const struct {
    const char* text;
    int address;
  } addresses[] = {{"7a", 0x7A}, {"1ff", 254}, {"fe", 254}, {"0c", 0x0C}, {"zz", 0}, {"", 0}, {"-1", 254}};
  // Hex text is parsed. Values above 254, such as "1ff" and "-1", give 254; text that does not
  // parse, including the empty string, gives 0.
  for (const auto& c : addresses) EXPECT_EQ(ParseAfAddress(c.text), c.address) << c.text;

  const struct {
    const char* text;
    int code;
  } limits[] = {{"0.50", 170}, {"3", 512}, {"0", 6}, {"abc", 6}, {"1.5", 512}, {"0.02", 6}, {"nan", 6}, {"-4", 6}, {"0.088", 30}};
  // Over the cases: "1.5" and "3" give 512; "0", "0.02", "nan", "-4" and non-numbers give 6;
  // "0.50" gives 170; "0.088" gives 30.
  for (const auto& c : limits) EXPECT_EQ(OpenShortCode(c.text), c.code) << c.text;
  EXPECT_EQ(OpenShortText(170), "0.50");
  // The text has two decimals, so 30 shows as "0.09" and does not read back as 30.
  EXPECT_EQ(OpenShortText(30), "0.09");
  EXPECT_EQ(OpenShortText(512), "1.50");

  // For indices 0 to 3, the index-to-mode-to-index round trip returns the index. Index 2 is mode
  // 6, index -1 gives mode 0, and mode 3, which is not in the list, gives index 0.
  for (int index = 0; index < 4; ++index) EXPECT_EQ(PlayModeListIndex(PlayModeFromListIndex(index)), index);
  EXPECT_EQ(PlayModeFromListIndex(2), 6);
  EXPECT_EQ(PlayModeFromListIndex(-1), 0);
  EXPECT_EQ(PlayModeListIndex(3), 0);
}

TEST(OptionConversions, PinChecksPackIntoTheTwoMasks) {
  const struct {
    int pin;  // 0-based, the dialog's order
    int low, high;
  } cases[] = {{0, 1, 0}, {31, static_cast<int>(0x80000000u), 0}, {32, 0, 1}, {44, 0, 0x1000}};
  for (const auto& c : cases) {
    int checks[kOptionPinCount] = {};
    checks[c.pin] = 1;
    // Both outputs start at -1, so the test sees that they are overwritten.
    int low = -1, high = -1;
    PackPinChecks(checks, &low, &high);
    EXPECT_EQ(low, c.low) << c.pin;
    EXPECT_EQ(high, c.high) << c.pin;
    int back[kOptionPinCount];
    UnpackPinChecks(low, high, back);
    // The unpack of the packed masks must give back the whole array, not only the checked pin.
    EXPECT_EQ(std::vector<int>(back, back + kOptionPinCount), std::vector<int>(checks, checks + kOptionPinCount));
  }
  // Bits of the high mask above the 13 pins are not pins: they do not come back.
  int checks[kOptionPinCount];
  UnpackPinChecks(0, -1, checks);
  int low = 0, high = 0;
  PackPinChecks(checks, &low, &high);
  // Only pins 32 to 44 come back from an all-ones high mask, so repacking keeps the low 13 bits,
  // 0x1FFF.
  EXPECT_EQ(high, 0x1FFF);
}

TEST(OptionConversions, TakingValuesKeepsUntouchedLimitsCutsNamesAndRefusesBadRails) {
  MainSettings s;
  s.zqos.ZQOS_Open_Standard = 171;  // shows as 0.50, which would read back as 170
  s.zqos.ZQOS_Short_Standard = 31;
  KitPins pins;
  // The values taken as opened are also passed as the reference, so TakeOptionValues can tell
  // which texts the user changed.
  const OptionValues opened = OptionValuesFromSettings(s, 7, pins);
  EXPECT_EQ(opened.openStdText, "0.50");
  EXPECT_EQ(opened.playModeIndex, 3);
  OptionValues v = opened;
  // "0.5" differs from the opened text, so it is parsed into 170.
  v.shortStdText = "0.5";
  v.railMv[kRailAvdd] = 2500;
  v.railMv[kRailDvdd] = 9000;
  // DVDD 9000 and VPP -1 are refused. They keep 1200 and 0 and are reported in rail order.
  v.railMv[kRailVpp] = -1;
  // Each name field is 64 bytes, and the 100-character name is cut to 63 characters plus the
  // terminating zero.
  SetCameraName(v.cameraNames, std::string(100, 'V'));
  std::memset(v.cameraNames + 64, 'S', 64);  // no terminating zero in the field
  std::vector<int> refused;
  TakeOptionValues(v, opened, s, &refused);
  EXPECT_EQ(s.zqos.ZQOS_Open_Standard, 171) << "an untouched text keeps its code";
  EXPECT_EQ(s.zqos.ZQOS_Short_Standard, 170);
  EXPECT_EQ(s.dps.AVDD_mv, 2500);
  EXPECT_EQ(s.dps.DVDD_mv, 1200);
  EXPECT_EQ(s.dps.VPP_mv, 0);
  EXPECT_EQ(refused, (std::vector<int>{kRailDvdd, kRailVpp}));
  EXPECT_EQ(std::string(s.normal.Multi_Cam1_Vendor), std::string(63, 'V'));
  // The S field has no zero in it, yet only 63 characters are taken from it.
  EXPECT_EQ(std::string(s.normal.Multi_Cam1_Camera), std::string(63, 'S'));
}

// The session's windows: a login that answers as told and an option dialog that hands
// back the values it was opened with, changed by the test.
class OptionWindows : public SessionWindows {
 public:
  // login is what RunLogin answers; open and opens track the one dialog and how often it was
  // opened.
  int login = 1;
  bool open = false;
  int opens = 0;
  OptionValues values, opened;
  OptionSensorInfo sensor;
  int BoardCount() const override { return 1; }
  int BoardSelection() const override { return 0; }
  int RunLogin() override { return login; }
  bool HasOptionDialog() const override { return open; }
  bool OpenOptionDialog(const OptionValues& v, const OptionSensorInfo& info) override {
    open = true;
    ++opens;
    // values and opened both start as the values given, so a test changes values and
    // TakeOptionDialog hands back both.
    values = opened = v;
    sensor = info;
    return true;
  }
  bool TakeOptionDialog(OptionValues& v, OptionValues& o) override {
    // With no dialog open the take fails. A second 0x34 message relies on this to apply nothing.
    if (!open) return false;
    open = false;
    v = values;
    o = opened;
    return true;
  }
};

class OptionSessionTest : public boardtest::BoardTest {
 protected:
  // The windows are set in SetUp and detached in TearDown, so the session never keeps a pointer to
  // the destroyed member.
  void SetUp() override { session.SetWindows(&windows); }
  void TearDown() override { session.SetWindows(nullptr); }
  OptionWindows windows;
};

TEST_F(OptionSessionTest, OptionOpensOnlyAfterTheLoginWithTheStoredSettings) {
  // Mask 5 sets pins 0 and 2. High 4096 sets bit 12, which is pin 44.
  Settings("[ZQOS]\r\nZQOS Pin Mask=5\r\nZQOS Pin Mask High=4096\r\n[AF]\r\nSlaveID=18\r\nType=3\r\n");
  // A login answer of 2 is refused, and no dialog opens.
  windows.login = 2;
  session.OnBnClickedOption();
  EXPECT_EQ(windows.opens, 0);
  windows.login = 1;
  session.OnBnClickedOption();
  ASSERT_EQ(windows.opens, 1);
  EXPECT_EQ(windows.values.afAddressText, "18");
  EXPECT_EQ(windows.values.afType, 4);
  EXPECT_EQ(windows.values.pinCheck[0], 1);
  EXPECT_EQ(windows.values.pinCheck[2], 1);
  EXPECT_EQ(windows.values.pinCheck[44], 1);
  EXPECT_EQ(windows.values.pinCheck[1], 0);
  // A second press while it is open does nothing.
  session.OnBnClickedOption();
  EXPECT_EQ(windows.opens, 1);
  // A board that went away while stopped: closed, and no dialog.
  windows.open = false;
  sdk.connected = 0;
  sdk.result["OpenDevice"] = 0;
  session.OnBnClickedOption();
  EXPECT_EQ(windows.opens, 1);
  // A failed OpenDevice marks the board as powered down and absent, and no dialog opens.
  EXPECT_EQ(session.m_bPowerDown, 1);
  EXPECT_EQ(session.m_bDevicePresent, 0);
}

TEST_F(OptionSessionTest, TheCloseMessageStoresAppliesAndSavesOnce) {
  session.OnBnClickedOption();
  ASSERT_TRUE(windows.open);
  sdk.paraWord = 0x40;
  windows.values.vsyncPolarity = 1;  // both VSYNC bits cleared, as at play start
  windows.values.pclkPolarity = 1;
  windows.values.mipiClkLp = 1;
  windows.values.mipiLrte = 1;
  windows.values.mipiLanes = 1;
  windows.values.showDis = 1;
  windows.values.playModeIndex = 2;
  windows.values.afAddressText = "1ff";
  windows.values.openStdText = "0.50";
  windows.values.pinCheck[40] = 1;
  sdk.calls.clear();
  // One 0x34 message takes the dialog's values, sends them to the SDK, stores them in the settings
  // and writes the file.
  session.OnUserMessage(0x34, 0, 0);
  EXPECT_FALSE(windows.open);
  EXPECT_TRUE(sdk.Has("SetParaCtrl 0x8")) << testing::PrintToString(sdk.calls);
  EXPECT_TRUE(sdk.Has("SetMipiCtrlEx type=0 lanes=2 control=0x8001 lp00=10")) << testing::PrintToString(sdk.calls);
  EXPECT_TRUE(sdk.Has("SetErrFrameFilter 0,0"));
  EXPECT_TRUE(sdk.Named("PmuSetVoltage").empty()) << "rails are applied only while playing";
  // Play-mode index 2 is written as mode 6. "1ff" is stored as 254 and written as hex.
  EXPECT_EQ(GetProfileInt("Normal", "Quick Preview Mode", -1), 6);
  EXPECT_EQ(session.m_Settings.af.SlaveID, 254);
  EXPECT_EQ(session.m_Settings.zqos.ZQOS_Open_Standard, 170);
  EXPECT_EQ(GetProfileHex("AF", "SlaveID", -1), 254);
  // Pin 40 is bit 40 − 32 = 8 of the high mask, which is 0x100.
  EXPECT_EQ(GetProfileInt("ZQOS", "ZQOS Pin Mask High", -1) & 0x100, 0x100);
  // The dialog is gone: a second message applies nothing.
  sdk.calls.clear();
  session.OnUserMessage(0x34, 0, 0);
  EXPECT_TRUE(sdk.calls.empty()) << sdk.calls.front();
}

TEST_F(OptionSessionTest, RailsOutOfRangeAreRefusedWithAMessage) {
  session.OnBnClickedOption();
  // 70000 mV is refused. AVDD keeps its 2800, and one message names the rail.
  windows.values.railMv[kRailAvdd] = 70000;
  session.OnUserMessage(0x34, 0, 0);
  EXPECT_EQ(session.m_Settings.dps.AVDD_mv, 2800);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("AVDD"), std::string::npos) << host.messages[0];
}

// The dialog with its message boxes recorded.
class QuietOption : public Option {
 public:
  using Option::Option;
  std::vector<std::string> messages;

 protected:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

std::unique_ptr<SensorLibraryData> SmallLibrary() {
  // Two vendors are built, each with two records named like "Alpha-S1". Each record is zeroed
  // before its name is written, with snprintf bounded by the field size.
  auto library = std::make_unique<SensorLibraryData>();
  for (const char* vendorName : {"Alpha", "Beta"}) {
    auto vendor = std::make_unique<VendorNode>();
    std::strcpy(vendor->name, vendorName);
    for (int i = 1; i <= 2; ++i) {
      auto record = std::make_unique<SensorRecord>();
      std::memset(record.get(), 0, sizeof(SensorRecord));
      std::snprintf(record->SensorName, sizeof(record->SensorName), "%s-S%d", vendorName, i);
      vendor->records.push_back(std::move(record));
    }
    library->vendors.push_back(std::move(vendor));
  }
  return library;
}

// Controls carry their numeric id as their objectName.
template <class T>
T* Find(QWidget& dlg, int id) {
  return dlg.findChild<T*>(QString::number(id));
}

TEST(OptionDialogTest, EnablingRulesFollowTheChoices) {
  TestApplication();
  auto library = SmallLibrary();
  OptionValues v;
  v.multiCamMode = 0;
  v.powerUseDefault = 1;
  v.previewLock = 0;
  v.playModeIndex = 3;
  // The lower-case "beta" still selects the vendor Beta. The slot 1 name "BETA-S2" then selects
  // the IC Beta-S2.
  SetCameraName(v.cameraNames, "beta");  // prefix search ignoring case
  SetCameraName(v.cameraNames + 64, "BETA-S2");
  OptionSensorInfo small{true, 1280, 960, 0};
  std::vector<int> posted;
  // The callback records each message number the dialog posts when it closes.
  QuietOption dlg(nullptr, v, small, library.get(), [&](int n) { posted.push_back(n); });
  // With multiCamMode 0 the vendor and IC lists and both set buttons start disabled.
  for (int id : {Option::IDC_VENDOR, Option::IDC_IC, Option::IDC_SET_CAM1, Option::IDC_SET_CAM2})
    EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
  EXPECT_TRUE(dlg.Control(Option::IDC_ADVANCED_SEARCH)->isEnabled());
  // With powerUseDefault the first three rail edits and both MCLK fields are disabled, while the
  // fourth rail stays editable.
  for (int id : {Option::kRailEditIds[0], Option::kRailEditIds[1], Option::kRailEditIds[2], int(Option::IDC_MCLK),
                 int(Option::IDC_MCLK2)})
    EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
  EXPECT_TRUE(dlg.Control(Option::kRailEditIds[3])->isEnabled());
  EXPECT_FALSE(dlg.Control(Option::IDC_PLAY_MODE)->isEnabled()) << "a sensor under 1600 x 1200";
  EXPECT_EQ(Find<QComboBox>(dlg, Option::IDC_PLAY_MODE)->itemText(2).toStdString(), "XXXX");
  EXPECT_FALSE(dlg.Control(Option::IDC_LIGHT)->isEnabled());
  EXPECT_EQ(Find<QComboBox>(dlg, Option::IDC_VENDOR)->currentText().toStdString(), "Beta");
  EXPECT_EQ(Find<QComboBox>(dlg, Option::IDC_IC)->currentText().toStdString(), "Beta-S2");
  EXPECT_EQ(Find<QLabel>(dlg, Option::IDC_SLOTS_TEXT)->text().toStdString(), "#1:BETA-S2;#2:");

  // The Specified radio enables the lists, and clearing Use Default enables MCLK.
  Find<QRadioButton>(dlg, Option::IDC_SPECIFIED)->click();
  EXPECT_TRUE(dlg.Control(Option::IDC_VENDOR)->isEnabled());
  Find<QCheckBox>(dlg, Option::IDC_USE_DEFAULT)->click();
  EXPECT_TRUE(dlg.Control(Option::IDC_MCLK)->isEnabled());

  // Camera 2 from the lists.
  auto* vendor = Find<QComboBox>(dlg, Option::IDC_VENDOR);
  vendor->setCurrentIndex(0);
  // Alpha's two records refill the IC list, and Set Cam2 copies the current IC, Alpha-S1, into
  // slot 2.
  dlg.OnVendorChanged();
  EXPECT_EQ(Find<QComboBox>(dlg, Option::IDC_IC)->count(), 2);
  Find<QPushButton>(dlg, Option::IDC_SET_CAM2)->click();
  EXPECT_EQ(Find<QLabel>(dlg, Option::IDC_SLOTS_TEXT)->text().toStdString(), "#1:BETA-S2;#2:Alpha-S1");

  // Quick without a quick list is refused with a message; the selection stays.
  dlg.OnPlayModeChanged(2);
  ASSERT_EQ(dlg.messages.size(), 1u);
  EXPECT_EQ(dlg.messages[0], "Current Sensor doesn't support Quick mode");

  // Cancel (Esc, the close box) reports the values the buttons took, not the edits since.
  Find<QLineEdit>(dlg, Option::IDC_AF_ADDR)->setText("33");
  // Cancel still posts 0x34. The af address edit made after the buttons does not reach the values.
  dlg.reject();
  EXPECT_EQ(posted, std::vector<int>{0x34});
  EXPECT_EQ(dlg.Values().multiCamMode, 1);
  EXPECT_EQ(dlg.Values().afAddressText, v.afAddressText);
  // Offset 192 is the fourth 64-byte field, which holds camera 2's name.
  EXPECT_EQ(std::string(dlg.Values().cameraNames + 192), "Alpha-S1");
  dlg.reject();
  // A second close posts nothing.
  EXPECT_EQ(posted.size(), 1u) << "reported once";
}

TEST(OptionDialogTest, OkTakesTheControlsAndLockFollowsTheSensor) {
  TestApplication();
  OptionValues v;
  v.playModeIndex = 0;
  v.previewLock = 1;
  OptionSensorInfo big{true, 4208, 3120, 12};
  std::vector<int> posted;
  QuietOption dlg(nullptr, v, big, nullptr, [&](int n) { posted.push_back(n); });
  // The preview lock starts set, so the play-mode list is disabled until the lock is cleared.
  EXPECT_FALSE(dlg.Control(Option::IDC_PLAY_MODE)->isEnabled()) << "locked";
  Find<QCheckBox>(dlg, Option::IDC_LOCK)->click();
  EXPECT_TRUE(dlg.Control(Option::IDC_PLAY_MODE)->isEnabled());
  // With a null library the vendor list stays empty.
  EXPECT_EQ(Find<QComboBox>(dlg, Option::IDC_VENDOR)->count(), 0);
  Find<QComboBox>(dlg, Option::IDC_PLAY_MODE)->setCurrentIndex(2);
  // A 4208 × 3120 sensor accepts quick mode, and no message is shown.
  dlg.OnPlayModeChanged(2);
  EXPECT_TRUE(dlg.messages.empty());
  Find<QLineEdit>(dlg, Option::kRailEditIds[kRailAvdd])->setText("2500");
  Find<QLineEdit>(dlg, Option::IDC_OPEN_STD)->setText("0.30");
  Find<QCheckBox>(dlg, Option::kPinCheckIds[44])->setChecked(true);
  Find<QRadioButton>(dlg, Option::IDC_VSYNC_0)->setChecked(true);
  // OK reads every control. The checked VSYNC_0 radio gives vsyncPolarity 2, and pin 44's check
  // comes back as 1.
  dlg.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(posted, std::vector<int>{0x34});
  const OptionValues& out = dlg.Values();
  EXPECT_EQ(out.playModeIndex, 2);
  EXPECT_EQ(out.previewLock, 0);
  EXPECT_EQ(out.railMv[kRailAvdd], 2500);
  EXPECT_EQ(out.openStdText, "0.30");
  EXPECT_EQ(out.pinCheck[44], 1);
  EXPECT_EQ(out.vsyncPolarity, 2);
}

}  // namespace
