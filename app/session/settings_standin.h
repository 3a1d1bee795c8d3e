// TEMPORARY: stands in for the main settings record until it is merged.
#pragma once
#include <string>
// No field has an initialiser, so a default-initialised table holds indeterminate values; the
// counts sit beside four-entry register arrays.
struct ExpGainTable {
  int exp_range[2], gain_range[2], exp_reg[4], gain_reg[4], exp_reg_count, gain_reg_count, func[20][5];
};
// Reset leaves the table as it is; Load and Save ignore their arguments and return 0, so a load
// leaves the caller's table unchanged.
inline void ResetExpGainTable(ExpGainTable*) {}
inline int LoadExpGainTable(const std::string&, ExpGainTable*) { return 0; }
inline int SaveExpGainTable(const std::string&, const ExpGainTable&, int) { return 0; }
// Every field has an in-class default, so a value-constructed record is fully set.
struct MainSettings {
  struct {
    // The seven rails keep the same order in every per-rail group.
    int AVDD_mv = 2800, DOVDD_mv = 1800, DVDD_mv = 1200, AFVCC_mv = 2800, VPP_mv = 0, AUX1_mv = 0, AVDD2_mv = 0;
    // The switches default on for the first four rails and off for the last three.
    int AVDD_SW = 1, DOVDD_SW = 1, DVDD_SW = 1, AFVCC_SW = 1, VPP_SW = 0, AUX1_SW = 0, AVDD2_SW = 0;
    int AVDD_WorkRange = 0, DOVDD_WorkRange = 0, DVDD_WorkRange = 0, AFVCC_WorkRange = 0, VPP_WorkRange = 0,
        AUX1_WorkRange = 0, AVDD2_WorkRange = 0;
    int Sensor_Power_Use_Default = 0;
  } dps;
  struct {
    // Every limit defaults to 500.
    int AVDD_Limit = 500, DOVDD_Limit = 500, DVDD_Limit = 500, AFVCC_Limit = 500, VPP_Limit = 500, AUX1_Limit = 500,
        AVDD2_Limit = 500;
  } dps_limit;
  struct {
    int ONLY_Grab = 0, MIPI_Type = 0, MIPI_LANE_Cnt = 3, Show_Dis = 0, MIPI_CLK_LP = 0, MIPI_CLK_CONT = 0,
        MIPI_LP_CHK = 0, MIPI_LRTE = 0, I2CRateEx = 0, I2C_SCL_Mode = 0, PCLK_Polarity = 0, HSYNC_Polarity = 0,
        VSYNC_Polarity = 0, m_Ti954Eanble = 0, m_InitsensorMode = 0, MultiCamMode = 0, PIN_Channel = 1,
        Show_Test_Information = 0;
    double MCLK_KHZ = 24.0, MCLK2_KHZ = 24.0;
    // Zero-filled 64-byte buffers; text written here must leave room for the terminator.
    char Multi_Cam1_Camera[64] = {}, Multi_Cam2_Camera[64] = {};
  } normal;
  struct { int m_uLp00MinTime = 10; } mipi;
  struct { int m_uAckWait = 1000, m_bIICACKenable = 0; } ack_wait;
  struct { int ZQOS_ENABLE = 0, ZQOS_Open_Standard = 0, ZQOS_Short_Standard = 0, ZQOS_Pin_Mask = 0, ZQOS_Pin_Mask_High = 0; } zqos;
  struct { int PWM_Enabled = 0, PWM_fPeriod = 25, PWM_fDutyCycle = 50; } pwm;
  struct { int Gpio_EN = 0, PO1 = 0, PO2 = 0, PO3 = 0, PO4 = 0; } gpio_control;
  struct { int Check_On = 0; } light_sensor;
  struct { int Read_Eanble = 0; } read_en;
  struct { std::string FileName; } last_load_file;
  // The 26 codes start at zero.
  struct { uint8_t codes[26] = {}; } pin;
};
