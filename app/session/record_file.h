// The record file: one text file per program run in the program folder, named after the
// local time of its first line ("MMDDhhmmss.txt"), each line "hh:mm:ss  " and the text.
#pragma once
#include <ctime>
#include <functional>
#include <string>

// The local time the record file's names and lines are stamped with. A field that could
// not be converted is -1 (the month, counted from 0 in std::tm, then prints as 0).
using RecordClock = std::function<std::tm()>;
std::tm RecordLocalTime();  // the system's local time

// "%02d%02d%02d%02d%02d.txt": month (1 to 12), day, hour, minute, second.
std::string RecordFileName(const std::tm& t);
// "%02d:%02d:%02d  ": hour, minute, second and two blanks.
std::string RecordLinePrefix(const std::tm& t);

// Appends one line to `path` (created when missing): the prefix and the text, or a bare
// newline for an empty text. False when the file cannot be opened or written.
bool AppendRecordLine(const std::string& path, const std::tm& t, const std::string& text);
