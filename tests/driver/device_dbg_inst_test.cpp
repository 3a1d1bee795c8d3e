// The shared debug file: its record, its counter histories, the debug commands another
// process sends through it, and what a hostile writer of the mapping cannot do.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_files.h"
#include "device_fixture.h"
#include "video_fixture.h"
#include "driver/device/dbg_inst_file.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace {

using F = DbgInstFile;
constexpr uint32_t kPending = 0x80000000u;
constexpr const char* kClientEnv = "OSTREVO_DBG_CLIENT_DEVICE";
constexpr const char* kClientOutEnv = "OSTREVO_DBG_CLIENT_OUT";

// Another process's side of the protocol: open the file by the device's name, write a
// command, signal the event named in the record and wait for the notify event.
class DbgClient {
 public:
  bool Attach(const std::string& deviceName, std::string* why) {
    int error = 0;
    if (!file.Open(F::FilePath(deviceName.c_str()), F::kDefaultSize, &error)) return Fail(why, "no file");
    if (file.Word(F::kOffMagic) != F::kMagic || !(file.Word(F::kOffFlags) & 1)) return Fail(why, "not active");
    if (!command.Open(file.Text(F::kOffEventName, F::kEventNameSize), false, false)) return Fail(why, "no event");
    if (!notify.Open(file.Text(F::kOffNotifyName, F::kNotifyNameSize), false, false)) return Fail(why, "no notify");
    return true;
  }
  // Sends command `number`; the reply, or "<no answer>" after the deadline.
  std::string Send(uint32_t number, const std::string& text) {
    file.SetText(file.Word(F::kOffCommandArea), file.Word(F::kOffCommandArea + 4), text);
    file.StoreShared(F::kOffCommand, number | kPending);
    command.Set();
    const uint64_t deadline = platform::MonotonicMicros() + 20000000;
    while (file.LoadShared(F::kOffAnswer) != (number | kPending)) {
      if (platform::MonotonicMicros() > deadline) return "<no answer>";
      notify.Wait(200);
    }
    if (file.LoadShared(F::kOffCommand) != 0) return "<command word not cleared>";
    return file.Text(file.Word(F::kOffReplyArea), file.Word(F::kOffReplyArea + 4));
  }
  DbgInstFile file;
  DbgNamedEvent command, notify;

 private:
  static bool Fail(std::string* why, const char* text) {
    *why = text;
    return false;
  }
};

class DbgInstTest : public DeviceTest {
 protected:
  void SetUp() override {
    if (const char* home = getenv("HOME")) oldHome = home;
    setenv("HOME", home.path().c_str(), 1);
    DeviceTest::SetUp();
  }
  void TearDown() override {
    DeviceTest::TearDown();
    setenv("HOME", oldHome.c_str(), 1);
  }
  ZqDevBase* Base() { return static_cast<ZqDevBase*>(dev); }
  DbgInstFile& File() { return Base()->DbgInst()->file; }
  // DebugCommand with a reply buffer of `capacity` bytes; the reply in `reply`.
  int Command(const std::string& text, std::string* reply, int capacity = 65536) {
    std::vector<char> cmd(text.begin(), text.end());
    cmd.push_back('\0');
    std::vector<char> buf(static_cast<size_t>(capacity), '\x7f');
    int length = static_cast<int>(text.size());
    int size = capacity;
    const int r = Base()->DebugCommand(cmd.data(), &length, buf.data(), &size);
    reply->assign(buf.data(), strnlen(buf.data(), buf.size()));
    return r;
  }

  testfiles::TempDir home{"ostrevo_dbgi"};
  std::string oldHome;
};

TEST_F(DbgInstTest, RecordLayoutAndHistoriesAcrossOpens) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  const std::string path = F::FilePath(name.c_str());
  ASSERT_EQ(path.rfind(home.path() + "/.", 0), 0u) << path;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32768);

  DbgInstFile& f = File();
  EXPECT_EQ(f.Word(F::kOffMagic), F::kMagic);
  EXPECT_EQ(f.Word(F::kOffFlags) & 1, 1u);
  EXPECT_NE(f.Word64(F::kOffStartTime), 0u);
  EXPECT_EQ(f.Word64(F::kOffEndTime), 0u);
  EXPECT_EQ(f.Word(32), 7360u);
  EXPECT_EQ(f.Word(36), 8192u);
  EXPECT_EQ(f.Word(40), 424u);
  EXPECT_EQ(f.Word(44), 6880u);
  // Events carry the device's identity and a random part, never a bare "evt_".
  const std::string identity = Base()->Identity();
  ASSERT_GT(identity.size(), 8u);
  const std::string event = f.Text(F::kOffEventName, 32);
  EXPECT_EQ(event.rfind("evt_" + identity.substr(0, 9), 0), 0u) << event;
  EXPECT_GE(event.size(), 4u + 9u + 8u);
  EXPECT_EQ(f.Text(F::kOffNotifyName, 48), event + "_notify");
  // Part 1 first at 15616, part 3 after the empty part 2, areas share the rest.
  EXPECT_EQ(f.Word(F::kOffTemplates + 8), 15616u);
  const uint32_t part3 = f.Word(F::kOffTemplates + 16 * 3 + 8);
  EXPECT_EQ(f.Text(part3, 64).rfind("\r\nstream(base)\r\n.buffer: mode:<64,%u>", 0), 0u);
  const uint32_t cmdOff = f.Word(72), cmdSize = f.Word(76), replyOff = f.Word(80), replySize = f.Word(84);
  EXPECT_EQ(cmdOff + cmdSize, replyOff);
  EXPECT_EQ(replyOff + replySize, 32768u - 4);
  EXPECT_EQ(f.Word(32768 - 4), F::kTailMagic);
  EXPECT_LE(replySize - cmdSize, 1u);
  EXPECT_EQ(f.Text(F::kOffCounters, 30), "OpenCount");
  EXPECT_EQ(f.Text(F::kOffCounters + 42 * 160, 30), "SpecialI2cRwDataFailed(rw)");
  EXPECT_EQ(f.CounterValue(0, 0), 1u);
  EXPECT_EQ(Base()->InitDbgInst(32768, name.c_str()), 7);  // already mapped

  // Close marks the record inactive; the next open keeps the histories.
  ASSERT_EQ(dev->Close(), ZQ_OK);
  EXPECT_FALSE(File().IsOpen());
  {
    DbgClient reader;
    int error = 0;
    ASSERT_TRUE(reader.file.Open(path, 32768, &error));
    EXPECT_EQ(reader.file.Word(F::kOffFlags) & 1, 0u);
    EXPECT_NE(reader.file.Word64(F::kOffEndTime), 0u);
    // Another writer leaves a foreign name in record 5: only that record is reset.
    reader.file.SetText(F::kOffCounters + 5 * 160, 30, "Bogus");
    reader.file.SetWord64(F::kOffCounters + 5 * 160 + 40, 77);
  }
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_EQ(File().CounterNext(0), 2u);
  EXPECT_EQ(File().CounterValue(0, 1), 1u + 2u);  // the open counter is added
  EXPECT_EQ(File().Text(F::kOffCounters + 5 * 160, 30), "GrabTimeout");
  EXPECT_EQ(File().CounterValue(5, 0), 0u);
  ASSERT_EQ(dev->Close(), ZQ_OK);

  // A record with another magic is cleared first.
  {
    DbgClient reader;
    int error = 0;
    ASSERT_TRUE(reader.file.Open(path, 32768, &error));
    reader.file.SetWord(F::kOffMagic, 0x12345678);
  }
  ASSERT_EQ(dev->Open(), ZQ_OK);
  EXPECT_EQ(File().CounterNext(0), 1u);
  EXPECT_EQ(File().CounterValue(0, 0), 3u);
}

TEST_F(DbgInstTest, FailedSensorOperationsAreRecorded) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  uint8_t block[64] = {};
  block[4] = 0x12;  // no device answers there
  block[16] = 3;
  ASSERT_NE(dev->Ctrl(0, 41, 0, block, sizeof(block)), ZQ_OK);
  ASSERT_NE(dev->Ctrl(0, 41, 0, block, sizeof(block)), ZQ_OK);
  // The register-write counter goes to record 34, set to its value at each failure.
  EXPECT_EQ(Base()->FailureCount(kDirectRegWrite), 2u);
  EXPECT_EQ(File().CounterNext(34), 2u);
  EXPECT_EQ(File().CounterValue(34, 0), 1u);
  EXPECT_EQ(File().CounterValue(34, 1), 2u);
  EXPECT_EQ(File().CounterNext(35), 0u);
  EXPECT_EQ(File().CounterNext(40), 0u);  // nothing failed there
}

TEST(DbgInstFileTest, CounterRingAndNames) {
  testfiles::TempDir dir("ostrevo_dbgi");
  DbgInstFile f;
  int error = 0;
  ASSERT_TRUE(f.Open(dir / "x.dbgi", F::kDefaultSize, &error)) << error;
  f.CheckCounterNames();
  // Next index 7: the sample goes to slot 7, the index wraps, the value builds on it.
  f.SetByte(F::kOffCounters + 3 * 160 + 30, 7);
  f.CounterAdd(3, 5, 1000);
  EXPECT_EQ(f.CounterNext(3), 0u);
  EXPECT_EQ(f.CounterTime(3, 7), 1000u);
  EXPECT_EQ(f.CounterValue(3, 7), 5u);
  f.CounterAdd(3, 2, 2000);
  EXPECT_EQ(f.CounterValue(3, 0), 7u);
  // Deltas of 0 or beyond 31 bits change nothing; a set value replaces.
  f.CounterAdd(3, 0, 3000);
  f.CounterAdd(3, 0x80000001u, 3000);
  f.CounterAdd(3, uint64_t{1} << 32, 3000);
  EXPECT_EQ(f.CounterNext(3), 1u);
  f.CounterSet(3, 42, 4000);
  EXPECT_EQ(f.CounterValue(3, 1), 42u);
  // An index byte beyond the ring counts as 0.
  f.SetByte(F::kOffCounters + 4 * 160 + 30, 200);
  f.CounterSet(4, 9, 5000);
  EXPECT_EQ(f.CounterValue(4, 0), 9u);

  // Names: safe for a path and an IPC name, cut with a hash when long.
  struct Case {
    std::string device;
    std::string safe;
  } cases[] = {
      {"FX3#SIM01", "FX3_SIM01"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"", "_"},
      {"a b/c\\d", "a_b_c_d"},
  };
  for (const Case& c : cases) EXPECT_EQ(F::SafeName(c.device.c_str()), c.safe) << c.device;
  const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
  EXPECT_LE(F::SafeName(longA.c_str()).size(), 120u);
  EXPECT_NE(F::SafeName(longA.c_str()), F::SafeName(longB.c_str()));
  const std::string idA = F::Identity(longA.c_str(), "/h/" + longA), idB = F::Identity(longB.c_str(), "/h/" + longB);
  EXPECT_LE(idA.size(), 27u);
  EXPECT_NE(idA, idB);
  // The same device under two homes gets two identities.
  EXPECT_NE(F::Identity("dev", "/home/a/.dev.dbgi"), F::Identity("dev", "/home/b/.dev.dbgi"));
}

TEST_F(DbgInstTest, DebugCommands) {
  ASSERT_NE(Make(), nullptr);
  std::string reply;
  EXPECT_EQ(Command("stream", &reply), ZQ_ERROR_NOT_SUPPORTED);  // no instance before Open
  ASSERT_EQ(dev->Open(), ZQ_OK);
  uint16_t sensorValue = 0;
  const int sensorStatus = Base()->ReadSensorReg(0x6c, 0x0016, &sensorValue, 3, 0);
  const std::string sensorReply = sensorStatus == ZQ_OK
                                      ? "[OK], rd-sen 0x6c 0x0016, val:0x" + [&] {
                                          char b[16];
                                          snprintf(b, sizeof(b), "%08x", sensorValue);
                                          return std::string(b);
                                        }()
                                      : "[NG], rd-sen 0x6c 0x0016, err:" + std::to_string(sensorStatus);
  struct Case {
    const char* command;
    int status;
    std::string reply;
  } cases[] = {
      {"rd-sen 0x6c 0x0016", sensorStatus, sensorReply},
      {"rd-sen 0x6c 0x0016 a9d9", ZQ_NOT_HANDLED, ""},         // unknown mode
      {"rd-sen 0x6c", ZQ_NOT_HANDLED, ""},                     // too few words
      {"rd-gvr 0x10", ZQ_ERROR_NOT_SUPPORTED, "[NG], rd-gvr 0x10, err:-2"},
      {"wr-fpga 0x10 0x1", ZQ_ERROR_NOT_SUPPORTED, "[NG], wr-fpga 0x10 0x1, err:-2"},
      {"wr-gvr 0x10 zz", ZQ_NOT_HANDLED, ""},
      {"FRAME", ZQ_OK, ""},                                    // part 4 is empty
      {"nothing", ZQ_NOT_HANDLED, ""},
      {"update device", ZQ_OK, "[OK], update successful"},
      {"uldd", 0, "[NG], uldd, err:0"},
      {"lddrun hello", 0, "[NG], lddrun hello, err:0"},
      // Code named by another process loads only when allowed, never by default.
      {"ldd /tmp/evil.so", ZQ_ERROR_ACCESS_DENIED, "[NG], ldd /tmp/evil.so, err:-31"},
      {"ldd evil.so", ZQ_ERROR_ACCESS_DENIED, "[NG], ldd evil.so, err:-31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Command(c.command, &reply), c.status) << c.command;
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  // "stream" renders part 3 over the values area.
  const StreamSettings buffer = Base()->Stream().Settings();
  ASSERT_EQ(Command("stream", &reply), ZQ_OK);
  EXPECT_EQ(reply, "\r\nstream(base)\r\n.buffer: mode:" + std::to_string(buffer.skip) +
                       "; lite:0; size:0; num:" + std::to_string(buffer.frames) +
                       "; resv:1\r\n"
                       ".frame: cnt:0; drop:0; ok:0; proc:0; ignore:0; out:0; rate:0.000000; proc_rate:0.000000\r\n"
                       "..err: problem:0; crc_err:0; ecc_err:0; id_err:0; size_err:0; time_err:0.000000\r\n");
  // "misc" shows the base part with the device's name; a small buffer cuts the reply.
  ASSERT_EQ(Command("misc", &reply), ZQ_OK);
  EXPECT_NE(reply.find(".dev_name:" + name + "\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find(".sn:" + std::string(Base()->Identity()) + "\r\n"), std::string::npos);
  ASSERT_EQ(Command("misc", &reply, 10), ZQ_OK);
  EXPECT_EQ(reply.size(), 9u);

  // "update" refreshes the values only with "misc" (or "all").
  DbgInstFile& f = File();
  f.SetWord(F::kValuesOffset + 4 * 67, 999);
  ASSERT_EQ(Command("update device", &reply), ZQ_OK);
  EXPECT_EQ(f.Word(F::kValuesOffset + 4 * 67), 999u);
  ASSERT_EQ(Command("update misc", &reply), ZQ_OK);
  EXPECT_EQ(f.Word(F::kValuesOffset + 4 * 67), buffer.frames);

  // The console's "frame" shows the stream statistics and the board's frame count.
  board->Memory().SetWord(0x01000800, 1234);
  char console[16] = "frame";
  std::vector<char> out(4096);
  int cap = static_cast<int>(out.size());
  int len = static_cast<int>(sizeof(console));
  ASSERT_EQ(dev->ExtCtrl(20, 0, console, &len, out.data(), &cap), ZQ_OK);
  const std::string frame = out.data();
  EXPECT_EQ(frame.rfind(name + "[GrabFrame]\r\n problem:0, drop:0, count:0, ok:0, proc:0(rate:0.000000)", 0), 0u)
      << frame;
  EXPECT_NE(frame.find(" OrgFrameCnt:1234\r\n crc_err:0, ecc_err:0, id_err:0, size_err:0, time_err:0\r\n\r\n"),
            std::string::npos)
      << frame;
}

TEST_F(DbgInstTest, HostileMappingNeitherCrashesNorRedirects) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  DbgClient client;
  std::string why;
  ASSERT_TRUE(client.Attach(name, &why)) << why;
  DbgInstFile& m = client.file;  // the other process's side
  const uint32_t replyOff = m.Word(F::kOffReplyArea), replySize = m.Word(F::kOffReplyArea + 4);
  const uint32_t cmdOff = m.Word(F::kOffCommandArea), cmdSize = m.Word(F::kOffCommandArea + 4);
  // Template 3: fields with unlisted formats, indices at and beyond the values area, a
  // text without its NUL that ends with the areas (the tail mark follows).
  const std::string hostile = "A<97,%s>B<97,%n>C<2047,%llu>D<2048,%u>E<65535,%x>F<97,%999999999f>G<97,%u";
  const uint32_t at = 32768 - F::kTailSize - static_cast<uint32_t>(hostile.size());
  m.SetBytes(at, hostile.data(), static_cast<uint32_t>(hostile.size()));
  m.SetWord(F::kOffTemplates + 16 * 3 + 8, at);
  m.SetWord(F::kOffTemplates + 16 * 3 + 12, static_cast<uint32_t>(hostile.size()));
  // Template 4 points beyond the mapping, template 2 runs past its end.
  m.SetWord(F::kOffTemplates + 16 * 4 + 8, 0xFFFFFFF0u);
  m.SetWord(F::kOffTemplates + 16 * 4 + 12, 64);
  m.SetWord(F::kOffTemplates + 16 * 2 + 8, 32760);
  m.SetWord(F::kOffTemplates + 16 * 2 + 12, 0xFFFFFFFFu);
  // The areas are moved to the record and the counters' next indices garbled.
  m.SetWord(F::kOffCommandArea, 0);
  m.SetWord(F::kOffCommandArea + 4, 0xFFFFFFFFu);
  m.SetWord(F::kOffReplyArea, 64);
  m.SetWord(F::kOffReplyArea + 4, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < F::kCounterCount; ++i) m.SetByte(F::kOffCounters + 160 * i + 30, 0xEE);
  // A command text filling its whole area, without a NUL.
  m.Fill(cmdOff, 's', cmdSize);

  std::string reply;
  ASSERT_EQ(Command("stream", &reply), ZQ_OK);
  EXPECT_EQ(reply, "ABCDEFG") << reply;  // only the listed formats print, and inside the values
  EXPECT_EQ(Command("frame", &reply), ZQ_OK);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Command("device", &reply), ZQ_OK);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(Base()->RecordDbgInstCounters(0x2 | 0x8 | 0x20 | 0x40), ZQ_OK);

  // The thread takes the over-long command and answers in the area it laid out.
  m.StoreShared(F::kOffCommand, 5 | kPending);
  client.command.Set();
  const uint64_t deadline = platform::MonotonicMicros() + 20000000;
  while (m.LoadShared(F::kOffAnswer) != (5 | kPending) && platform::MonotonicMicros() < deadline) client.notify.Wait(200);
  EXPECT_EQ(m.LoadShared(F::kOffAnswer), 5 | kPending);
  EXPECT_EQ(m.Word(0), F::kMagic);  // the record was not overwritten by a reply
  EXPECT_EQ(m.Text(replyOff, replySize), "");
  // Through the areas it laid out, the instance still answers.
  m.SetWord(F::kOffCommandArea, cmdOff);
  m.SetWord(F::kOffCommandArea + 4, cmdSize);
  m.SetWord(F::kOffReplyArea, replyOff);
  m.SetWord(F::kOffReplyArea + 4, replySize);
  EXPECT_EQ(client.Send(6, "update all"), "[OK], update successful");
}

// Two boards in one process: each device object has its own file and events, and a
// command sent to one is answered by that one only.
// Another process of the same user shrinks the file under the mapping: the next use
// finds it out, grows the file back and lays the record out anew instead of touching
// pages past the file's end (which would kill the program).
TEST_F(DbgInstTest, AFileShrunkByAnotherProcessIsResetNotACrash) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  const std::string path = F::FilePath(name.c_str());
  for (off_t size : {off_t{0}, off_t{100}, off_t{20000}}) {
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    std::string reply;
    EXPECT_EQ(Command("misc", &reply), ZQ_OK) << size;
    EXPECT_NE(reply.find(".dev_name:" + name), std::string::npos) << reply;
    EXPECT_EQ(Base()->RecordDbgInstCounters(0x2 | 0x8 | 0x20 | 0x40), ZQ_OK);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32768) << "grown back after a shrink to " << size;
    DbgInstFile& f = File();
    EXPECT_EQ(f.Word(F::kOffMagic), F::kMagic);
    EXPECT_EQ(f.Word(F::kOffFlags) & 1, 1u);
    EXPECT_EQ(f.Text(F::kOffCounters, 30), "OpenCount");
  }
  // A client attaching now finds a working instance.
  DbgClient client;
  std::string why;
  ASSERT_TRUE(client.Attach(name, &why)) << why;
  EXPECT_NE(client.Send(1, "misc").find(".dev_name:" + name), std::string::npos);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  client.file.Close();
  EXPECT_EQ(dev->Close(), ZQ_OK);
}

// Another process shrinks and regrows the file over and over while the device records
// its counters, renders templates and answers commands: no access faults (the probe
// that found this died of SIGBUS within a second), and once the other process stops the
// instance serves a whole record again.
TEST_F(DbgInstTest, AFileShrunkAndRegrownMeanwhileNeverFaults) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  const std::string path = F::FilePath(name.c_str());
  std::atomic<bool> stop{false};
  std::atomic<int> shrinks{0};
  std::thread other([&] {
    for (int i = 0; !stop.load(); ++i) {
      const off_t sizes[] = {0, 100, 8000, 20000};
      if (truncate(path.c_str(), sizes[i % 4]) == 0 && truncate(path.c_str(), 32768) == 0) ++shrinks;
    }
  });
  int uses = 0;
  std::string reply;
  while (uses < 3000 || shrinks.load() < 1000) {
    // While the file is being destroyed a use may be refused; it never faults.
    Base()->RecordDbgInstCounters(0x2 | 0x8 | 0x20 | 0x40);
    Base()->UpdateDbgInst(~0u);
    Command(uses % 2 ? "misc" : "stream", &reply);
    ++uses;
  }
  stop = true;
  other.join();
  ASSERT_EQ(Command("misc", &reply), ZQ_OK);
  EXPECT_NE(reply.find(".dev_name:" + name), std::string::npos) << reply;
  DbgInstFile& f = File();
  EXPECT_EQ(f.Word(F::kOffMagic), F::kMagic);
  EXPECT_EQ(f.Text(F::kOffCounters + 42 * 160, 30), "SpecialI2cRwDataFailed(rw)");
  DbgClient client;
  std::string why;
  ASSERT_TRUE(client.Attach(name, &why)) << why;
  EXPECT_EQ(client.Send(1, "update all"), "[OK], update successful");
  EXPECT_EQ(dev->Close(), ZQ_OK);
}

// The events are created exclusively under names nobody could guess: a name planted
// beforehand is never taken over, and two device objects of one board each remove only
// their own names.
TEST_F(DbgInstTest, EventNamesAreExclusiveAndEachObjectRemovesOnlyItsOwn) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  const std::string first = File().Text(F::kOffEventName, 32);
  ZqDevInterface* twin = CreateDeviceObj(name.c_str());
  ASSERT_NE(twin, nullptr);
  // The twin's open of the board itself is refused (the board is open), but its
  // instance names are its own.
  static_cast<ZqDevBase*>(twin)->InitDbgInst(F::kDefaultSize, name.c_str());
  const std::string second = static_cast<ZqDevBase*>(twin)->DbgInst()->eventName;
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(static_cast<ZqDevBase*>(twin)->UninitDbgInst(), ZQ_OK);
  EXPECT_EQ(DeleteDeviceObj(twin), ZQ_OK);
  // The first object's names outlive the twin's close.
  DbgNamedEvent probe;
  EXPECT_TRUE(probe.Open(first, false, false));
  probe.Close();
  EXPECT_EQ(dev->Close(), ZQ_OK);
  EXPECT_FALSE(probe.Open(first, false, false)) << "removed with its own device object";

  // A name that exists already and is not this user's alone is refused.
  const std::string planted = "evt_planted_" + std::to_string(getpid());
  DbgNamedEvent owner;
  ASSERT_TRUE(owner.Open(planted, true, false));
  ASSERT_EQ(chmod(("/dev/shm/sem." + planted).c_str(), 0666), 0);
  DbgNamedEvent taker;
  EXPECT_FALSE(taker.Open(planted, true, false));
  ASSERT_EQ(chmod(("/dev/shm/sem." + planted).c_str(), 0600), 0);
  EXPECT_TRUE(taker.Open(planted, true, false)) << "this user's own, private name";
  taker.Close(true);  // not its creator: the name stays
  EXPECT_TRUE(taker.Open(planted, false, false));
  taker.Close();
  owner.Close(true);
  EXPECT_FALSE(taker.Open(planted, false, false));
}

TEST_F(DbgInstTest, TwoDevicesDoNotCrossTalk) {
  setenv("TESTRIG_SIM", "2", 1);
  usb::ResetSimBoardsForTests();
  char* names[32] = {};
  ASSERT_EQ(EnumeratePaths({usb::SimBoardPath(1), usb::SimBoardPath(2)}, names, nullptr), 2);
  const std::string nameA = names[0], nameB = names[1];
  for (char* p : names) free(p);
  ASSERT_NE(nameA, nameB);
  ZqDevInterface* a = CreateDeviceObj(nameA.c_str());
  ZqDevInterface* b = CreateDeviceObj(nameB.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->Open(), ZQ_OK);
  ASSERT_EQ(b->Open(), ZQ_OK);
  EXPECT_STRNE(static_cast<ZqDevBase*>(a)->Identity(), static_cast<ZqDevBase*>(b)->Identity());
  DbgClient ca, cb;
  std::string why;
  ASSERT_TRUE(ca.Attach(nameA, &why)) << why;
  ASSERT_TRUE(cb.Attach(nameB, &why)) << why;
  EXPECT_NE(F::FilePath(nameA.c_str()), F::FilePath(nameB.c_str()));
  EXPECT_NE(ca.file.Text(F::kOffEventName, 32), cb.file.Text(F::kOffEventName, 32));
  for (int round = 1; round <= 3; ++round) {
    const std::string ra = ca.Send(static_cast<uint32_t>(round), "misc");
    EXPECT_NE(ra.find(".dev_name:" + nameA + "\r\n"), std::string::npos) << ra;
    EXPECT_EQ(cb.file.LoadShared(F::kOffAnswer), static_cast<uint32_t>(round - 1 ? (round - 1) | kPending : 0));
    const std::string rb = cb.Send(static_cast<uint32_t>(round), "misc");
    EXPECT_NE(rb.find(".dev_name:" + nameB + "\r\n"), std::string::npos) << rb;
  }
  EXPECT_EQ(a->Close(), ZQ_OK);
  EXPECT_EQ(b->Close(), ZQ_OK);
  EXPECT_EQ(DeleteDeviceObj(a), ZQ_OK);
  EXPECT_EQ(DeleteDeviceObj(b), ZQ_OK);
}

// A video run: the values area and the console show the stream's statistics, and the
// close of the device adds the run to the play counter.
class DbgVideoTest : public VideoTest {
 protected:
  void SetUp() override {
    if (const char* h = getenv("HOME")) oldHome = h;
    setenv("HOME", home.path().c_str(), 1);
    VideoTest::SetUp();
  }
  void TearDown() override {
    VideoTest::TearDown();
    setenv("HOME", oldHome.c_str(), 1);
  }
  testfiles::TempDir home{"ostrevo_dbgi"};
  std::string oldHome;
};

TEST_F(DbgVideoTest, StreamStatisticsReachTheValuesAndTheConsole) {
  constexpr int W = 320, H = 240;
  StartSensor(W, H);
  SetGeometry(W, H, kRaw8);
  ASSERT_EQ(dev->OpenVideo(Raw8Bytes(W, H)), ZQ_OK);
  for (int k = 0; k < 5; ++k) {
    FrameRecord r{};
    ASSERT_EQ(dev->GrabFrameDirect(&r), ZQ_OK);
    EXPECT_EQ(dev->ReleaseFrame(&r), ZQ_OK);
  }
  ASSERT_EQ(dev->CloseVideo(), ZQ_OK);
  const StreamStatistics s = dev->HostStreamStatistics();  // every frame the host dropped in `dropped`
  ASSERT_GE(s.delivered, 5u);

  char command[] = "stream";
  std::vector<char> reply(4096);
  int length = 6, size = static_cast<int>(reply.size());
  ASSERT_EQ(dev->DebugCommand(command, &length, reply.data(), &size), ZQ_OK);
  const std::string text = reply.data();
  const std::string frame = "cnt:" + std::to_string(s.published + s.dropped - s.replaced) + "; drop:" + std::to_string(s.dropped) +
                            "; ok:" + std::to_string(s.published) + "; proc:" + std::to_string(s.published) +
                            "; ignore:" + std::to_string(s.dropped) + "; out:" + std::to_string(s.delivered) + ";";
  EXPECT_NE(text.find(".frame: " + frame), std::string::npos) << text;
  EXPECT_EQ(text.find("rate:0.000000;"), std::string::npos) << text;  // a measured rate

  char console[16] = "frame";
  int cap = static_cast<int>(reply.size()), len = static_cast<int>(sizeof(console));
  ASSERT_EQ(dev->ExtCtrl(20, 0, console, &len, reply.data(), &cap), ZQ_OK);
  EXPECT_NE(std::string(reply.data()).find(", out:" + std::to_string(s.delivered) + "(rate:"), std::string::npos)
      << reply.data();

  ASSERT_EQ(dev->Close(), ZQ_OK);
  DbgInstFile reader;
  int error = 0;
  ASSERT_TRUE(reader.Open(F::FilePath(name.c_str()), F::kDefaultSize, &error));
  EXPECT_EQ(reader.CounterNext(2), 1u);
  EXPECT_EQ(reader.CounterValue(2, 0), s.opens);  // "PlayCount"
  // The close of the video records the time between the caller's grabs: the last one in
  // "GetFrameIntv(us)", the longest of the run in "GetFrameIntvMax(us)".
  EXPECT_GT(s.grabIntervalUs, 0u);
  EXPECT_GE(s.grabIntervalMaxUs, s.grabIntervalUs);
  EXPECT_EQ(reader.CounterNext(32), 1u);
  EXPECT_EQ(reader.CounterValue(32, 0), s.grabIntervalUs);
  EXPECT_EQ(reader.CounterValue(33, 0), s.grabIntervalMaxUs);
}

// The client half of the next test: runs only in the child process it starts.
TEST(DbgInstClient, SendsCommands) {
  const char* device = getenv(kClientEnv);
  const char* outPath = getenv(kClientOutEnv);
  if (!device || !outPath) GTEST_SKIP() << "runs as the forked client only";
  DbgClient client;
  std::string why;
  std::ofstream out(outPath, std::ios::binary);
  if (!client.Attach(device, &why)) {
    out << "attach failed: " << why;
    FAIL() << why;
  }
  out << client.Send(1, "rd-sen 0x6c 0x0016") << '\0' << client.Send(2, "stream");
}

TEST_F(DbgInstTest, AnotherProcessSendsCommands) {
  ASSERT_NE(Make(), nullptr);
  ASSERT_EQ(dev->Open(), ZQ_OK);
  uint16_t value = 0;
  ASSERT_EQ(Base()->ReadSensorReg(0x6c, 0x0016, &value, 3, 0), ZQ_OK);
  const std::string outPath = home / "client.out";
  // The child starts a fresh program: nothing of this process's threads comes along.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv(kClientEnv, name.c_str(), 1);
    setenv(kClientOutEnv, outPath.c_str(), 1);
    // The client's own test report goes beside its output.
    if (FILE* log = freopen((outPath + ".log").c_str(), "w", stdout)) (void)log;
    execl("/proc/self/exe", "driver_tests", "--gtest_filter=DbgInstClient.SendsCommands", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const uint64_t deadline = platform::MonotonicMicros() + 60000000;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && platform::MonotonicMicros() < deadline) platform::SleepMs(20);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the client did not end";
  }
  ASSERT_TRUE(WIFEXITED(status)) << testfiles::ReadAll(outPath + ".log");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = testfiles::ReadAll(outPath);
  const size_t split = out.find('\0');
  ASSERT_NE(split, std::string::npos) << out;
  char expect[64];
  snprintf(expect, sizeof(expect), "[OK], rd-sen 0x6c 0x0016, val:0x%08x", value);
  EXPECT_EQ(out.substr(0, split), expect);
  EXPECT_EQ(out.substr(split + 1).rfind("\r\nstream(base)\r\n.buffer: mode:", 0), 0u) << out;
}

}  // namespace
