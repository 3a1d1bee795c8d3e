#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/file_replace.h"
#include "platform/ini_lock.h"
#include "platform/number.h"
#include "platform/text.h"

namespace platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool HasLineBreak(const char* s) {
  for (; s && *s; ++s) {
    if (*s == '\r' || *s == '\n') return true;
  }
  return false;
}

enum class LineKind { kOther, kHeader, kKey };

// One physical line of the file: [begin, contentEnd) is its text, [contentEnd, end)
// its line break ("", "\n" or "\r\n").
struct Line {
  size_t begin = 0;
  size_t contentEnd = 0;
  size_t end = 0;
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section name (header) or key name (key line), trimmed
  std::string_view value;  // key lines: trimmed, one pair of surrounding quotes removed
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  // A UTF-8 byte-order mark left by an editor is not part of the first line's text
  // (it is never touched on write either).
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    size_t nl = text.find('\n', pos);
    line.end = (nl == std::string::npos) ? text.size() : nl + 1;
    line.contentEnd = (nl == std::string::npos) ? text.size() : nl;
    if (line.contentEnd > line.begin && text[line.contentEnd - 1] == '\r') --line.contentEnd;
    pos = line.end;

    std::string_view content(text.data() + line.begin, line.contentEnd - line.begin);
    std::string_view body = TrimBlanks(content);
    if (!body.empty() && body.front() == '[') {
      line.kind = LineKind::kHeader;
      size_t close = body.rfind(']');
      std::string_view inner = close == std::string_view::npos ? body.substr(1) : body.substr(1, close - 1);
      line.name = TrimBlanks(inner);
    } else if (size_t eq = content.find('='); eq != std::string_view::npos) {
      line.kind = LineKind::kKey;
      line.name = TrimBlanks(content.substr(0, eq));
      std::string_view v = TrimBlanks(content.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      line.value = v;
    }
    lines.push_back(line);
  }
  return lines;
}

// Lines [first, last) of the first section called `section`; first == npos when absent.
struct SectionRange {
  size_t header = std::string::npos;
  size_t first = 0;
  size_t last = 0;
};

SectionRange FindSection(const std::vector<Line>& lines, std::string_view section, size_t from = 0) {
  SectionRange r;
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::kHeader && SameName(lines[i].name, section)) {
      r.header = i;
      r.first = i + 1;
      r.last = r.first;
      while (r.last < lines.size() && lines[r.last].kind != LineKind::kHeader) ++r.last;
      return r;
    }
  }
  return r;
}

const Line* FindKey(const std::vector<Line>& lines, const SectionRange& r, std::string_view key) {
  if (r.header == std::string::npos) return nullptr;
  for (size_t i = r.first; i < r.last; ++i) {
    if (lines[i].kind == LineKind::kKey && SameName(lines[i].name, key)) return &lines[i];
  }
  return nullptr;
}

enum class ReadResult { kOk, kMissing, kError };

ReadResult ReadWholeFile(const std::string& path, std::string* out, struct stat* st) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kError;
  struct stat local {};
  if (fstat(fd, st ? st : &local) != 0 || !S_ISREG((st ? st : &local)->st_mode)) {
    close(fd);
    return ReadResult::kError;
  }
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ReadResult::kError;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ReadResult::kOk;
}

// What must follow text[0, end) before a new line can start there: nothing after a
// line feed, the missing "\n" after a lone CR (which would otherwise join the next
// line to it when the file is read back), else a whole "\r\n".
const char* LineBreakToAdd(const std::string& text, size_t end) {
  if (end == 0 || text[end - 1] == '\n') return "";
  return text[end - 1] == '\r' ? "\n" : "\r\n";
}

std::string JoinNames(const std::vector<std::string>& names, size_t size) {
  std::string out;
  for (const auto& n : names) {
    out += n;
    out.push_back('\0');
  }
  if (size == 0) return std::string();
  if (out.size() > size - 1) out.resize(size - 1);
  return out;
}

std::vector<std::string> SectionNames(const std::string& path) {
  std::vector<std::string> names;
  std::string text;
  if (ReadWholeFile(path, &text, nullptr) != ReadResult::kOk) return names;
  for (const Line& line : SplitLines(text)) {
    if (line.kind == LineKind::kHeader) names.emplace_back(line.name);
  }
  return names;
}

std::vector<std::string> Keys(const std::string& path, std::string_view section) {
  std::vector<std::string> keys;
  std::string text;
  if (ReadWholeFile(path, &text, nullptr) != ReadResult::kOk) return keys;
  std::vector<Line> lines = SplitLines(text);
  SectionRange r = FindSection(lines, section);
  if (r.header == std::string::npos) return keys;
  for (size_t i = r.first; i < r.last; ++i) {
    if (lines[i].kind == LineKind::kKey && !lines[i].name.empty()) keys.emplace_back(lines[i].name);
  }
  return keys;
}

// Looks up one value; false when the file, the section or the key is missing.
bool FindValue(const std::string& path, std::string_view section, std::string_view key, std::string* value) {
  std::string text;
  if (ReadWholeFile(path, &text, nullptr) != ReadResult::kOk) return false;
  std::vector<Line> lines = SplitLines(text);
  const Line* line = FindKey(lines, FindSection(lines, section), key);
  if (!line) return false;
  *value = std::string(line->value);
  return true;
}

}  // namespace

std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& def, size_t size) {
  std::string_view sec = TrimBlanks(section), k = TrimBlanks(key);
  if (sec.empty()) return JoinNames(SectionNames(path), size);
  if (k.empty()) return JoinNames(Keys(path, sec), size);
  std::string value;
  if (!FindValue(path, sec, k, &value)) value = def;
  if (size == 0) return std::string();
  if (value.size() > size - 1) value.resize(size - 1);
  return value;
}

int ReadIniInt(const std::string& path, const std::string& section, const std::string& key, int def) {
  std::string_view sec = TrimBlanks(section), k = TrimBlanks(key);
  if (sec.empty() || k.empty()) return def;
  std::string value;
  if (!FindValue(path, sec, k, &value)) return def;
  if (value.empty()) return def;
  return ParseIniInt(value);
}

std::vector<std::string> ReadIniSectionNames(const std::string& path) { return SectionNames(path); }

std::vector<std::string> ReadIniKeys(const std::string& path, const std::string& section) {
  return Keys(path, TrimBlanks(section));
}

namespace {

// The checks of a write's names and value (see WriteIniString); the trimmed section and
// key in `sec` and `k`.
bool WriteAllowed(const char* section, const char* key, const char* value, std::string_view* sec,
                  std::string_view* k) {
  if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  *sec = TrimBlanks(section);
  if (sec->empty()) return false;
  if (key) {
    *k = TrimBlanks(key);
    // A key that could not be read back, or that would read as a header or split at
    // another '=', is refused rather than written as a different line.
    if (k->empty() || k->front() == '[' || k->find('=') != std::string_view::npos) return false;
  }
  return true;
}

// One write applied to the file's text in memory.
void EditText(std::string& text, std::string_view sec, const char* key, std::string_view k, const char* value) {
  std::vector<Line> lines = SplitLines(text);
  std::string out;

  if (!key) {
    // Delete every section of that name with all its lines.
    size_t keepFrom = 0;
    bool found = false;
    for (size_t from = 0;;) {
      SectionRange r = FindSection(lines, sec, from);
      if (r.header == std::string::npos) break;
      found = true;
      out.append(text, keepFrom, lines[r.header].begin - keepFrom);
      keepFrom = r.last < lines.size() ? lines[r.last].begin : text.size();
      from = r.last;
    }
    if (!found) return;  // nothing to delete
    out.append(text, keepFrom, std::string::npos);
  } else if (!value) {
    // Delete the key (every line of it) from the first section of that name.
    SectionRange r = FindSection(lines, sec);
    if (r.header == std::string::npos) return;
    size_t keepFrom = 0;
    bool found = false;
    for (size_t i = r.first; i < r.last; ++i) {
      if (lines[i].kind == LineKind::kKey && SameName(lines[i].name, k)) {
        found = true;
        out.append(text, keepFrom, lines[i].begin - keepFrom);
        keepFrom = lines[i].end;
      }
    }
    if (!found) return;
    out.append(text, keepFrom, std::string::npos);
  } else {
    SectionRange r = FindSection(lines, sec);
    if (const Line* line = FindKey(lines, r, k)) {
      // Replace the line where it stands; it keeps the key's spelling in the file and
      // its own line break.
      out.append(text, 0, line->begin);
      out += std::string(line->name) + "=" + value;
      out.append(text, line->contentEnd, std::string::npos);
    } else if (r.header != std::string::npos) {
      // After the last key line of the section (or its header when it has none), so
      // comments and blank lines that close the section stay after it.
      size_t after = r.header;
      for (size_t i = r.first; i < r.last; ++i) {
        if (lines[i].kind == LineKind::kKey) after = i;
      }
      const Line& prev = lines[after];
      out.append(text, 0, prev.end);
      out += LineBreakToAdd(text, prev.end);  // last line of the file had no complete line break
      out += std::string(k) + "=" + value + "\r\n";
      out.append(text, prev.end, std::string::npos);
    } else {
      out = text;
      out += LineBreakToAdd(text, text.size());
      out += "[" + std::string(sec) + "]\r\n" + std::string(k) + "=" + value + "\r\n";
    }
  }
  text.swap(out);
}

bool FolderWritable(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  return access(folder.c_str(), W_OK) == 0;
}

// The calling thread's last write error. A plain array: this code is linked into libraries
// that are loaded and unloaded at run time, where a thread-local with a destructor would
// pin the library and leave the leak checker a stale thread-local block to walk.
thread_local char t_lastWriteError[512];

// Fails a write: errno is `error` and the thread's last write error names the path.
bool WriteFailed(const std::string& text, int error) {
  std::snprintf(t_lastWriteError, sizeof(t_lastWriteError), "%s", text.c_str());
  errno = error;
  return false;
}

// Reads the file, lets `edit` change its text, and replaces the file once, all under the
// file's lock, so that no other thread's or program's write in between is lost.
template <class F>
bool EditFile(const std::string& path, F edit) {
  t_lastWriteError[0] = '\0';
  std::string target;
  if (!ResolveWriteTarget(path, &target)) return WriteFailed(path + " is a link that leads nowhere", ENOENT);
  IniLock lock(target);
  // In a folder we may not write to, no lock file can be made, and no other program can
  // replace the file either: the write goes on without the lock, succeeds when it changes
  // nothing and otherwise fails where it replaces the file.
  if (!lock.Held() && (lock.Error() == ETIMEDOUT || FolderWritable(target))) {
    const std::string why = target + " was not written: " + lock.ErrorText();
    // Seen in the program's log too: a caller of a single write may not look at the result.
    if (lock.Error() != ETIMEDOUT) std::fprintf(stderr, "%s\n", why.c_str());
    return WriteFailed(why, lock.Error());
  }
  std::string text;
  struct stat st {};
  ReadResult rr = ReadWholeFile(target, &text, &st);
  if (rr == ReadResult::kError) {
    const int e = errno ? errno : EIO;
    return WriteFailed(ReplaceErrorText(target, e), e);
  }
  const bool existed = rr == ReadResult::kOk;
  if (existed && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
    return WriteFailed(ReplaceErrorText(target, EACCES), EACCES);
  std::string out = text;
  edit(out);
  if (out == text) return true;  // nothing changes (a new file always gets a line)
  ReplacingFile file;
  if (file.Open(target) && file.Write(out.data(), out.size()) && file.Commit()) return true;
  return WriteFailed(ReplaceErrorText(target, file.Error()), file.Error());
}

}  // namespace

bool WriteIniString(const std::string& path, const char* section, const char* key, const char* value) {
  std::string_view sec, k;
  if (path.empty() || !WriteAllowed(section, key, value, &sec, &k)) return false;
  return EditFile(path, [&](std::string& text) { EditText(text, sec, key, k, value); });
}

bool WriteIniStrings(const std::string& path, const std::vector<IniWrite>& writes) {
  if (path.empty()) return false;
  std::vector<std::pair<std::string_view, std::string_view>> names(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    const IniWrite& w = writes[i];
    if (!WriteAllowed(w.section.c_str(), w.key.c_str(), w.value.c_str(), &names[i].first, &names[i].second))
      return false;
  }
  return EditFile(path, [&](std::string& text) {
    for (size_t i = 0; i < writes.size(); ++i)
      EditText(text, names[i].first, writes[i].key.c_str(), names[i].second, writes[i].value.c_str());
  });
}

std::string LastIniWriteError() { return std::string(t_lastWriteError); }

int ParseIniInt(const std::string& text, bool* ok) {
  uint32_t v = 0;
  const bool found = ScanNumber(text, 0, &v) > 0;
  if (ok) *ok = found;
  return static_cast<int>(v);
}

}  // namespace platform
