// The board UART through the SDK, against the UART of the plug-in's simulated board.
#include <optional>
#include <vector>

#include "sim/sim_uart.h"
#include "tests/common/sim_hook.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

class SdkUartTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    hook = testhook::PluginSimBoard(1);
    ASSERT_TRUE(hook && hook->uart);
    hook->uart->ClearSent();
    hook->uart->SetResponder(nullptr);
  }
  void TearDown() override {
    if (hook) hook->uart->SetResponder(nullptr);
    SdkTest::TearDown();
  }
  // The set-up the register writer sends.
  static ZqUartConfig Config() {
    ZqUartConfig c{};
    c.mode = 10;
    c.options[0] = 0x08;
    c.options[1] = 0x02;
    c.options[2] = 0x00;
    c.options[3] = 0x01;
    return c;
  }
  std::optional<ZqSimBoardHook> hook;
};

TEST_F(SdkUartTest, ARegisterWriteGoesOutAndItsAnswerComesBack) {
  const ZqUartConfig c = Config();
  ASSERT_EQ(UartConfig(&c, dev), 1);
  const std::vector<uint8_t> config = hook->uart->Config();
  ASSERT_EQ(config.size(), 32u);
  EXPECT_EQ(config[0], 10);
  EXPECT_EQ(config[4], 0x08);
  EXPECT_EQ(config[7], 0x01);
  // The module answers every packet with one byte: the last byte sent plus one.
  hook->uart->SetResponder([](const std::vector<uint8_t>& sent) { return std::vector<uint8_t>{uint8_t(sent.back() + 1)}; });
  const uint8_t packet[6] = {121, 0x6C, 0x01, 0x00, 1, 0x41};
  ASSERT_EQ(UartDataSend(packet, 6, dev), 1);
  EXPECT_EQ(hook->uart->Sent(), std::vector<uint8_t>(packet, packet + 6));
  uint8_t answer[4] = {};
  int got = -1;
  ASSERT_EQ(UartDataReceive(answer, 1, &got, dev), 1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(answer[0], 0x42);
  // Nothing waits: the receive ends after its wait with no bytes.
  ASSERT_EQ(UartDataReceive(answer, 4, &got, dev), 1);
  EXPECT_EQ(got, 0);
  // More waits than asked for: the rest stays for the next receive.
  hook->uart->QueueReceive({1, 2, 3, 4, 5});
  ASSERT_EQ(UartDataReceive(answer, 4, &got, dev), 1);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(answer[3], 4);
  ASSERT_EQ(UartDataReceive(answer, 4, &got, dev), 1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(answer[0], 5);
}

TEST_F(SdkUartTest, BadArgumentsAreRefused) {
  ZqUartConfig c = Config();
  c.mode = 9;
  uint8_t b[2] = {};
  int got = 0;
  std::vector<uint8_t> big(1025);
  struct Case {
    const char* what;
    int got;
  } cases[] = {
      {"mode 9", UartConfig(&c, dev)},
      {"no set-up", UartConfig(nullptr, dev)},
      {"no data", UartDataSend(nullptr, 1, dev)},
      {"empty", UartDataSend(b, 0, dev)},
      {"1025 bytes", UartDataSend(big.data(), 1025, dev)},
      {"no count", UartDataReceive(b, 2, nullptr, dev)},
      {"no room", UartDataReceive(b, 0, &got, dev)},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, ZQ_ERROR_PARAMETER) << k.what;
  EXPECT_EQ(UartDataSend(b, 2, 9999), ZQ_ERROR_PARAMETER) << "unknown device";
}

}  // namespace
