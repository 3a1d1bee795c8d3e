// Settings files: any file content, then writes and deletions; after each call what
// was written reads back as written and every other key keeps its value.
#include <map>
#include <string>
#include <utility>

#include "fuzz/fuzz_input.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace {

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

// Every (section, key) of the file as the readers see it (first match wins).
Snapshot Read(const std::string& path) {
  Snapshot all;
  for (const std::string& section : platform::ReadIniSectionNames(path)) {
    if (section.empty()) continue;  // "[]": the readers take an empty section as "list the sections"
    for (const std::string& key : platform::ReadIniKeys(path, section)) {
      const auto id = std::make_pair(Lower(section), Lower(key));
      if (!all.count(id)) all[id] = platform::ReadIniString(path, section, key, "", 1 << 20);
    }
  }
  return all;
}

std::string Text(fuzz::Input& in) {
  std::string s = in.Until(0x01);
  for (char& c : s) {
    if (c == '\0') c = ' ';  // names and values are C strings
  }
  return s;
}

// The value as the reader gives it back.
std::string AsRead(const std::string& value) {
  std::string_view v = platform::TrimBlanks(value);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string path = fuzz::ScratchFolder() + "/settings.ini";
  const std::vector<uint8_t> initial = in.Bytes(in.U16() % 4096);
  FUZZ_CHECK(fuzz::WriteFile(path, initial.data(), initial.size()));

  for (int op = 0; op < 8 && !in.Empty(); ++op) {
    const uint8_t kind = in.Byte() % 4;
    const std::string section = Text(in), key = Text(in), value = Text(in);
    const Snapshot before = Read(path);
    const char* keyArg = kind == 3 ? nullptr : key.c_str();
    const char* valueArg = kind == 2 ? nullptr : value.c_str();
    if (!platform::WriteIniString(path, section.c_str(), keyArg, valueArg)) {
      FUZZ_CHECK(Read(path) == before);  // a refused write changes nothing
      continue;
    }
    const Snapshot after = Read(path);
    const std::string sec = Lower(std::string(platform::TrimBlanks(section)));
    const std::string k = Lower(std::string(platform::TrimBlanks(key)));
    if (kind <= 1) {
      // Written: reads back as written.
      const std::string got = platform::ReadIniString(path, section, key, "\x02", 1 << 20);
      FUZZ_CHECK(got == AsRead(value));
    } else if (kind == 2) {
      FUZZ_CHECK(platform::ReadIniString(path, section, key, "\x02", 1 << 20) == "\x02");
    }
    // Everything else is as it was.
    for (const auto& [id, v] : before) {
      if (id.first == sec && (kind == 3 || id.second == k)) continue;
      const auto it = after.find(id);
      FUZZ_CHECK(it != after.end());
      FUZZ_CHECK(it->second == v);
    }
  }
  return 0;
}
