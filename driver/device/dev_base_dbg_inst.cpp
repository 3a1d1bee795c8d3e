// The shared debug file of the device object: its initialisation and release, the
// debug-instance thread that runs another process's commands, the commands themselves,
// the text templates, the values area and the counter histories.
//
// Everything in the file may be changed by another process at any time (its size too):
// the file is read and written with pread/pwrite, never mapped, so nothing another
// process does can fault here; offsets, lengths and texts taken from it are bounded by
// the laid-out size, the command and reply areas are those laid out here, and template
// formats are whitelisted.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device/dbg_inst_file.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/number.h"
#include "platform/paths.h"

namespace {

using F = DbgInstFile;
constexpr uint32_t kPending = 0x80000000u;
constexpr int kStatusBufferSmall = -52;
// Extension entry: (device object, code, text, reply, reply size).
using LddRunFn = int (*)(void*, int, const char*, char*, int);

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof(buf) - 1)) : std::string();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A number of a command: the whole word, hexadecimal after "0x", else decimal.
bool Number(const char* word, uint32_t* value) {
  if (!word) return false;
  const std::string_view t(word);
  if (t.empty() || t.find_first_of("+- ") != std::string_view::npos) return false;
  return platform::ScanNumber(t, 0, value) == t.size();
}

// Sensor register mode by its console name (default a2d1).
bool Mode(const char* word, uint8_t* mode) {
  static const struct {
    const char* name;
    uint8_t mode;
  } kModes[] = {{"a1d1", 0}, {"a1d2", 2}, {"a2d1", 3}, {"a2d2", 4}};
  if (!word) {
    *mode = 3;
    return true;
  }
  for (const auto& m : kModes)
    if (strcmp(word, m.name) == 0) {
      *mode = m.mode;
      return true;
    }
  return false;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&ProgramPath), &info) && info.dli_fname) return info.dli_fname;
  return ProgramPath();
}

std::string ModuleFolderReal() {
  const std::string folder = platform::ModuleFolder(reinterpret_cast<const void*>(&ProgramPath));
  char real[PATH_MAX];
  return realpath(folder.c_str(), real) ? std::string(real) : std::string();
}

// Debug extensions are code another process names: they load only when the plug-in's
// own zqdbg.ini allows it ([global] "allow_ldd" = 1), and only from the plug-in's own
// folder. The resolved path, or empty when refused.
std::string AllowedExtension(const std::string& name, std::string* why) {
  const std::string folder = ModuleFolderReal();
  if (folder.empty()) {
    *why = "no plug-in folder";
    return {};
  }
  if (platform::ReadIniInt(platform::JoinPath(folder, "zqdbg.ini"), "global", "allow_ldd", 0) != 1) {
    *why = "not allowed";
    return {};
  }
  const std::string candidate = name.find('/') == std::string::npos ? platform::JoinPath(folder, name) : name;
  char real[PATH_MAX];
  if (!realpath(candidate.c_str(), real)) {
    *why = "not found";
    return {};
  }
  const std::string resolved = real;
  const size_t slash = resolved.rfind('/');
  if (slash == std::string::npos || resolved.substr(0, slash) != folder) {
    *why = "outside the plug-in folder";
    return {};
  }
  return resolved;
}

// Marks a laid-out record as served: its start time, the open flag, and the magic last,
// but only when the tail mark written before the layout is still there, that is when no
// other process shrank the file while it was laid out (whatever a shrink took would read
// as zeros under a magic that says the record is whole). Called with the lock held.
bool PublishDbgRecord(DbgInstState& d) {
  DbgInstFile& f = d.file;
  f.SetWord64(F::kOffStartTime, d.openTimeUs);
  f.SetWord(F::kOffFlags, f.Word(F::kOffFlags) | 1u);
  if (!f.Intact() || f.Word(f.Size() - F::kTailSize) != F::kTailMagic) return false;
  f.StoreShared(F::kOffMagic, F::kMagic);
  return true;
}

}  // namespace

// ---- templates ----

int ZqDevBase::CreateDbgInstTextFormat(int part, char* out, int* length) {
  if (!m_pDbg->file.IsOpen()) return ZQ_ERROR_NO_LINK;
  if (!length) return ZQ_ERROR_PARAMETER;
  std::string text;
  if (part == 1) {
    text = "\r\nbase\r\n";
    text += Format(".app_path:%s\r\n", ProgramPath().c_str());
    text += Format(".module_path:%s\r\n", ModulePath().c_str());
    text += Format(".sn:%s\r\n", m_szIdentity);
    text += Format(".ver: base:%d.%d.%d; hw:%d.%d.%d.%d; \r\n", m_BaseVersion[0], m_BaseVersion[1], m_BaseVersion[2],
                   m_HwVersion.v[0], m_HwVersion.v[1], m_HwVersion.v[2], m_HwVersion.v[3]);
    text += Format(".dev_name:%s\r\n", m_pszDeviceName ? m_pszDeviceName : "");
    text += ".nurlog:zqdev\r\n";
    text += Format(".log_name:%s\r\n", m_pszDeviceName ? m_pszDeviceName : "");
  } else if (part == 3) {
    text = "\r\nstream(base)\r\n";
    text += Format(".buffer: mode:<%u,%%u>; lite:<%u,%%u>; size:<%u,%%u>; num:<%u,%%u>; resv:<%u,%%u>\r\n", 64, 65,
                   66, 67, 68);
    text += Format(".frame: cnt:<%u,%%u>; drop:<%u,%%u>; ok:<%u,%%u>; proc:<%u,%%u>; ignore:<%u,%%u>; out:<%u,%%u>; "
                   "rate:<%u,%%f>; proc_rate:<%u,%%f>\r\n",
                   97, 105, 96, 98, 99, 100, 102, 104);
    text += Format("..err: problem:<%u,%%u>; crc_err:<%u,%%u>; ecc_err:<%u,%%u>; id_err:<%u,%%u>; size_err:<%u,%%u>; "
                   "time_err:<%u,%%f>\r\n",
                   101, 106, 107, 108, 109, 110);
  }
  // *length holds the capacity of out; the text goes there with its NUL when it fits.
  const int capacity = *length;
  *length = static_cast<int>(text.size() + 1);
  if (!out || capacity < *length) return ZQ_ERROR_RANGE;
  memcpy(out, text.c_str(), text.size() + 1);
  return ZQ_OK;
}

void ZqDevBase::RenderDbgPart(int part, std::string* out) {
  DbgInstFile& f = m_pDbg->file;
  if (!f.IsOpen() || part < 0 || part >= static_cast<int>(F::kTemplateParts)) return;
  const uint32_t entry = F::kOffTemplates + F::kTemplateEntrySize * static_cast<uint32_t>(part);
  const uint32_t offset = f.Word(entry + 8);
  const uint32_t length = f.Word(entry + 12);
  if (length == 0 || !f.Inside(offset, length)) return;
  const std::string text = f.Text(offset, length);
  // A private copy of the values area (one read), its words in host order.
  std::vector<uint8_t> raw(F::kValuesSize);
  f.Read(F::kValuesOffset, raw.data(), F::kValuesSize);
  std::vector<uint32_t> values(F::kValuesSize / 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = platform::GetLe32(raw.data() + 4 * i);
  std::vector<char> rendered(65536);
  int n = 0;
  if (FormatDbgInstText(values.data(), text.c_str(), rendered.data(), static_cast<int>(rendered.size()), &n) == ZQ_OK)
    out->append(rendered.data(), static_cast<size_t>(n));
}

// ---- values and counters ----

void ZqDevBase::DbgStreamStats(DbgStreamValues* v) {
  // Every frame the host dropped, wherever: frames the board sent = out + dropped.
  const StreamStatistics s = HostStreamStatistics();
  v->ok = static_cast<uint32_t>(s.published);
  v->processed = static_cast<uint32_t>(s.published);
  v->dropped = static_cast<uint32_t>(s.dropped);
  v->ignored = static_cast<uint32_t>(s.dropped);
  v->count = static_cast<uint32_t>(s.published + s.dropped - s.replaced);  // frames the host received
  v->out = static_cast<uint32_t>(s.delivered);
  v->problems = static_cast<uint32_t>(s.failedGrabs);
  v->outRate = static_cast<float>(s.deliveryRate);
  v->processRate = static_cast<float>(s.publishRate);
  v->crcErrors = m_uFrameCrcErrors.load();
  v->eccErrors = 0;
  v->idErrors = m_uFrameIdErrors.load();
  const auto* q = dynamic_cast<const CZqQBase*>(this);
  v->sizeErrors = q ? q->SizeMismatchCount() : 0;
}

int ZqDevBase::UpdateDbgInst(unsigned flags) {
  if (!(flags & 0x8)) return ZQ_OK;
  DbgStreamValues v;
  DbgStreamStats(&v);
  // The stage's own copies: the SDK's threads may change the stored settings meanwhile.
  const StreamSettings b = m_Stream.Settings();
  const uint32_t size = m_Stream.Capacity();
  const uint32_t reserve = b.lite ? 2u : 1u;
  auto bits = [](float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
  };
  const std::pair<uint32_t, uint32_t> words[] = {
      {64, b.skip},        {65, b.lite},      {66, size},             {67, b.frames},     {68, reserve},
      {96, v.ok},          {97, v.count},     {98, v.processed},      {99, v.ignored},    {100, v.out},
      {101, v.problems},   {102, bits(v.outRate)}, {104, bits(v.processRate)}, {105, v.dropped},
      {106, v.crcErrors},  {107, v.eccErrors}, {108, v.idErrors},     {109, v.sizeErrors},
  };
  std::lock_guard<std::mutex> lock(m_pDbg->lock);
  DbgInstFile& f = m_pDbg->file;
  if (!DbgFileUsable()) return ZQ_OK;
  for (const auto& w : words) f.SetWord(F::kValuesOffset + 4 * w.first, w.second);
  return ZQ_OK;
}

int ZqDevBase::RecordDbgInstCounters(unsigned flags) {
  DbgInstState& d = *m_pDbg;
  // Gathered before the lock: the stream stage takes its own.
  const StreamStatistics s = (flags & (0x8 | 0x20)) ? m_Stream.Statistics() : StreamStatistics{};
  std::lock_guard<std::mutex> lock(d.lock);
  DbgInstFile& f = d.file;
  if (!DbgFileUsable()) return ZQ_ERROR_NO_LINK;
  const uint64_t now = DbgInstFile::NowUs();
  if (flags & 0x2) f.CounterAdd(0, static_cast<uint64_t>(std::max(m_nOpenCount, 0)), now);
  if (flags & 0x8) {
    if (d.openTimeUs && now > d.openTimeUs) f.CounterAdd(1, (now - d.openTimeUs) / 1000000, now);
    f.CounterAdd(2, s.opens, now);
    if (s.openFailures) f.CounterSet(3, s.openFailures, now);
  }
  if (flags & 0x20) {
    if (m_uDbgGrabStartUs && m_uDbgGrabEndUs > m_uDbgGrabStartUs)
      f.CounterAdd(4, (m_uDbgGrabEndUs - m_uDbgGrabStartUs) / 1000000, now);
    // The CRC errors of this run: the count grows over the device's life.
    const uint32_t crc = m_uFrameCrcErrors.load();
    if (crc != d.crcRecorded) f.CounterAdd(8, crc - d.crcRecorded, now);
    d.crcRecorded = crc;
    if (s.timeouts) f.CounterSet(5, s.timeouts, now);
    if (s.grabIntervalUs) {
      f.CounterSet(32, s.grabIntervalUs, now);
      f.CounterSet(33, s.grabIntervalMaxUs, now);
    }
  }
  if (flags & 0x40) {
    static constexpr uint32_t kRecords[kDirectOpCount] = {34, 35, 40, 41, 38, 39, 36, 37};
    for (int i = 0; i < kDirectOpCount; ++i)
      if (m_uDirectFail[i]) f.CounterSet(kRecords[i], m_uDirectFail[i], now);
  }
  return ZQ_OK;
}

// ---- initialisation and release ----

// Lays the record out in the file: the tail mark first, then header, event names,
// counters, templates, the command and reply areas. The magic is left clear: the record
// is served only once PublishDbgRecord finds the tail mark still there. Called with the
// lock held; on a failure the file is closed.
int ZqDevBase::LayOutDbgFile(unsigned mappingSize) {
  DbgInstState& d = *m_pDbg;
  DbgInstFile& f = d.file;
  const bool known = f.Word(F::kOffMagic) == F::kMagic && f.Word(F::kOffCountersSize) == F::kCountersBytes;
  f.StoreShared(F::kOffMagic, 0);
  // A shrink from here on takes the tail mark with it, so a layout that lost anything
  // to another process is never taken for a whole one.
  const uint32_t areasEnd = mappingSize - F::kTailSize;
  f.SetWord(areasEnd, F::kTailMagic);
  if (!known) f.Fill(0, 0, F::kRecordSize);
  f.SetWord(F::kOffFlags, f.Word(F::kOffFlags) & ~1u);
  if (d.eventName.empty()) d.eventName = DbgInstFile::EventName(m_szIdentity);
  const std::string& event = d.eventName;
  f.SetText(F::kOffEventName, F::kEventNameSize, event);
  f.SetText(F::kOffNotifyName, F::kNotifyNameSize, event + "_notify");
  f.SetWord64(F::kOffStartTime, 0);
  f.SetWord64(F::kOffEndTime, 0);
  f.StoreShared(F::kOffCommand, 0);
  f.StoreShared(F::kOffAnswer, 0);
  f.CheckCounterNames();
  f.SetWord(F::kOffValuesOffset, F::kValuesOffset);
  f.SetWord(F::kOffValuesSize, F::kValuesSize);
  f.SetWord(F::kOffCountersOffset, F::kOffCounters);
  f.SetWord(F::kOffCountersSize, F::kCountersBytes);

  // Template parts, each padded to 8 bytes, then the command and reply areas.
  uint32_t offset = F::kTemplatesStart;
  std::vector<char> text;
  for (uint32_t part = 0; part < F::kTemplateParts && offset < areasEnd; ++part) {
    int length = static_cast<int>(areasEnd - offset);
    text.assign(static_cast<size_t>(length), '\0');
    const int ret = CreateDbgInstTextFormat(static_cast<int>(part), text.data(), &length);
    if (ret == ZQ_ERROR_RANGE) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "InitDbgInst: buffer is small\r\n");
      f.Close();
      return kStatusBufferSmall;
    }
    if (ret != ZQ_OK) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName,
             "InitDbgInst: CreateDbgInstTextFormat failed with err:%d, part:%u\r\n", ret, part);
      f.Close();
      return ret;
    }
    f.SetBytes(offset, text.data(), static_cast<uint32_t>(length));
    const uint32_t entry = F::kOffTemplates + F::kTemplateEntrySize * part;
    f.SetWord(entry, 0);
    f.SetWord(entry + 4, 0);
    f.SetWord(entry + 8, offset);
    f.SetWord(entry + 12, static_cast<uint32_t>(length));
    offset += (static_cast<uint32_t>(length) + 7) / 8 * 8;
  }
  d.commandOffset = d.commandSize = d.replyOffset = d.replySize = 0;
  if (offset < areasEnd) {
    const uint32_t rest = areasEnd - offset;
    d.commandOffset = offset;
    d.commandSize = rest / 2;
    d.replyOffset = offset + rest / 2;
    d.replySize = rest - rest / 2;
  }
  f.SetWord(F::kOffCommandArea, d.commandOffset);
  f.SetWord(F::kOffCommandArea + 4, d.commandSize);
  f.SetWord(F::kOffReplyArea, d.replyOffset);
  f.SetWord(F::kOffReplyArea + 4, d.replySize);
  return ZQ_OK;
}

// Whether the file may be served, called with the lock held before each use. A file
// another process shrank is grown back and laid out anew; so is one it shrank and grew
// again, which shows as a record without its tail mark. The magic is set only over a
// layout no shrink touched, so a layout that could not be made whole (another process
// still at it) leaves it clear and the next use lays the record out again.
bool ZqDevBase::DbgFileUsable() {
  DbgInstState& d = *m_pDbg;
  DbgInstFile& f = d.file;
  if (!f.IsOpen()) return false;
  auto whole = [&] {
    return f.Word(F::kOffMagic) == F::kMagic && f.Word(f.Size() - F::kTailSize) == F::kTailMagic;
  };
  if (f.Intact() && whole()) return true;
  // Laid out anew; a shrink in the middle of the layout is seen and the layout made
  // again (a few times at most: another process may never stop).
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!f.IsOpen()) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "DbgInst: the shared file shrank and cannot grow back\r\n");
      return false;
    }
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_WARN, m_pszDeviceName,
           "DbgInst: the shared file was shrunk or overwritten, it is reset\r\n");
    if (LayOutDbgFile(f.Size()) != ZQ_OK) return false;
    if (PublishDbgRecord(d)) return true;
  }
  return false;
}

int ZqDevBase::InitDbgInst(unsigned mappingSize, const char* name) {
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "InitDbgInst, %s, sizeof(DsDbgInst_t)=%d\r\n", name ? name : "",
         static_cast<int>(F::kRecordSize));
  DbgInstState& d = *m_pDbg;
  {
    std::unique_lock<std::mutex> lock(d.lock);
    DbgInstFile& f = d.file;
    if (f.IsOpen()) return 7;
    // The values area and the template table must fit whatever the size asked for.
    if (mappingSize < F::kTemplatesStart + F::kTailSize) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "InitDbgInst: buffer is small\r\n");
      return kStatusBufferSmall;
    }
    const std::string path = DbgInstFile::FilePath(name);
    int error = 0;
    if (path.empty() || !f.Open(path, mappingSize, &error)) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_WARN, m_pszDeviceName, "InitDbgInst: MapViewOfFile failed, LastErr:%d\r\n", error);
      return 0;
    }
    if (const int ret = LayOutDbgFile(mappingSize); ret != ZQ_OK) return ret;
    const std::string event = d.eventName;

    // Signals left from an earlier user are taken: they carry no command.
    if (!d.command.IsOpen()) d.command.Open(event, true, true);
    if (!d.notify.IsOpen()) d.notify.Open(event + "_notify", true, true);
    if (!d.command.IsOpen() || !d.notify.IsOpen())
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_WARN, m_pszDeviceName, "InitDbgInst: events %s unavailable\r\n", event.c_str());
    if (!d.thread.joinable() && d.command.IsOpen()) {
      d.run = 1;
      try {
        d.thread = std::thread(&ZqDevBase::DbgInstProc, this);
      } catch (...) {
        d.run = 0;
        ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_ERROR, m_pszDeviceName, "Create DbgInstThread failed\r\n");
      }
    }
    d.openTimeUs = DbgInstFile::NowUs();
    d.crcRecorded = m_uFrameCrcErrors.load();
    // Shrunk meanwhile: laid out again (or left for the next use to lay out).
    if (!PublishDbgRecord(d)) DbgFileUsable();
  }
  UpdateDbgInst(~0u);
  return ZQ_OK;
}

int ZqDevBase::UninitDbgInst() {
  DbgInstState& d = *m_pDbg;
  if (d.ldd) {
    if (auto run = reinterpret_cast<LddRunFn>(dlsym(d.ldd, "LddRun"))) run(this, 13, "", nullptr, 0);
    dlclose(d.ldd);
    d.ldd = nullptr;
  }
  if (d.thread.joinable()) {
    d.run = 0;
    d.command.Set();
    const uint64_t start = platform::MonotonicMicros();
    d.thread.join();
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "Wait DbgInst proc end time:%d\r\n",
           static_cast<int>((platform::MonotonicMicros() - start) / 1000));
  }
  // The names go with the instance: a later open creates them afresh.
  d.command.Close(true);
  d.notify.Close(true);
  std::lock_guard<std::mutex> lock(d.lock);
  DbgInstFile& f = d.file;
  if (DbgFileUsable()) {
    f.SetWord64(F::kOffEndTime, DbgInstFile::NowUs());
    f.SetWord(F::kOffFlags, f.Word(F::kOffFlags) & ~1u);
  }
  f.Close();
  d.eventName.clear();
  return ZQ_OK;
}

// ---- the debug-instance thread ----

void ZqDevBase::DbgInstProc() {
  DbgInstState& d = *m_pDbg;
  while (d.run.load()) {
    d.command.Wait(1000);
    if (!d.run.load()) break;
    DbgInstStep();
  }
  ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "DbgInstProc end\r\n");
}

void ZqDevBase::DbgInstStep() {
  DbgInstState& d = *m_pDbg;
  uint32_t number;
  std::string text;
  uint32_t replySize;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    DbgInstFile& f = d.file;
    if (!DbgFileUsable()) return;
    const uint32_t word = f.LoadShared(F::kOffCommand);
    if (!(word & kPending) || d.commandSize == 0 || d.replySize == 0) return;
    number = word & ~kPending;
    f.StoreShared(F::kOffCommand, number);
    text = f.Text(d.commandOffset, d.commandSize);
    replySize = d.replySize;
  }
  // The command runs on private copies: the file may change meanwhile.
  std::vector<char> command(text.begin(), text.end());
  command.push_back('\0');
  std::vector<char> reply(replySize, '\0');
  int length = static_cast<int>(text.size());
  int size = static_cast<int>(replySize);
  DebugCommand(command.data(), &length, reply.data(), &size);
  {
    std::lock_guard<std::mutex> lock(d.lock);
    DbgInstFile& f = d.file;
    if (!DbgFileUsable()) return;
    f.SetText(d.replyOffset, d.replySize, std::string(reply.data(), strnlen(reply.data(), reply.size())));
    f.StoreShared(F::kOffAnswer, number | kPending);
    f.StoreShared(F::kOffCommand, 0);
  }
  d.notify.Set();
}

// ---- commands ----

int ZqDevBase::DebugCommand(char* command, int* length, char* reply, int* replySize) {
  DbgInstState& d = *m_pDbg;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.file.IsOpen()) return ZQ_ERROR_NOT_SUPPORTED;
  }
  if (!command || !reply || !replySize || *replySize <= 0) return ZQ_ERROR_PARAMETER;
  const size_t capacity = static_cast<size_t>(*replySize);
  reply[0] = '\0';
  *replySize = 0;
  auto answer = [&](const std::string& s) {
    const size_t n = std::min(s.size(), capacity - 1);
    memcpy(reply, s.data(), n);
    reply[n] = '\0';
    *replySize = static_cast<int>(n);
  };
  const size_t limit = length && *length > 0 ? static_cast<size_t>(*length) : 4096;
  const std::string cmd(command, strnlen(command, limit));
  const std::string lower = Lower(cmd);
  std::vector<char> split(lower.begin(), lower.end());
  split.push_back('\0');
  char* w[9] = {};
  const int n = SplitWords(split.data(), w);
  const std::string first = n ? w[0] : "";
  auto ng = [&](int status) { answer(Format("[NG], %s, err:%d", cmd.c_str(), status)); };

  // ---- debug extensions ----
  if (first == "lddrun") {
    if (!d.ldd) {
      ng(0);
      return 0;
    }
    const size_t at = cmd.find_first_not_of(" \t", lower.find("lddrun") + 6);
    const std::string rest = at == std::string::npos ? "" : cmd.substr(at);
    auto run = reinterpret_cast<LddRunFn>(dlsym(d.ldd, "LddRun"));
    const int r = run ? run(this, 8, rest.c_str(), reply, static_cast<int>(capacity)) : 0;
    reply[capacity - 1] = '\0';
    *replySize = static_cast<int>(strnlen(reply, capacity));
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "LDD run rext: %s, LddRun return:%d\r\n", rest.c_str(), r);
    return ZQ_NOT_HANDLED;
  }
  if (first == "ldd") {
    if (d.ldd) {
      ng(0);
      return 0;
    }
    const size_t at = cmd.find_first_not_of(" \t", lower.find("ldd") + 3);
    const std::string path = at == std::string::npos ? "" : cmd.substr(at);
    std::string why;
    const std::string resolved = AllowedExtension(path, &why);
    if (resolved.empty()) {
      ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_WARN, m_pszDeviceName, "ldd %s refused: %s\r\n", path.c_str(), why.c_str());
      ng(ZQ_ERROR_ACCESS_DENIED);
      return ZQ_ERROR_ACCESS_DENIED;
    }
    void* lib = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return ZQ_NOT_HANDLED;
    d.ldd = lib;
    d.lddName = resolved;
    auto run = reinterpret_cast<LddRunFn>(dlsym(lib, "LddRun"));
    if (!run) {
      ng(0);
      return 0;
    }
    const int r = run(this, 1, resolved.c_str(), nullptr, 0);
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "Load %s OK, LddRun return:%d\r\n", resolved.c_str(), r);
    answer("[OK], LDD installed successful");
    return ZQ_OK;
  }
  if (first == "uldd") {
    if (!d.ldd) {
      ng(0);
      return 0;
    }
    auto run = reinterpret_cast<LddRunFn>(dlsym(d.ldd, "LddRun"));
    const int r = run ? run(this, 14, "", nullptr, 0) : 0;
    const size_t at = cmd.find_first_not_of(" \t", lower.find("uldd") + 4);
    ZQ_LOG(ZQDBG_DEFAULT, ZQDBG_INFO, m_pszDeviceName, "Unload %s, LddRun return:%d\r\n",
           at == std::string::npos ? "" : cmd.c_str() + at, r);
    dlclose(d.ldd);
    d.ldd = nullptr;
    d.lddName.clear();
    return ZQ_OK;
  }

  // ---- values and templates ----
  if (lower.rfind("update", 0) == 0) {
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    unsigned flags = has("all") ? ~0u : has("base") ? 1u : 0u;
    if (has("device")) flags |= 2;
    if (has("stream")) flags |= 3;
    if (has("frame")) flags |= 4;
    if (has("image")) flags |= 5;
    if (has("kernel")) flags |= 6;
    if (has("misc")) flags |= 0xC;
    const int r = UpdateDbgInst(flags);
    if (r == ZQ_OK)
      answer("[OK], update successful");
    else
      ng(r);
    return r;
  }
  if (lower.rfind("rd", 0) != 0 && lower.rfind("wr", 0) != 0) {
    UpdateDbgInst(~0u);
    static const struct {
      const char* word;
      int parts[2];
    } kViews[] = {{"frame", {4, -1}}, {"stream", {3, -1}}, {"device", {2, -1}}, {"misc", {1, 12}}};
    for (const auto& v : kViews) {
      if (lower != v.word) continue;
      std::string out;
      {
        std::lock_guard<std::mutex> lock(d.lock);
        if (DbgFileUsable())
          for (int part : v.parts)
            if (part >= 0) RenderDbgPart(part, &out);
      }
      answer(out);
      return ZQ_OK;
    }
    return ZQ_NOT_HANDLED;
  }

  // ---- register commands ----
  uint32_t v[9] = {};
  auto numbers = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (!Number(w[i], &v[i])) return false;
    return true;
  };
  auto readReply = [&](int r, uint32_t value) {
    if (r == ZQ_OK)
      answer(Format("[OK], %s, val:0x%08x", cmd.c_str(), value));
    else if (r == ZQ_NOT_HANDLED)
      answer(Format("[FAILED], %s, val:0x%08x", cmd.c_str(), value));
    else
      ng(r);
    return r;
  };
  auto writeReply = [&](int r, bool sensor) {
    if (r == ZQ_OK)
      answer(Format("[OK], %s", cmd.c_str()));
    else if (r == ZQ_NOT_HANDLED && !sensor)
      answer(Format("[FAILED], %s", cmd.c_str()));
    else if (r != ZQ_NOT_HANDLED)
      ng(r);
    return r;
  };
  if ((first == "rd-fpga" || first == "rd-gvr") && n == 2 && numbers(1, 2)) {
    const int r = first == "rd-fpga" ? LinkForward1(v[1], 0) : LinkForward3(v[1], 0);
    return readReply(r, 0);
  }
  if ((first == "wr-fpga" || first == "wr-gvr") && n == 3 && numbers(1, 3)) {
    const int r = first == "wr-fpga" ? LinkForward2(v[1], v[2]) : LinkForward4(v[1], v[2]);
    return writeReply(r, false);
  }
  uint8_t mode = 3;
  if (first == "rd-sen" && (n == 3 || n == 4) && numbers(1, 3) && Mode(n == 4 ? w[3] : nullptr, &mode)) {
    uint16_t value = 0;
    const int r = ReadSensorReg(static_cast<uint8_t>(v[1]), static_cast<uint16_t>(v[2]), &value, mode, 0);
    return readReply(r, value);
  }
  if (first == "wr-sen" && (n == 4 || n == 5) && numbers(1, 4) && Mode(n == 5 ? w[4] : nullptr, &mode)) {
    const int r = WriteSensorReg(static_cast<uint8_t>(v[1]), static_cast<uint16_t>(v[2]),
                                 static_cast<uint16_t>(v[3]), mode);
    return writeReply(r, true);
  }
  return ZQ_NOT_HANDLED;
}
