// The device object's debug console (ExtCtrl 20) on the simulated board.
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace {

class ConsoleTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_NE(Make(), nullptr);
    ASSERT_EQ(dev->Open(), ZQ_OK);
  }
  // Casts the fixture's device to CZqQBase so the test can reach FormatDbgInstText.
  CZqQBase* q() { return static_cast<CZqQBase*>(dev); }
  // Runs one console command with a reply buffer of `capacity` bytes.
  int Run(const std::string& command, std::string* reply, int capacity = 65536) {
    // The command is copied into a zeroed 256-byte array and cut to 255 characters, so it always
    // ends in a NUL. The full 256 bytes are passed as its length.
    char cmd[256] = {};
    memcpy(cmd, command.c_str(), std::min(command.size(), sizeof(cmd) - 1));
    // The reply buffer is filled with 0x7f, which holds no NUL. If strnlen reaches the end of the
    // buffer, the device wrote no terminated reply.
    std::string buf(static_cast<size_t>(capacity), '\x7f');
    int cap = capacity;
    int cmdLen = static_cast<int>(sizeof(cmd));
    const int r = dev->ExtCtrl(20, 0, cmd, &cmdLen, buf.data(), &cap);
    // A buffer left as it was shows as "<untouched>".
    const size_t n = strnlen(buf.c_str(), buf.size());
    if (n == buf.size())
      *reply = "<untouched>";
    else
      reply->assign(buf.c_str(), n);
    return r;
  }
};

TEST_F(ConsoleTest, RegisterAndMemoryCommands) {
  std::string reply;
  ASSERT_EQ(Run("rd-gvr 0x01000600", &reply), ZQ_OK);
  EXPECT_EQ(reply, "rd-gvr 0x01000600 OK, val:0x00600600");
  ASSERT_EQ(Run("wr-gvr 0x54000 0x77", &reply), ZQ_OK);
  // The reply pads both the address and the value to eight hex digits, whatever digits were typed.
  EXPECT_EQ(reply, "wr-gvr 0x00054000 0x00000077 OK");
  EXPECT_EQ(board->Memory().Word(0x54000), 0x77u);

  // Memory dump: lines of eight bytes and a last shorter one.
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  board->Memory().WriteRaw(0x1000, bytes, sizeof(bytes));
  ASSERT_EQ(Run("rd-gvrmem 0x1000 20", &reply), ZQ_OK);
  // The 20 bytes are printed eight per line, giving lines of 8, 8 and 4 bytes. The address moves
  // on by 8 each line: 0x1000, 0x1008, 0x1010.
  EXPECT_EQ(reply,
            "rd-gvrmem result\r\n"
            "rd-gvrmem 0x00001000 OK, val: 0xA0 0xA1 0xA2 0xA3 0xA4 0xA5 0xA6 0xA7 \r\n"
            "rd-gvrmem 0x00001008 OK, val: 0xA8 0xA9 0xAA 0xAB 0xAC 0xAD 0xAE 0xAF \r\n"
            "rd-gvrmem 0x00001010 OK, val: 0xB0 0xB1 0xB2 0xB3 \r\n");
  // Only the bytes given are written, at most six.
  ASSERT_EQ(Run("wr-gvrmem 0x2000 9 1 2 3", &reply), ZQ_OK);
  // The count 9 is larger than the three bytes given, so the reply reports 0x0003. back[3] stays
  // 0, which shows that nothing past the given bytes was written.
  EXPECT_EQ(reply, "wr-gvrmem 0x00002000 0x0003 data is: 0x01 0x02 0x03 \r\n");
  uint8_t back[4] = {};
  board->Memory().ReadRaw(0x2000, back, 4);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(back[3], 0);

  // A sensor read shows the default mode, a fourth token selects another one.
  ASSERT_EQ(Run("rd-sen 0x6c 0x0016", &reply), ZQ_OK);
  // rfind with a start position of 0 is a prefix test, because the read value follows the prefix.
  // Without a fourth token the mode shown is a2d1.
  EXPECT_EQ(reply.rfind("rd-sen 0x6C 0x0016 a2d1 ", 0), 0u) << reply;
  ASSERT_EQ(Run("rd-sen 0x6c 0x3000 a1d1", &reply), ZQ_OK);
  EXPECT_EQ(reply.rfind("rd-sen 0x6C 0x3000 a1d1 ", 0), 0u) << reply;
}

TEST_F(ConsoleTest, MalformedCommandsAndReplyLimits) {
  std::string reply;
  struct Case {
    const char* command;
    int status;
    const char* reply;
  } cases[] = {
      {"wr-gvr 0x54000", 0, "<untouched>"},        // too few tokens
      {"wr-gvr 0x54000 zz", 0, "<untouched>"},     // unreadable number
      {"wr-gvr 0x54000 0x12zz", 0, "<untouched>"}, // trailing junk
      {"WR-SEN 0x6c 0x10 0x1", 0, "<untouched>"},  // family matches, command does not
      {"rd-sen 0x6c 0x10 a3d3", 0, "<untouched>"}, // unknown mode
      {"rd-nothing 1", 0, "<untouched>"},
      {"MIPI", 1, ""},                             // empty reply
      {"no such command", 1, ""},
      {"", 1, ""},
  };
  // Commands of a known family that are malformed return 0 and leave the buffer untouched. Input
  // that matches no family returns 1 with an empty reply.
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command, &reply), c.status) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  // A reply of capacity - 1 characters is delivered, one of the capacity is not.
  const std::string expect = "rd-gvr 0x01000600 OK, val:0x00600600";
  const int n = static_cast<int>(expect.size());
  // A capacity of n + 1 holds the reply and its NUL. With a capacity of exactly n the call returns
  // 0 and writes nothing.
  EXPECT_EQ(Run("rd-gvr 0x01000600", &reply, n + 1), ZQ_OK);
  EXPECT_EQ(reply, expect);
  EXPECT_EQ(Run("rd-gvr 0x01000600", &reply, n), 0);
  EXPECT_EQ(reply, "<untouched>");
}

TEST_F(ConsoleTest, MiscShowsBoardHealth) {
  // Seeds the health data: an upper temperature limit of 85, a reopen count of 2, three 16-bit
  // hardware flags of 1, 2 and 3 at 0x53600, and 16-bit alarm counters at 0x53606. Seven
  // over-range counters start at byte 0 and seven software counters at byte 32.
  board->Memory().SetWord(0x01000608, 85);
  board->Memory().SetWord(0x010001F8, 2);
  const uint8_t hw[6] = {1, 0, 2, 0, 3, 0};
  board->Memory().WriteRaw(0x53600, hw, sizeof(hw));
  uint8_t alarms[48] = {};
  for (int i = 0; i < 7; ++i) {
    alarms[2 * i] = static_cast<uint8_t>(10 + i);
    alarms[32 + 2 * i] = static_cast<uint8_t>(30 + i);
  }
  board->Memory().WriteRaw(0x53606, alarms, sizeof(alarms));
  std::string reply;
  ASSERT_EQ(Run("show misc", &reply), ZQ_OK);
  const std::string temperature = "CPU TemperatureUpperLimit:  85 ,CPU Temperature: " +
                                  std::to_string(board->Memory().Word(0x01000600)) + "\r\nreOpenCnt:   2\r\n";
  EXPECT_NE(reply.find(temperature), std::string::npos) << reply;
  EXPECT_NE(reply.find("Ldo Over Current:     1 , Remote Feedback Voltage:     2 , Ldo Limit Current:     3 ,"),
            std::string::npos);
  EXPECT_NE(reply.find("Over Range Alarm:\r\nAFVCC:\t   10 , DVDD: \t   11 , DOVDD:\t   12 , VPP:  \t   13 , \r\n"
                       "AVDD: \t   14 , AVDD2:\t   15 , AUX:  \t   16 , \r\n\r\n"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("SoftWare Current Alarm:\r\nAFVCC:\t   30 , "), std::string::npos);
  // Upper case is not "misc".
  ASSERT_EQ(Run("MISC", &reply), ZQ_OK);
  EXPECT_EQ(reply, "");
}

TEST_F(ConsoleTest, DebugReportRunsTheConsoleCommandsOfItsKind) {
  // The message field is full (no NUL) and the kinds cover known and unknown ones.
  for (uint32_t kind : {0x20u, 0x30u, 0x70u, 0x55u}) {
    // Sets a 204-byte block with the kind at byte 0, 0x10 at byte 4 and 1 at byte 8. The message
    // field at bytes 76 to 203 is filled with 128 'A' bytes and no terminating NUL.
    uint8_t block[204] = {};
    block[0] = static_cast<uint8_t>(kind);
    block[4] = 0x10;
    block[8] = 1;
    memset(block + 76, 'A', 128);
    EXPECT_EQ(dev->Ctrl(0, 5376, 0, block, sizeof(block)), ZQ_OK) << kind;
  }
}

TEST_F(ConsoleTest, TextTemplatesPrintOnlyWhitelistedFieldsInsideTheValues) {
  // The values are 2048 words. The float sits in word 102, and the double and 64-bit value each
  // span two words (200–201 and 300–301). Words 300 and 301 both hold 1, which reads as
  // 4294967297.
  std::vector<uint32_t> values(2048, 0);
  values[97] = 1234;
  values[98] = 0xBEEF;
  const float f = 29.5f;
  memcpy(&values[102], &f, sizeof(f));
  const double d = 2.25;
  memcpy(&values[200], &d, sizeof(d));
  values[300] = 1;
  values[301] = 1;  // 2^32 + 1
  values[2047] = 7;
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"cnt:<97,%u>; hex:<98,%x>", "cnt:1234; hex:beef"},
      {"rate:<102,%f> d:<200,%lf> big:<300,%llu>", "rate:29.500000 d:2.250000 big:4294967297"},
      {"last:<2047,%u>", "last:7"},
      {"wide past the end:<2047,%llu>|", "wide past the end:|"},
      {"outside:<2048,%u><65535,%u><70000,%u><0,%u><-1,%u>|", "outside:|"},
      {"formats:<97,%s><97,%n><97,%08u><97,%p><97,%u%u><97,>|", "formats:|"},
      {"no index:<,%u><x,%u><97%u>|", "no index:|"},
      {"open field:<97,%u", "open field:"},
      {"plain < text", "plain "},
  };
  char out[256];
  for (const Case& c : cases) {
    int length = -1;
    ASSERT_EQ(q()->FormatDbgInstText(values.data(), c.text, out, sizeof(out), &length), ZQ_OK) << c.text;
    EXPECT_STREQ(out, c.expect) << c.text;
    EXPECT_EQ(length, static_cast<int>(strlen(c.expect)));
  }
  // The output stops before the limit; a field that does not fit ends it.
  int length = -1;
  // A limit of 4 leaves three characters and the NUL.
  ASSERT_EQ(q()->FormatDbgInstText(values.data(), "abcdef", out, 4, &length), ZQ_OK);
  EXPECT_STREQ(out, "abc");
  // The field would print 1234 and needs 7 bytes in all, so with a limit of 5 the output stops at
  // "ab".
  ASSERT_EQ(q()->FormatDbgInstText(values.data(), "ab<97,%u>", out, 5, &length), ZQ_OK);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(q()->FormatDbgInstText(values.data(), "x", out, 0, &length), ZQ_ERROR_PARAMETER);
}

}  // namespace
