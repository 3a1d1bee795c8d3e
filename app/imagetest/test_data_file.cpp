/*
 * Builds and appends the text record of one test run. FormatTestDataRecord turns the results of a
 * single-test item or quick-test chart class into lines, each flagged false when added by `file`
 * and true when added by `echo`. AppendTestDataRecord writes them with CRLF endings to a file.
 * ProposedTestDataPath and IsTestDataName give and check that file's name. A test not in the last
 * run, or whose bit is set in the not-run mask, gets a not-run line instead of its values.
 */
#include "app/imagetest/test_data_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/session/app_text.h"

namespace {

const char kSlashes[] = "///////////////////////////////////////";
const char kDashes[] = "----------------------------------------";

}  // namespace

std::vector<TestDataLine> FormatTestDataRecord(const TestResults& r, const CcmTestParams& p, int item, bool quick,
                                               const std::tm& when) {
  std::vector<TestDataLine> out;
  auto file = [&](const std::string& t) { out.push_back({t, false}); };
  auto echo = [&](const std::string& t) { out.push_back({t, true}); };
  // Lines first..last (inclusive), ending before the first empty one.
  auto until_empty = [&](int first, int last) {
    for (int i = first; i <= last && i < kResultStrings && !r.str[i].empty(); ++i) echo(r.str[i]);
  };
  // Results of another item (or chart class) than the one being saved were not measured
  // for it: the item chosen since the last run has not run yet.
  const bool otherRun = r.testedItem != item;
  // A test that was not run says so, and why, in place of its lines: its lines are empty
  // or another test's, and a record without them would read as a pass.
  auto not_run = [&](int test) {
    if (otherRun) {
      echo(TxWith(TextId::kRecordNotRun, Tx(TextId::kRecordOtherRun)));
      return true;
    }
    const bool notRun = test >= 1 && test <= 10 && (r.notRun >> test & 1u) != 0;
    if (notRun) {
      const std::string& why = r.notRunWhy[static_cast<size_t>(test)];
      // An empty per-test reason falls back to the run's general message.
      echo(TxWith(TextId::kRecordNotRun, why.empty() ? r.message : why));
    }
    return notRun;
  };
  file("");
  file(kSlashes);
  char time[64];
  std::snprintf(time, sizeof time, "Time:%02d:%02d:%02d, _T(", when.tm_hour, when.tm_min, when.tm_sec);
  file(time);
  file(kSlashes);

  char line[128];
  if (!quick) {
    switch (item) {
      case 1:
        echo("MTF test record:");
        // not_run returning true skips the value lines; only the heading and the not-run line
        // remain.
        if (not_run(item)) break;
        for (int n = 0; n < 20; ++n) {
          if (!p.mtf[n].enable) continue;
          std::snprintf(line, sizeof line, "Block%d:%s", n, r.str[n].c_str());
          echo(line);
        }
        break;
      case 2:
      case 3:
        echo(item == 2 ? "Color test record:" : "GrayScale test record:");
        if (not_run(item)) break;
        for (int i = 0; i < 6; ++i) echo(r.str[i]);
        break;
      case 4:
        echo("SNR test record:");
        if (not_run(item)) break;
        echo(r.str[0]);
        break;
      case 5:
        echo("Shading test record:");
        if (not_run(item)) break;
        for (int n = 0; n < 5; ++n) {
          std::snprintf(line, sizeof line, "Block%d:%s", n, r.str[n].c_str());
          echo(line);
        }
        break;
      case 6:
        echo("AE/AWB test record:");
        if (not_run(item)) break;
        for (int i = 0; i < 3; ++i) echo(r.str[i]);
        break;
      case 7:
        echo("Particle test record:");
        if (not_run(item)) break;
        until_empty(0, 9);
        break;
      case 8:
        echo("White Dead/Wound test record:");
        // Item 8 echoes its dash line before the not-run check, so it appears either way.
        echo(kDashes);
        if (not_run(item)) break;
        until_empty(0, 3);
        break;
      case 9:
      case 10:
        not_run(item);  // a run writes nothing after the header lines
        break;
      default:
        break;
    }
    return out;
  }
  switch (item) {
    case 1:
      echo("MTF/Color/GrayScale/SNR test record:");
      file(kDashes);
      file("MTF Test Result:");
      if (!not_run(1)) until_empty(kQuickMtfFirst, kQuickMtfFirst + 19);
      file(kDashes);
      file("Color Test Result:");
      if (!not_run(2)) until_empty(kQuickColorFirst, kQuickColorFirst + 5);
      file(kDashes);
      file("GrayScale Test Result:");
      if (!not_run(3)) until_empty(kQuickGrayFirst, kQuickGrayFirst + 5);
      file(kDashes);
      file("SNR Test Result:");
      if (!not_run(4)) until_empty(kQuickSnr, kQuickSnr);
      break;
    case 2: {
      echo("Particle/Shading/AEAWB test record:");
      file(kDashes);
      file("Particle Test Result:");
      // Clamped to 0..20. With 0 spots, last comes before first and no line is written; 25 spots
      // list at most 20.
      const int spots = r.spotCount < 0 ? 0 : r.spotCount > 20 ? 20 : r.spotCount;
      if (!not_run(7)) until_empty(kQuickSpotFirst, kQuickSpotFirst + spots - 1);
      file(kDashes);
      file("Shading Test Result:");
      if (!not_run(5)) until_empty(kQuickShadingFirst, kQuickShadingFirst + 4);
      file(kDashes);
      file("AEAWB Test Result:");
      if (!not_run(6)) until_empty(kQuickAeAwbFirst, kQuickAeAwbFirst + 2);
      break;
    }
    case 3:
      echo("White Dead/Wound test record:");
      file(kDashes);
      if (!not_run(8)) until_empty(kQuickDeadFirst, kQuickDeadFirst + 3);
      break;
    default:
      break;
  }
  return out;
}

std::string ProposedTestDataPath(const std::string& programDir, const std::tm& when) {
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets. programDir is joined as is, so
  // it must end with a separator.
  std::snprintf(name, sizeof name, "Test%04d%02d%02d.txt", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday);
  return programDir + "TestData/" + name;
}

bool IsTestDataName(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string tail = path.substr(path.size() - 4);
  // OR-ing 0x20 lowercases ASCII letters, so ".TXT" and ".Txt" match too; the dot must be present.
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 't';
}

bool AppendTestDataRecord(const std::string& path, const std::vector<TestDataLine>& lines, std::string* error) {
  // Append mode creates a missing file and keeps earlier records. Binary mode writes the CRLF
  // endings unchanged.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    if (error) *error = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  for (const TestDataLine& l : lines) text += l.text + "\r\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close is checked as well, since flushing buffered data can fail there even after fwrite
  // reported success.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    if (error) *error = "Cannot write " + path;
    return false;
  }
  return true;
}
