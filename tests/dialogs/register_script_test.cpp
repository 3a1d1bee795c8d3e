// Register scripts without widgets: the [ParaList] parser, the retry rule of the runs, the
// looped run's log over the simulated sensor through the real SDK, the slot runs' lines,
// the immediate run, the size limits and the log names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "app/dialogs/register_script.h"
#include "tests/common/test_files.h"
#include "tests/dialogs/sim_module.h"
#include "tests/sdk/sdk_fixture.h"

namespace {

// Writes the text to a fresh temporary file and parses it with the given capacity. A negative
// result gives an empty vector; otherwise the buffer is cut to the count returned. The raw result
// goes to result when it is asked for.
std::vector<int32_t> Parse(const std::string& text, int capacity = kScriptBufferInts, int* result = nullptr) {
  testfiles::TempDir dir{"script_parse"};
  const std::string path = dir / "s.ini";
  testfiles::WriteAll(path, text);
  std::vector<int32_t> buf(static_cast<size_t>(capacity));
  const int n = ReadScriptParaList(path, buf.data(), capacity);
  if (result) *result = n;
  if (n < 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Each script line yields five ints: kind, slave address, register, value and mode. A field that
// does not parse takes the value from the line before, as the missing fifth field does in the
// second case.
TEST(ScriptParser, Table) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int32_t> want;
  } cases[] = {
      {"hex and decimal give the same entry", "[ParaList]\n0x1, 0x6c, 0x3012, 0x0400, 2\n1,108,12306,1024,2\n",
       {1, 0x6c, 0x3012, 0x400, 2, 1, 0x6c, 0x3012, 0x400, 2}},
      {"comment dropped, missing mode repeats", "[ParaList]\n1,0x6c,0x0100,0x01,3\n1, 0x20, 0x0100, 0x12 // set gain\n",
       {1, 0x6c, 0x100, 1, 3, 1, 0x20, 0x100, 0x12, 3}},
      {"another section ends, a second [ParaList] restarts",
       "[ParaList]\n1,1,1,1,1\n[Other]\n1,2,2,2,2\n  [paralist]  \r\n2,3,3,3,3\n", {2, 3, 3, 3, 3}},
      {"skipped lines", "junk before\n[ParaList]\n\n/ all comment\n;x\n,1,2\n]skip\n0,0,0,300,0]tail\n",
       {0, 0, 0, 300, 0}},
      {"unparsable field keeps the previous value", "[ParaList]\n2,0x6c,0x16,0,3\n2,zz,0x17,,3\n",
       {2, 0x6c, 0x16, 0, 3, 2, 0x6c, 0x17, 0, 3}},
      {"CRLF lines and negative numbers", "[ParaList]\r\n0,0,0,-1,0\r\n", {0, 0, 0, -1, 0}},
  };
  // SCOPED_TRACE puts the case's name on any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), c.want);
  }
  // A file with no [ParaList] section, a missing file and an empty path all report
  // kScriptNoEntries rather than a count.
  int r = 0;
  Parse("[Other]\n1,2,3,4,5\n", kScriptBufferInts, &r);
  EXPECT_EQ(r, kScriptNoEntries);
  int32_t one[5];
  EXPECT_EQ(ReadScriptParaList("/nonexistent/s.ini", one, 5), kScriptNoEntries);
  EXPECT_EQ(ReadScriptParaList("", one, 5), kScriptNoEntries);
}

// Four five-int lines fill a 20-int buffer exactly and are accepted. A fifth line would need 25
// ints, so the whole script is refused with kScriptTooLong instead of being cut to what fits.
TEST(ScriptParser, AScriptPastTheBufferIsRefusedNotCut) {
  std::string text = "[ParaList]\n";
  for (int i = 0; i < 4; ++i) text += "1,0x6c,0x100,1,3\n";
  int r = 0;
  EXPECT_EQ(Parse(text, 20, &r).size(), 20u);
  EXPECT_EQ(r, 20);
  text += "2,0x6c,0x100,0,3\n";
  EXPECT_TRUE(Parse(text, 20, &r).empty());
  EXPECT_EQ(r, kScriptTooLong);
  EXPECT_EQ(ScriptTooLongMessage(kScriptBufferInts), "The script holds more than 13107 entries and is not run.");
}

// An SDK whose sensor bus is scripted: per call, the results to give, then 1.
class ScriptedSdk : public ZqSdk {
 public:
  // Results are taken from the front of each queue, one per call. calls records each write as text
  // so the tests can check the arguments that reached the bus.
  std::vector<int> writeResults, readResults, exResults;
  std::vector<std::string> calls;
  // An empty queue gives 1, the success result, so a test lists only the results up to its last
  // failure.
  static int Next(std::vector<int>& q) {
    if (q.empty()) return 1;
    const int r = q.front();
    q.erase(q.begin());
    return r;
  }
  int WriteSensorReg(uint8_t slave, uint16_t reg, uint16_t value, uint8_t mode, int) override {
    calls.push_back("W " + std::to_string(slave) + "," + std::to_string(reg) + "," + std::to_string(value) + "," +
                    std::to_string(mode));
    return Next(writeResults);
  }
  // A successful read reports reg + 1. A read of 0x16 therefore shows data 0x17, as the immediate
  // run's reads text expects.
  int ReadSensorReg(uint8_t, uint16_t reg, uint16_t* value, uint8_t, int) override {
    const int r = Next(readResults);
    if (r == 1) *value = static_cast<uint16_t>(reg + 1);
    return r;
  }
  int WriteSensorI2cEx(uint8_t, uint32_t reg, uint8_t regBytes, const uint8_t* data, uint32_t count, int) override {
    std::string s = "WX " + std::to_string(reg) + "/" + std::to_string(regBytes) + ":";
    for (uint32_t i = 0; i < count; ++i) s += " " + std::to_string(data[i]);
    calls.push_back(s);
    return Next(exResults);
  }
  // The bytes are filled with 0xA0, 0xA1 and so on whatever the result, which is why the one-byte
  // slot 1 read logs 0x00a0.
  int ReadSensorI2cEx(uint8_t, uint32_t, uint8_t, uint8_t* buf, uint32_t count, int, int) override {
    const int r = Next(exResults);
    for (uint32_t i = 0; i < count; ++i) buf[i] = static_cast<uint8_t>(0xA0 + i);
    return r;
  }
};

// Runs one slot script into a temporary file and returns the log text. The wait hook records each
// delay instead of sleeping, and the progress hook records each value reported.
std::string RunSlotToText(ScriptedSdk& sdk, int slot, const std::vector<int32_t>& entries,
                          std::vector<int>* waits = nullptr, std::vector<int>* progress = nullptr) {
  ScriptRunner runner(sdk, "/nonexistent");
  runner.SetWait([&](int ms) {
    if (waits) waits->push_back(ms);
  });
  std::FILE* f = std::tmpfile();
  runner.RunSlotScript(f, slot, entries, 0, [&](int p) {
    if (progress) progress->push_back(p);
  });
  // After the run the file position is at the end, so ftell gives the byte count to read back
  // after rewind.
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  if (!text.empty()) {
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
  }
  std::fclose(f);
  return text;
}

// A looped run of a million cycles stops when asked: in its delay (the stop wakes it)
// and between steps, the log ending with the last whole line; a run stopped by its owner
// reports no end. A second stop, and a start after it, work as usual.
TEST(ScriptRuns, ALoopedRunStopsInItsDelayWhenAsked) {
  testfiles::TempDir dir{"script_stop"};
  ScriptedSdk sdk;
  ScriptRunner runner(sdk, dir.path());
  std::promise<void> inDelay;
  std::atomic<int> delays{0};
  // The hook signals the test on the third delay and then sleeps with SleepUnlessStopped, so that
  // Stop can wake it instead of waiting out the delay.
  runner.SetWait([&](int ms) {
    if (++delays == 3) inDelay.set_value();
    runner.SleepUnlessStopped(ms);
  });
  std::atomic<int> finished{0};
  ScriptRunner::Callbacks cb;
  cb.finished = [&](const std::string&) { ++finished; };
  const std::vector<int32_t> entries = {1, 0x6c, 0x100, 1, 3, 0, 0, 0, 255, 0};
  // Ten ints: one write and one 255 ms delay, repeated up to a million cycles on device 0.
  ASSERT_TRUE(runner.Start(ScriptRunner::kLoop, entries.data(), 10, 0, 1000000, cb));
  ASSERT_EQ(inDelay.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Stop returns once the run has ended, so Running is already false and finished is never called.
  // The third cycle lacks its Delay line because the stop comes inside that delay.
  runner.Stop();
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(finished.load(), 0);
  const std::string cycle = "0x01,0x6c,0x0100,0x0001,0x03 PASS\n";
  EXPECT_EQ(testfiles::ReadAll(runner.LastLogPath()), "The1Time\r\n" + cycle + "Delay(255)\r\nThe2Time\r\n" + cycle +
                                                          "Delay(255)\r\nThe3Time\r\n" + cycle);
  runner.Stop();  // nothing runs: returns at once
  runner.SetWait(nullptr);
  // Only the write (five ints) and two cycles, with no wait hook: the run ends by itself, and Wait
  // blocks until it does.
  ASSERT_TRUE(runner.Start(ScriptRunner::kLoop, entries.data(), 5, 0, 2, cb));
  runner.Wait();
  EXPECT_EQ(finished.load(), 1) << "a run that ends by itself reports its end";
}

// Results 1, 0, 1, 0, 0 go to the three entries as follows: the first succeeds at once; the second
// fails, then succeeds on its retry and logs nothing; the third fails both tries. That makes five
// calls. The line counter skips the silent entry, so the failure is numbered 2.
TEST(ScriptRuns, ARetryThatSucceedsWritesNoLineAndKeepsTheCounter) {
  ScriptedSdk sdk;
  sdk.writeResults = {1, 0, 1, 0, 0};  // ok; fail then ok; fail twice
  const std::vector<int32_t> entries = {1, 0x6c, 0x100, 0x1234, 3, 1, 0x6c, 0x101, 2, 3, 1, 0x6c, 0x102, 3, 3};
  EXPECT_EQ(RunSlotToText(sdk, 2, entries),
            "1 Write ok 0x6c,0x0100,0x1234\n"
            "2 Write Fail  0x6c,0x0102,0x0003\n");
  EXPECT_EQ(sdk.calls.size(), 5u);
  EXPECT_EQ(sdk.calls[0], "W 108,256,4660,3") << "slots 2 and 3 keep the 16-bit value";

  // The write fails once and succeeds on its retry, so the file holds only the cycle header.
  ScriptedSdk loop;
  loop.writeResults = {0, 1};
  ScriptRunner runner(loop, "/nonexistent");
  std::FILE* f = std::tmpfile();
  runner.RunSendScript(f, {1, 0x6c, 0x100, 1, 3}, 1, 0, nullptr);
  EXPECT_EQ(std::ftell(f), static_cast<long>(sizeof("The1Time\r\n") - 1));
  std::fclose(f);
}

// Exercises mode 5 (a 2-byte register with the value split into four bytes, high first) and mode 7
// (a 4-byte register with only the low byte of 0x1ff). A mode 8 read fails on both tries and logs
// four zero bytes. exResults is consumed by both the Ex writes and the Ex reads.
TEST(ScriptRuns, SlotOneMultiByteModesDelaysAndProgress) {
  ScriptedSdk sdk;
  sdk.exResults = {1, 1, 0, 0, 1};
  std::vector<int> waits, progress;
  const std::vector<int32_t> entries = {
      1, 0x6c, 0x3000, 0x11223344, 5,  // 2-byte register, four data bytes
      1, 0x6c, 0x12345678, 0x1ff, 7,   // 4-byte register, the low byte
      2, 0x6c, 0x10, 0, 8,             // read fails, then fails again
      0, 0, 0, 300, 0,                 // slot 1 waits the full value
      2, 0x6c, 0x20, 0, 7,             // one byte read
  };
  EXPECT_EQ(RunSlotToText(sdk, 1, entries, &waits, &progress),
            "1 Write ok 0x6c,0x3000,0x0011,0x0022,0x0033,0x0044\n"
            "2 Write ok 0x6c,0x12345678,0x00ff\n"
            "3 read Fail  0x6c,0x0010,0x0000,0x0000,0x0000,0x0000\n"
            "4 read ok 0x6c,0x0020,0x00a0\n");
  // Decimal forms of the register and bytes: 0x3000 is 12288, and 0x11,0x22,0x33,0x44 are 17 34 51
  // 68.
  EXPECT_EQ(sdk.calls[0], "WX 12288/2: 17 34 51 68");
  EXPECT_EQ(sdk.calls[1], "WX 305419896/4: 255");
  // Slot 1 passes the delay through in full; the immediate run and the looped run keep only its
  // low byte.
  EXPECT_EQ(waits, std::vector<int>{300});
  EXPECT_EQ(progress, (std::vector<int>{0, 40, 80, 100}));
}

// The read succeeds and the 16-bit write succeeds. The delay of 300 becomes 44, its low byte. The
// next write fails both tries, so the run stops there and the last read is never made, leaving one
// read in the reads text.
TEST(ScriptRuns, ImmediateRunStopsAtTheFirstFailureAndKeepsItsReads) {
  ScriptedSdk sdk;
  sdk.writeResults = {1, 0, 0};
  std::vector<int> waits;
  const std::vector<int32_t> entries = {2, 0x6c, 0x16, 0, 3, 1, 0x6c, 0x100, 0x1ff, 3, 0, 0, 0, 300, 0,
                                        1, 0x6c, 0x101, 0x55, 3, 2, 0x6c, 0x17, 0, 3};
  ImmediateRunResult r = RunImmediateScript(sdk, 0, entries.data(), static_cast<int>(entries.size()),
                                            [&](int ms) { waits.push_back(ms); });
  EXPECT_EQ(r.failure, "addr=0x6c\xEF\xBC\x8Creg=0x0101,data=0x0055 abnormal");
  EXPECT_EQ(r.ReadsText(), "addr=0x6c\xEF\xBC\x8Creg=0x0016,data=0x0017\r\n");
  EXPECT_EQ(waits, std::vector<int>{44}) << "the immediate run's delays keep the low byte";
  EXPECT_EQ(sdk.calls[0], "W 108,256,511,3") << "16-bit value";

  // One read more than kImmediateMaxReads is refused before the bus is touched, which shows in the
  // 400 queued read results staying untaken.
  std::vector<int32_t> many;
  for (int i = 0; i <= kImmediateMaxReads; ++i) many.insert(many.end(), {2, 0x6c, 0x16, 0, 3});
  ScriptedSdk none;
  none.readResults.assign(400, 0);
  r = RunImmediateScript(none, 0, many.data(), static_cast<int>(many.size()));
  EXPECT_EQ(r.failure, "The script reads more than 333 registers and is not run.");
  EXPECT_EQ(none.readResults.size(), 400u) << "nothing was read";
}

// Slot 1's name carries a four-digit year, while slot 3's starts at the month. A name that already
// exists gets a _2 suffix rather than overwriting the earlier log.
TEST(ScriptRuns, LogNamesCarryTheDateAndNeverReplaceAnEarlierLog) {
  testfiles::TempDir dir{"script_logs"};
  std::tm t{};
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 15, t.tm_hour = 2, t.tm_min = 3, t.tm_sec = 4;
  const std::string folder = dir.path();
  EXPECT_EQ(NewScriptLogPath(folder, 1, t), folder + "/send_1_Register-20261215020304.txt");
  EXPECT_EQ(NewScriptLogPath(folder, 3, t), folder + "/send_3_Register-1215020304.txt");
  testfiles::WriteAll(folder + "/send_2_Register-1215020304.txt", "earlier");
  EXPECT_EQ(NewScriptLogPath(folder, 2, t), folder + "/send_2_Register-1215020304_2.txt");
}

// The looped run over SIM4208 through the real SDK, on the runner's own thread.
class ScriptSdkTest : public SdkTest {};

// The five lines parse to 25 ints. The looped run logs the delay of 300 as Delay(44). A read line
// ends with the value read instead of the mode: 0x1f read back from 0x0202 after the write, and
// 0x42 from 0x0016. The write to 0x5a fails.
TEST_F(ScriptSdkTest, LoopedRunLogByteForByte) {
  PowerSimModule(dev);
  testfiles::TempDir dir{"script_loop"};
  testfiles::WriteAll(dir / "loop.ini",
                      "[ParaList]\n"
                      "1,0x6c,0x0202,0x1f,3\n"
                      "0,0,0,300,0\n"
                      "2,0x6c,0x0202,0x1f,3\n"
                      "2,0x6c,0x0016,0,3\n"
                      "1,0x5a,0x0100,0x0102,3 // nobody at 0x5a\n");
  std::vector<int32_t> buf(kScriptBufferInts);
  const int n = ReadScriptParaList(dir / "loop.ini", buf.data(), kScriptBufferInts);
  ASSERT_EQ(n, 25);
  ZqSdk sdk;
  ScriptRunner runner(sdk, dir.path() + "/SendConfig");
  std::vector<int> waits;
  // The run holds at its first delay until the second start has been tried, so that a
  // quick run cannot end before it (which would let the second start through).
  std::promise<void> tried;
  // The shared future is copied into the hook, so the runner's thread can wait on it at the first
  // delay while the test still holds the promise.
  std::shared_future<void> triedSeen = tried.get_future().share();
  runner.SetWait([&waits, triedSeen](int ms) {
    waits.push_back(ms);
    if (waits.size() == 1) triedSeen.wait();
  });
  std::tm t{};
  t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2;
  // A fixed clock makes the log file's name predictable.
  runner.SetClock([t] { return t; });
  std::atomic<int> finished{0};
  std::string message;
  ScriptRunner::Callbacks cb;
  cb.finished = [&](const std::string& m) {
    message = m;
    ++finished;
  };
  ASSERT_TRUE(runner.Start(ScriptRunner::kLoop, buf.data(), n, dev, 2, cb));
  // A second Start is refused while the first run is still in progress.
  EXPECT_FALSE(runner.Start(ScriptRunner::kSlot1, buf.data(), n, dev, 1, cb)) << "one run at a time";
  tried.set_value();
  runner.Wait();
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(message, "Perform the end");
  EXPECT_EQ(runner.LastLogPath(), dir.path() + "/SendConfig/send_1_Register-20260102000000.txt");
  const std::string cycle =
      "0x01,0x6c,0x0202,0x001f,0x03 PASS\n"
      "Delay(44)\r\n"
      "0x02,0x6c,0x0202,0x001f,0x1f PASS\n"
      "0x02,0x6c,0x0016,0x0000,0x42 PASS\n"
      "0x01,0x5a,0x0100,0x0102,0x03 FAIL\n";
  EXPECT_EQ(testfiles::ReadAll(runner.LastLogPath()), "The1Time\r\n" + cycle + "The2Time\r\n" + cycle);
  EXPECT_EQ(waits, (std::vector<int>{44, 44}));
  EXPECT_FALSE(runner.Running());
}

}  // namespace
