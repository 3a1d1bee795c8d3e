// Debug console, text templates and reports (the shared debug file itself is in
// dev_base_dbg_inst.cpp).
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/device/dbg_inst_file.h"
#include "driver/device/dbg_inst_file.h"
#include "driver/device/zq_qbase.h"
#include "driver/link/zq_u3_device.h"
#include "driver/link/zqdbg.h"
#include "platform/byte_order.h"
#include "platform/number.h"

namespace {
// Words of the shared file's values area (8192 bytes): every field index stays inside.
constexpr int64_t kDbgValueWords = 8192 / 4;
}  // namespace

// Renders a text template: fields "<index,format>" take their value from the values
// area. Templates may come from another process, so only the formats "%u", "%x", "%f",
// "%lf" and "%llu" are printed and every index must lie inside the values area; other
// fields print nothing.
int ZqDevBase::FormatDbgInstText(const uint32_t* values, const char* textTemplate, char* out, int limit,
                                 int* length) {
  // Rejects a missing template, missing output or non-positive limit before anything is written,
  // so out always gets a NUL terminator on success.
  if (!textTemplate || !out || limit <= 0) return ZQ_ERROR_PARAMETER;
  int n = 0;
  const char* p = textTemplate;
  // Reserves one byte for the terminator, so literal text stops at limit - 1 characters.
  while (*p && n < limit - 1) {
    if (*p != '<') {
      out[n++] = *p++;
      continue;
    }
    const char* end = strchr(p + 1, '>');
    // A '<' with no closing '>' ends rendering; the rest of the template, from that '<' on, is
    // dropped.
    if (!end) break;
    const std::string_view field(p + 1, static_cast<size_t>(end - p - 1));
    p = end + 1;
    const size_t comma = field.find(',');
    int64_t index = 0;
    // Index 0 and any value outside 1..65535 fail parsing, and anything from kDbgValueWords up is
    // skipped, so every read stays in the values area; a field with no comma is skipped too.
    if (!values || comma == std::string_view::npos ||
        !platform::ParseInteger(field.substr(0, comma), 1, 65535, &index) || index >= kDbgValueWords)
      continue;
    const std::string_view format = field.substr(comma + 1);
    const bool wide = format == "%llu" || format == "%lf";
    // A 64-bit field also reads the next word, so its index must leave room: index 2047 with
    // "%llu" prints nothing.
    if (wide && index + 1 >= kDbgValueWords) continue;
    // The low half comes from the indexed word: values[10] = 1 and values[11] = 2 give
    // 0x0000000200000001.
    const uint64_t pair = values[index] | (wide ? static_cast<uint64_t>(values[index + 1]) << 32 : 0);
    char text[400];
    int len;
    if (format == "%u") {
      len = snprintf(text, sizeof(text), "%u", values[index]);
    } else if (format == "%x") {
      len = snprintf(text, sizeof(text), "%x", values[index]);
    } else if (format == "%f") {
      float f;
      // Reinterprets the stored bits as a float rather than converting the integer value.
      memcpy(&f, &values[index], sizeof(f));
      len = snprintf(text, sizeof(text), "%f", static_cast<double>(f));
    } else if (format == "%lf") {
      double d;
      memcpy(&d, &pair, sizeof(d));
      len = snprintf(text, sizeof(text), "%lf", d);
    } else if (format == "%llu") {
      len = snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(pair));
    } else {
      continue;
    }
    // A failed or truncated conversion drops only that field.
    if (len < 0 || len >= static_cast<int>(sizeof(text))) continue;
    // Unlike literal characters, a field that would not fit in full ends the output instead of
    // being cut.
    if (n + len >= limit) break;  // does not fit: the output ends here
    memcpy(out + n, text, static_cast<size_t>(len));
    n += len;
  }
  out[n] = '\0';
  if (length) *length = n;
  return ZQ_OK;
}
// Collects the console texts of a report kind and writes them to the log.
int ZqDevBase::DebugReport(const void* block204) {
  if (!block204) return ZQ_ERROR_PARAMETER;
  const uint8_t* b = static_cast<const uint8_t*>(block204);
  // A zero in byte 8 means there is nothing to report.
  if (b[8] == 0) return ZQ_OK;
  const uint32_t kind = platform::GetLe32(b);
  const uint32_t extra = platform::GetLe32(b + 4);
  static const struct {
    uint32_t kind;
    int category;
    const char* commands[5];
  } kReports[] = {
      {0x20, ZQDBG_GRAB, {"mipi", "frame", "stream", "link", "misc"}},
      {0x30, ZQDBG_FRAME, {"mipi"}},
      {0x60, ZQDBG_POWER, {"pmu-test"}},
      {0x70, ZQDBG_OS, {"open/short-test"}},
      {0x80, ZQDBG_MCU, {"mem-dbg-info"}},
  };
  // At most one table row matches a kind; an unlisted kind logs nothing here.
  for (const auto& r : kReports) {
    if (r.kind != kind) continue;
    std::string text;
    // One 64 KiB reply buffer is reused for every command; its first byte is cleared before each
    // call, so a failed call leaves no stale text.
    std::vector<char> reply(65536);
    for (const char* c : r.commands) {
      // Rows list fewer than five commands; the remaining entries are null and end the loop.
      if (!c) break;
      char command[32] = {};
      snprintf(command, sizeof(command), "%s", c);
      // The whole zeroed 32-byte buffer is passed as the command length, not the string length.
      int commandLen = static_cast<int>(sizeof(command));
      int replyLen = static_cast<int>(reply.size());
      reply[0] = '\0';
      if (ExtCtrl(20, 0, command, &commandLen, reply.data(), &replyLen) == ZQ_OK) {
        // strnlen keeps a reply without a NUL inside the buffer; each successful reply ends with
        // CRLF, and failed commands add nothing.
        text.append(reply.data(), strnlen(reply.data(), reply.size()));
        text += "\r\n";
      }
    }
    ZQ_LOG(r.category, 0x60000000u, m_pszDeviceName, "%s", text.c_str());
  }
  if (extra == 0x10 || extra == 0x40) {
    // The message text is the caller's: bounded by its field.
    char message[129] = {};
    // Only 128 bytes are copied into the 129-byte zeroed array, so the last byte always terminates
    // the message.
    memcpy(message, b + 76, 128);
    ZQ_LOG(ZQDBG_DEFAULT, 0x20000000u, m_pszDeviceName, "%s,%s\r\n", "ZqDevBase::DebugReport", message);
  }
  return ZQ_OK;
}
// Area: debug console.
int CZqQBase::DumpStatusTexts(char*, int) { return ZQ_ERROR_NOT_SUPPORTED; }

namespace {

// printf into a std::string.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  // A negative or empty result appends nothing; longer output is cut to the 511 characters
  // vsnprintf kept.
  if (n > 0) out->append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof(buf) - 1));
}

// Sensor register mode by its console name; false for an unknown name.
bool ModeFromToken(const char* token, uint8_t* mode, const char** shown) {
  static const struct {
    const char* name;
    uint8_t mode;
  } kModes[] = {{"a1d1", 0}, {"a1d2", 2}, {"a2d1", 3}, {"a2d2", 4}};
  // A missing token selects the default mode, so callers can leave the mode word out.
  if (!token) {
    *mode = 3;
    *shown = "a2d1";
    return true;
  }
  for (const auto& m : kModes) {
    // Matching is exact and case-sensitive: "A1D1" is unknown.
    if (strcmp(token, m.name) == 0) {
      *mode = m.mode;
      *shown = m.name;
      return true;
    }
  }
  return false;
}

// Board health: temperatures, re-open count and the power unit's alarm counters.
void ConsoleMisc(CZqU3Device* link, std::string* out) {
  *out += "\r\n[MISC]\r\n";
  const uint32_t a[3] = {0x01000600, 0x01000608, 0x010001F8};
  uint32_t w[3] = {};
  // The three registers come back in one call; w[0] is the temperature and w[1] its limit, printed
  // limit first.
  if (link && link->U3VReadMultiRegs(a, w, 3) == ZQ_OK) {
    Append(out, "CPU TemperatureUpperLimit: %3u ,CPU Temperature: %3u\r\n", w[1], w[0]);
    Append(out, "reOpenCnt: %3u\r\n", w[2]);
  } else {
    *out += "U3VReadMultiRegs err \r\n";
  }
  *out += "\r\n";
  // Without a link, only the header and the error line are produced.
  if (!link) return;
  uint8_t hw[6] = {};
  // n goes in as the buffer size.
  uint16_t n = sizeof(hw);
  if (link->U3VReadMem(&n, 0x53600, 0, hw) == ZQ_OK) {
    *out += "HardWare Alarm:\r\n";
    Append(out, "Ldo Over Current: %5u , Remote Feedback Voltage: %5u , Ldo Limit Current: %5u ,\r\n",
           platform::GetLe16(hw), platform::GetLe16(hw + 2), platform::GetLe16(hw + 4));
    *out += "\r\n";
  }
  uint8_t alarms[48] = {};
  n = sizeof(alarms);
  // The 48 bytes hold three groups of 16 at offsets 0, 16 and 32; each group's seven 16-bit
  // little-endian counters use its first 14 bytes.
  if (link->U3VReadMem(&n, 0x53606, 0, alarms) == ZQ_OK) {
    static const char* const kLabels[7] = {"AFVCC:", "DVDD: ", "DOVDD:", "VPP:  ", "AVDD: ", "AVDD2:", "AUX:  "};
    static const struct {
      const char* title;
      int offset;
    } kGroups[3] = {{"Over Range Alarm:\r\n", 0}, {"Firmware Current Alarm:\r\n", 16}, {"SoftWare Current Alarm:\r\n", 32}};
    for (const auto& g : kGroups) {
      *out += g.title;
      for (int i = 0; i < 7; ++i) {
        Append(out, "%s\t%5u , ", kLabels[i], platform::GetLe16(alarms + g.offset + 2 * i));
        // Breaks the line after the fourth and seventh counters, giving rows of four and three.
        if (i == 3 || i == 6) *out += "\r\n";
      }
      *out += "\r\n";
    }
  }
}

constexpr uint8_t kPllSlave = 0xD0;
constexpr uint8_t kPllBus = 1;
constexpr size_t kConsoleLine = 1024;

}  // namespace

int CZqQBase::DebugConsole(const char* command, int* /*length*/, char* reply, int* replySize) {
  // Bad arguments return 0 without touching the reply.
  if (!command || !reply || !replySize || *replySize <= 0) return 0;
  // The command comes from the caller's buffer: take at most one line's worth.
  char line[kConsoleLine];
  // A command longer than 1023 characters is cut there, so line, lower and split never overflow.
  const size_t len = strnlen(command, kConsoleLine - 1);
  memcpy(line, command, len);
  line[len] = '\0';
  char lower[kConsoleLine];
  // The loop runs to len inclusive, so lower is terminated too.
  for (size_t i = 0; i <= len; ++i) lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
  // Tokens keep their case: command words match only in lower case.
  char split[kConsoleLine];
  memcpy(split, line, len + 1);
  char* words[9] = {};
  // SplitWords works in place on split, so the word pointers point into split, which must outlive
  // them.
  const int count = SplitWords(split, words);
  uint32_t v[9] = {};
  // A number is the whole token: hexadecimal after "0x", else decimal.
  auto number = [&](int i) {
    if (i >= count) return false;
    const std::string_view t(words[i]);
    // Signs and spaces are refused even if the scanner accepts them: "-1" is not a number.
    return platform::ScanNumber(t, 0, &v[i]) == t.size() && t.find_first_of("+- ") == std::string_view::npos;
  };
  auto numbers = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (!number(i)) return false;
    return true;
  };
  std::string out;
  CZqU3Device* link = m_pQLink;
  // An empty command compares as "" and matches none of the exact names below.
  const char* cmd = count ? words[0] : "";

  // The branch is chosen by "wr-" anywhere in the lowered line, but the exact word must match; an
  // unknown wr- word returns 0.
  if (strstr(lower, "wr-")) {
    if (strcmp(cmd, "wr-sen") == 0) {
      uint8_t mode;
      const char* shown;
      if (count < 4 || !numbers(1, 4) || !ModeFromToken(count > 4 ? words[4] : nullptr, &mode, &shown)) return 0;
      const int r = WriteSensorReg(static_cast<uint8_t>(v[1]), static_cast<uint16_t>(v[2]),
                                   static_cast<uint16_t>(v[3]), mode);
      if (r == ZQ_OK)
        Append(&out, "wr-sen 0x%02X 0x%04X 0x%04X %s OK", v[1] & 0xFF, v[2] & 0xFFFF, v[3] & 0xFFFF, shown);
      else
        Append(&out, "wr-sen 0x%02X 0x%04X 0x%04X %s failed with err:%d", v[1] & 0xFF, v[2] & 0xFFFF,
               v[3] & 0xFFFF, shown, r);
    } else if (strcmp(cmd, "wr-fpga") == 0 || strcmp(cmd, "wr-pll") == 0 || strcmp(cmd, "wr-gvr") == 0) {
      if (count < 3 || !numbers(1, 3)) return 0;
      int r;
      // Every name starts with "wr-", so the fourth character tells fpga, pll and gvr apart.
      if (cmd[3] == 'f') {
        r = WriteFpgaWord(static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]));
      } else if (cmd[3] == 'p') {
        // Only the low byte is written: a value of 0x1FF writes 0xFF.
        const uint8_t byte = static_cast<uint8_t>(v[2]);
        r = link ? link->I2cWrite(kPllSlave, v[1], kPllBus, &byte, 1, 0) : ZQ_ERROR_NO_LINK;
      } else {
        r = link ? link->U3VWriteReg(v[1], v[2]) : ZQ_ERROR_NO_LINK;
      }
      if (r == ZQ_OK)
        Append(&out, "%s 0x%08X 0x%08X OK", cmd, v[1], v[2]);
      else
        Append(&out, "%s 0x%08X 0x%08X failed with err:%d", cmd, v[1], v[2], r);
    } else if (strcmp(cmd, "wr-gvrmem") == 0) {
      if (count < 3 || !numbers(1, 3)) return 0;
      // The bytes written are those given, at most the count.
      uint8_t data[6];
      int k = 0;
      // Stops at the stated count, the tokens given, or six bytes: "wr-gvrmem 0x100 3 1 2 3 4"
      // writes 1, 2, 3 and ignores 4.
      for (int i = 3; i < count && k < static_cast<int>(v[2]) && k < 6; ++i, ++k) {
        // One malformed data token rejects the whole command.
        if (!number(i)) return 0;
        data[k] = static_cast<uint8_t>(v[i]);
      }
      const int r = link ? link->U3VWriteMem(v[1], 0, data, static_cast<uint16_t>(k)) : ZQ_ERROR_NO_LINK;
      if (r == ZQ_OK) {
        Append(&out, "wr-gvrmem 0x%08X 0x%04X data is: ", v[1], static_cast<unsigned>(k));
        for (int i = 0; i < k; ++i) Append(&out, "0x%02x ", data[i]);
        out += "\r\n";
      } else {
        Append(&out, "wr-gvrmem 0x%08X 0x%08X failed with err:%d", v[1], v[2], r);
      }
    } else {
      return 0;
    }
  } else if (strstr(lower, "rd-")) {
    if (strcmp(cmd, "rd-sen") == 0) {
      uint8_t mode;
      const char* shown;
      // For rd-sen the optional mode is the fourth word, one earlier than for wr-sen.
      if (count < 3 || !numbers(1, 3) || !ModeFromToken(count > 3 ? words[3] : nullptr, &mode, &shown)) return 0;
      uint16_t value = 0;
      const int r = ReadSensorReg(static_cast<uint8_t>(v[1]), static_cast<uint16_t>(v[2]), &value, mode, 0);
      if (r == ZQ_OK)
        Append(&out, "rd-sen 0x%02X 0x%04X %s OK, val:0x%04X", v[1] & 0xFF, v[2] & 0xFFFF, shown, value);
      else
        Append(&out, "rd-sen 0x%02X 0x%04X %s failed with err:%d", v[1] & 0xFF, v[2] & 0xFFFF, shown, r);
    } else if (strcmp(cmd, "rd-fpga") == 0 || strcmp(cmd, "rd-pll") == 0 || strcmp(cmd, "rd-gvr") == 0) {
      if (count < 2 || !numbers(1, 2)) return 0;
      int r;
      uint32_t value = 0;
      if (cmd[3] == 'f') {
        uint16_t w = 0;
        r = ReadFpgaWord(static_cast<uint16_t>(v[1]), &w);
        value = w;
      } else if (cmd[3] == 'p') {
        uint8_t byte = 0;
        r = link ? link->I2cRead(kPllSlave, v[1], kPllBus, &byte, 1) : ZQ_ERROR_NO_LINK;
        value = byte;
      } else {
        r = link ? link->U3VReadReg(v[1], &value) : ZQ_ERROR_NO_LINK;
      }
      if (r == ZQ_OK)
        Append(&out, "%s 0x%08X OK, val:0x%08X", cmd, v[1], value);
      else
        Append(&out, "%s 0x%08X failed with err:%d", cmd, v[1], r);
    } else if (strcmp(cmd, "rd-gvrmem") == 0) {
      if (count < 3 || !numbers(1, 3)) return 0;
      // The size is cut to 16 bits: 0x10005 reads 5 bytes.
      uint16_t size = static_cast<uint16_t>(v[2]);
      std::vector<uint8_t> buf(size);
      // size goes in as the request and is passed so the read can report the bytes it returned.
      const int r = link ? link->U3VReadMem(&size, v[1], 0, buf.data()) : ZQ_ERROR_NO_LINK;
      if (r != ZQ_OK) {
        Append(&out, "rd-gvrmem 0x%08X size 0x%08x failed with err:%d", v[1], v[2], r);
      } else {
        out += "rd-gvrmem result\r\n";
        // Never prints past the buffer, whatever count the read reports.
        const size_t got = std::min<size_t>(size, buf.size());
        // Prints eight bytes per row with the row's address: 20 bytes give rows at +0, +8 and +16,
        // the last holding four.
        for (size_t at = 0; at < got; at += 8) {
          Append(&out, "rd-gvrmem 0x%08X OK, val: ", static_cast<uint32_t>(v[1] + at));
          for (size_t i = at; i < got && i < at + 8; ++i) Append(&out, "0x%02X ", buf[i]);
          out += "\r\n";
        }
      }
    } else {
      return 0;
    }
  } else if (strcmp(lower, "mipi") == 0) {
    // Nothing to show.
  } else if (strcmp(lower, "frame") == 0) {
    // The board's own frame count; the last one read stays when the read fails.
    uint32_t boardCount = 0;
    // Only a successful read replaces m_uOrgFrameCnt.
    if (link && link->U3VReadReg(0x01000800, &boardCount) == ZQ_OK) m_uOrgFrameCnt = boardCount;
    DbgStreamValues s;
    DbgStreamStats(&s);
    // The frame report replaces out and starts with the device name.
    out = m_pszDeviceName ? m_pszDeviceName : "";
    out += "[GrabFrame]\r\n";
    Append(&out,
           " problem:%u, drop:%u, count:%u, ok:%u, proc:%u(rate:%f), ignored:%u, out:%u(rate:%f),\r\n"
           " OrgFrameCnt:%u\r\n",
           s.problems, s.dropped, s.count, s.ok, s.processed, static_cast<double>(s.processRate), s.ignored, s.out,
           static_cast<double>(s.outRate), m_uOrgFrameCnt.load());
    // The time error column is always printed as 0.
    Append(&out, " crc_err:%u, ecc_err:%u, id_err:%u, size_err:%u, time_err:%u\r\n", s.crcErrors, s.eccErrors,
           s.idErrors, s.sizeErrors, 0u);
    out += "\r\n";
  } else if (strcmp(lower, "link") == 0) {
    if (link) {
      const char* status = link->GetUsbStatusInfo();
      // Without a link or a status text, the reply is empty.
      if (status) out = status;
    }
  } else if (strstr(line, "misc")) {
    ConsoleMisc(link, &out);
  }
  // The reply and its NUL must fit the caller's buffer.
  if (out.size() >= static_cast<size_t>(*replySize)) return 0;
  // Copies the terminator as well, which the size check above leaves room for.
  memcpy(reply, out.c_str(), out.size() + 1);
  return ZQ_OK;
}
