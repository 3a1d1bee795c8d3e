// Our own implementation of the Windows private-profile (ini file) functions.
//
// Semantics: section and key names compare case-insensitively (ASCII), first match
// wins; a header is a line whose first non-blank character is '['; a key line splits
// at its first '='; keys and values are trimmed of blank, TAB, CR, LF, VT, FF and one
// pair of surrounding double quotes is stripped from a value; other lines are
// ignored on read and kept byte for byte on write. A missing file, section or key
// reads as the default. Writes replace a key in place, append a new key after the
// last key line of its section, append a new section at the end, and create the file
// (not its folder); every other byte is kept. Output lines are "key=value" with CRLF.
// Each call is atomic: one process-wide mutex, and writes go to a temporary file in
// the same folder that is renamed over the original.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// GetPrivateProfileString: the value (or the default) cut to `size - 1` characters
// (size as the Windows buffer size; 0 gives ""). With an empty section or key
// the call behaves like Windows with NULL: see ReadIniSectionNames / ReadIniKeys.
std::string ReadIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& def, size_t size = 260);

// GetPrivateProfileInt: leading blanks, optional sign, "0x" hexadecimal else
// decimal, stops at the first non-digit, 32-bit wrap; the default when the key is
// missing. An empty or non-numeric value gives 0 (as Windows).
int ReadIniInt(const std::string& path, const std::string& section, const std::string& key, int def);

// Names of all sections / all keys of a section, in file order.
std::vector<std::string> ReadIniSectionNames(const std::string& path);
std::vector<std::string> ReadIniKeys(const std::string& path, const std::string& section);

// WritePrivateProfileString. `key == nullptr` deletes the whole section;
// `value == nullptr` deletes the key. Refuses (returns false) a section, key or
// value holding CR or LF, so outside text cannot inject lines. True on success.
bool WriteIniString(const std::string& path, const char* section, const char* key, const char* value);

// Parses the integer form of ReadIniInt (exposed for callers that parse ini-like text).
int ParseIniInt(const std::string& text, bool* ok = nullptr);

}  // namespace platform
