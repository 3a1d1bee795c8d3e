// Our own implementation of the Windows private-profile (ini file) functions.
//
// Semantics: section and key names compare case-insensitively (ASCII), first match
// wins (the first section of a name, the first line of a key in it); the names a
// caller passes are trimmed like those in the file. A header is a line whose first
// non-blank character is '['; its name runs to the last ']' on the line. A key line
// splits at its first '='; keys and values are trimmed of blank, TAB, CR, LF, VT, FF
// and one pair of surrounding double quotes is stripped from a value; other lines
// (comments, register lists) are ignored on read and kept byte for byte on write;
// there is no inline comment stripping. LF and CRLF files both read; a leading UTF-8
// byte-order mark is skipped. A missing file, section or key reads as the default.
//
// Writes replace a key in place (the line keeps the key's spelling in the file and its
// own line break), append a new key after the last key line of its section, append a
// new section at the end (after a CRLF when the file does not end in a line break),
// and create the file (not its folder); every other byte is kept. New text is
// "key=value" / "[section]" with CRLF.
//
// A write goes to a temporary file in the same folder that is synced and renamed over the
// original (written through a symbolic link to its target), keeping the file's mode, so a reader
// in any process sees the old or the new file, never a partial one; readers take no
// lock. A write reads, changes and replaces the file under the file's IniLock (see
// platform/ini_lock.h), so that writes of other threads and other programs to the same
// file at the same moment are all kept; when that lock is not had within IniLockWait()
// the write fails (returns false, errno ETIMEDOUT). A file without any write permission
// bit is not written (the Windows read-only attribute).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// GetPrivateProfileString: the value (or the default) cut to `size - 1` characters
// (size as the Windows buffer size; 0 gives ""). With an empty section the result is
// every section name, with an empty key every key name of the section, each followed
// by '\0', the whole cut to `size - 1` characters (the Windows NULL forms; prefer
// ReadIniSectionNames / ReadIniKeys).
std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& def, size_t size = 260);

// GetPrivateProfileInt: leading blanks, optional sign, "0x"/"0X" hexadecimal else
// decimal, stops at the first non-digit, 32-bit wrap ("24.000000" gives 24). The
// default when the file, section or key is missing, and also when the value is empty
// ("key=" carries no number, so the caller's value stands); a value that does not
// begin with a number gives 0.
int ReadIniInt(const std::string& path, const std::string& section, const std::string& key, int def);

// Names of all sections / all keys of a section (the first of that name), in file order.
std::vector<std::string> ReadIniSectionNames(const std::string& path);
std::vector<std::string> ReadIniKeys(const std::string& path, const std::string& section);

// WritePrivateProfileString. `key == nullptr` deletes the whole section (every
// section of that name, with its comment lines); `value == nullptr` deletes the key
// (every line of it in the first section of that name); deleting what is not there
// succeeds and writes nothing. Refuses (returns false) a section, key or value
// holding CR or LF, so outside text cannot inject lines, and a section or key that
// could not be read back (empty, a key holding '=' or beginning with '['). The
// value is written unchanged. True on success.
bool WriteIniString(const std::string& path, const char* section, const char* key, const char* value);

// One key's value for WriteIniStrings.
struct IniWrite {
  std::string section, key, value;
};
// The writes of WriteIniString, in order, as one change of the file: the new content is
// made whole in memory and replaces the file once, so that a failure (a full disk)
// leaves the old file byte for byte. Refuses the whole list when one write would be
// refused. True on success.
bool WriteIniStrings(const std::string& path, const std::vector<IniWrite>& writes);

// Why the calling thread's last write (WriteIniString, WriteIniStrings) failed, for the
// operator: names the file (or its lock file) and the reason; empty after a write that
// succeeded.
std::string LastIniWriteError();

// Parses the integer form of ReadIniInt (exposed for callers that parse ini-like
// text). `ok` tells whether a number was found; without one the result is 0.
int ParseIniInt(const std::string& text, bool* ok = nullptr);

}  // namespace platform
