/*
 * Builds the record file's name and line prefix from a broken-down local time, and appends single
 * lines, opening and closing the file on every call.
 */
#include "app/session/record_file.h"

#include <cstdio>

std::tm RecordLocalTime() {
  std::tm t{};
  const std::time_t now = std::time(nullptr);
  if (!localtime_r(&now, &t)) {
    t.tm_mon = t.tm_mday = t.tm_hour = t.tm_min = t.tm_sec = -1;
  }
  return t;
}

std::string RecordFileName(const std::tm& t) {
  char name[64];
  snprintf(name, sizeof(name), "%02d%02d%02d%02d%02d.txt", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::string RecordLinePrefix(const std::tm& t) {
  char prefix[48];
  snprintf(prefix, sizeof(prefix), "%02d:%02d:%02d  ", t.tm_hour, t.tm_min, t.tm_sec);
  return prefix;
}

bool AppendRecordLine(const std::string& path, const std::tm& t, const std::string& text) {
  FILE* f = fopen(path.c_str(), "a");
  if (!f) return false;
  const std::string line = text.empty() ? std::string("\n") : RecordLinePrefix(t) + text + "\n";
  // All three steps run in turn, so the file is closed even after a short write; any failure makes
  // the result false.
  const bool written = fwrite(line.data(), 1, line.size(), f) == line.size();
  const bool flushed = fflush(f) == 0;
  const bool closed = fclose(f) == 0;
  return written && flushed && closed;
}
