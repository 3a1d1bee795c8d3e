// The register-list writer: directives, bursts, wide modes, the UART path, the special
// part at slave 0x80, and that a failed write fails the list.
#include <vector>

#include "tests/session/board_fixture.h"

using boardtest::BoardTest;

namespace {

class RegisterWriterTest : public BoardTest {
 protected:
  // Clears the recorded SDK calls, waits and sleeps, then hands the list to WriteRegisterList as
  // address/value pairs. The count passed is the number of 32-bit words, not of pairs. The result
  // is 1 when the list succeeds and 0 when it fails in the cases below.
  int Write(std::vector<uint32_t> list, uint8_t slave = 0x6C, uint8_t mode = 0) {
    sdk.calls.clear();
    waits.clear();
    sleeps.clear();
    return session.WriteRegisterList(slave, list.data(), static_cast<int>(list.size()), mode);
  }
  // Keeps only bus traffic, the calls whose names start with WriteSensor or UartDataSend, so that
  // resets, ack settings and waits stay out of the comparisons. rfind at position 0 works as a
  // prefix test.
  std::vector<std::string> Bus() const {
    std::vector<std::string> out;
    for (const auto& c : sdk.calls)
      if (c.rfind("WriteSensor", 0) == 0 || c.rfind("UartDataSend", 0) == 0) out.push_back(c);
    return out;
  }
};

}  // namespace

// The delay meaning is on by default, and then 0xFFFF, 100 waits 100. The pair 0xFFFF, 0xFEF1
// turns the meaning off, so the next 0xFFFF, 100 is written as a register with data 0x64. The pair
// 0xFFFF, 0xFEF0 turns it back on, so only the final 3 is waited. The directive pairs themselves
// never reach the bus.
TEST_F(RegisterWriterTest, PauseOrRawWriteByTheDelayMeaning) {
  EXPECT_EQ(Write({0xFFFF, 100, 0x10, 0x01}), 1);
  EXPECT_EQ(waits, (std::vector<int>{100}));
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x6c,0x10,1,01"}));

  EXPECT_EQ(Write({0xFFFF, 0xFEF1, 0xFFFF, 100, 0xFFFF, 0xFEF0, 0xFFFF, 3}), 1);
  EXPECT_EQ(waits, (std::vector<int>{3}));
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x6c,0xffff,0,64"}));
}

// While the delay meaning is on, 0xFFF8 sets the slave for the pairs that follow and 0xFFFE sets
// the mode. That is why the first list writes at 0x6C although 0x20 was passed, and why 0x3012
// goes out with 2 in the second field.
TEST_F(RegisterWriterTest, SlaveAndModeChangesOnlyWithTheDelayMeaningOn) {
  Write({0xFFF8, 0x6C, 0x10, 1, 0xFFFE, 3, 0x3012, 0x5A}, 0x20, 0);
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x6c,0x10,1,01", "WriteSensorI2cEx 0x6c,0x3012,2,5a"}));
  Write({0xFFFF, 0xFEF1, 0xFFF8, 0x6C, 0x10, 1}, 0x20, 0);
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x20,0xfff8,1,6c", "WriteSensorI2cEx 0x20,0x10,1,01"}))
      << "0xFFF8 is a register address in plain mode";
}

// Pairs whose addresses follow on one another merge into one burst at the first address. In mode 2
// the address steps by 2 and each value goes low byte first. In mode 0 it steps by 1 with one byte
// per value. 0x15 is not 0x14 + 2, so it goes alone as 77 00.
TEST_F(RegisterWriterTest, BurstsPackConsecutiveRegisters) {
  Write({0x10, 0x1122, 0x12, 0x3344, 0x14, 0x5566, 0x15, 0x77}, 0x30, 2);
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x30,0x10,1,22 11 44 33 66 55",
                                             "WriteSensorI2cEx 0x30,0x15,1,77 00"}));
  Write({0x10, 1, 0x11, 2, 0x13, 3}, 0x30, 0);
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x30,0x10,1,01 02", "WriteSensorI2cEx 0x30,0x13,1,03"}));
  // A pause ends a run.
  Write({0x10, 1, 0xFFFF, 5, 0x11, 2}, 0x30, 0);
  // One write on each side of the wait instead of a single burst.
  EXPECT_EQ(Bus().size(), 2u);
}

// The same 32-bit value comes out in each wide mode's own byte order and length. Modes 9 and 0x83
// go through WriteSensorReg with only the low 16 bits, 0x3344, and with the mode printed in
// decimal.
TEST_F(RegisterWriterTest, WideModesByteOrder) {
  const uint32_t v = 0x11223344;
  struct Case {
    uint8_t mode;
    const char* expect;
  };
  const Case cases[] = {
      {5, "WriteSensorI2cEx 0x6c,0x1234,2,44 33 22 11"},
      {6, "WriteSensorI2cEx 0x6c,0x1234,4,11 22 33 44"},
      {7, "WriteSensorI2cEx 0x6c,0x1234,4,44"},
      {8, "WriteSensorI2cEx 0x6c,0x1234,1,11 22 33 44"},
      {9, "WriteSensorReg 0x6c,0x1234,0x3344,9"},
      {0x83, "WriteSensorReg 0x6c,0x1234,0x3344,131"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Write({0x1234, v}, 0x6C, c.mode);
    EXPECT_EQ(Bus(), (std::vector<std::string>{c.expect}));
  }
}

// Mode 10 sends one packet per pair: 0x79, the slave, two address bytes high first, 0x01 and one
// value byte. The second packet shows that an address above 16 bits comes out as FF FF and a value
// above a byte as FF. A one-byte reply is read.
TEST_F(RegisterWriterTest, UartModeSendsTheCommandPacket) {
  Write({0x3012, 0x5A, 0x123456, 0x1FF}, 0x20, 10);
  ASSERT_EQ(sdk.uartPackets.size(), 2u);
  EXPECT_EQ(sdk.uartPackets[0], (std::vector<uint8_t>{0x79, 0x20, 0x30, 0x12, 0x01, 0x5A}));
  EXPECT_EQ(sdk.uartPackets[1], (std::vector<uint8_t>{0x79, 0x20, 0xFF, 0xFF, 0x01, 0xFF}));
  EXPECT_TRUE(sdk.Has("UartDataReceive 1"));
}

// UartTransfer builds its header from 0x79, the slave, the address in the given number of bytes
// high first, and 0x01, then appends the data in reverse order.
TEST_F(RegisterWriterTest, UartTransferSendsWholePacketWithinItsBuffer) {
  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t answer[4];
  sdk.uartPackets.clear();
  EXPECT_EQ(session.UartTransfer(0x42, 0xABCDEF, 3, data, 4, answer, 4), 1);
  ASSERT_EQ(sdk.uartPackets.size(), 1u);
  EXPECT_EQ(sdk.uartPackets[0], (std::vector<uint8_t>{0x79, 0x42, 0xAB, 0xCD, 0xEF, 0x01, 4, 3, 2, 1}));
  std::vector<uint8_t> big(600);
  // A two-byte address makes a five-byte header, so 507 data bytes fill the 512-byte packet
  // exactly. 508 bytes, or null data, are refused with -4.
  EXPECT_EQ(session.UartTransfer(0x42, 0, 2, big.data(), 508, answer, 4), -4);
  EXPECT_EQ(session.UartTransfer(0x42, 0, 2, big.data(), 507, answer, 4), 1);
  EXPECT_EQ(sdk.uartPackets.back().size(), 512u);
  EXPECT_EQ(session.UartTransfer(0x42, 0, 2, nullptr, 1, answer, 4), -4);
}

// With ack waiting enabled, slave 0x80 first resets the bus and ignores acks. It then writes the
// 0x04 pair twice through WriteSensorReg, sleeping 5 after each write, and stops ignoring acks.
// The 0x05 pair takes the ordinary path.
TEST_F(RegisterWriterTest, SpecialPartWrittenTwiceOrThriceWithAcksIgnored) {
  session.m_Settings.ack_wait.m_bIICACKenable = 1;
  Write({0x04, 0x47, 0x05, 0x01}, 0x80, 0);
  EXPECT_EQ(sdk.calls, (std::vector<std::string>{
                           "ResetSensorI2cBus", "SetI2cIgnoreAck 1", "SetI2cIgnoreAck 1", "WriteSensorReg 0x80,0x4,0x47,0",
                           "WriteSensorReg 0x80,0x4,0x47,0", "SetI2cIgnoreAck 0", "WriteSensorI2cEx 0x80,0x5,1,01",
                           "SetI2cIgnoreAck 0"}));
  EXPECT_EQ(sleeps, (std::vector<int>{5, 5}));
  // With queued results 1, 0, 1, the second write reports failure and a third write follows. The
  // waits are 10 then 5, and the list still returns 1.
  sdk.queued["WriteSensorReg"] = {1, 0, 1};
  EXPECT_EQ(Write({0x04, 0x43}, 0x80, 0), 1);
  EXPECT_EQ(sdk.Named("WriteSensorReg").size(), 3u);
  EXPECT_EQ(waits, (std::vector<int>{10, 5}));
}

// A zero from WriteSensorI2cEx, a negative result from WriteSensorReg in mode 11, or a zero from
// UartDataSend in mode 10 each make the whole list return 0.
TEST_F(RegisterWriterTest, AnyFailedWriteFailsTheList) {
  sdk.result["WriteSensorI2cEx"] = 0;
  EXPECT_EQ(Write({0x10, 1, 0x11, 2}), 0);
  sdk.result["WriteSensorI2cEx"] = 1;
  EXPECT_EQ(Write({0x10, 1, 0x11, 2}), 1);
  sdk.result["WriteSensorReg"] = -1000;
  EXPECT_EQ(Write({0x10, 1}, 0x6C, 11), 0);
  sdk.result["UartDataSend"] = 0;
  EXPECT_EQ(Write({0x10, 1}, 0x6C, 10), 0);
  // A lone last value is no pair and is not written.
  sdk.result.clear();
  EXPECT_EQ(Write({0x10, 1, 0x11}), 1);
  EXPECT_EQ(Bus(), (std::vector<std::string>{"WriteSensorI2cEx 0x6c,0x10,1,01"}));
}
