// What ffprobe reads from a recorded file: the video stream's codec, profile, size, level
// and frame count, the container's duration, and every packet's time stamp, duration and
// key flag.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct ProbedPacket {
  long long pts = -1, duration = -1;
  bool key = false;
};

struct ProbedVideo {
  bool ok = false;
  std::string codec, profile;
  int width = 0, height = 0, level = 0;
  long long frames = -1;
  double duration = -1;
  std::vector<ProbedPacket> packets;
};

inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// `path` comes from the test's own temporary folder; it is quoted all the same.
inline std::string Quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One ffprobe run: "section|key=value|…" lines for the stream, each packet and the file.
inline ProbedVideo ProbeVideo(const std::string& path) {
  ProbedVideo v;
  const std::string out = RunCommand(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
      "stream=codec_name,profile,width,height,level,nb_read_packets:packet=pts,duration,flags:format=duration "
      "-of compact " + Quoted(path) + " 2>/dev/null");
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string section, field;
    std::getline(fields, section, '|');
    ProbedPacket packet;
    while (std::getline(fields, field, '|')) {
      const size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (section == "stream") {
        if (key == "codec_name") v.codec = value;
        else if (key == "profile") v.profile = value;
        else if (key == "width") v.width = std::atoi(value.c_str());
        else if (key == "height") v.height = std::atoi(value.c_str());
        else if (key == "level") v.level = std::atoi(value.c_str());
        else if (key == "nb_read_packets") v.frames = std::atoll(value.c_str());
      } else if (section == "packet") {
        if (key == "pts") packet.pts = std::atoll(value.c_str());
        else if (key == "duration") packet.duration = std::atoll(value.c_str());
        else if (key == "flags") packet.key = !value.empty() && value[0] == 'K';
      } else if (section == "format" && key == "duration") {
        v.duration = std::atof(value.c_str());
      }
    }
    if (section == "packet") v.packets.push_back(packet);
  }
  v.ok = !v.codec.empty();
  return v;
}

inline bool HaveFfprobe() { return RunCommand("ffprobe -version 2>/dev/null").find("ffprobe") != std::string::npos; }

// What ffprobe complains of while it reads every packet of the file and decodes every
// picture (empty: nothing).
inline std::string ReadErrors(const std::string& path) {
  return RunCommand("ffprobe -v error -show_packets -show_frames -of compact " + Quoted(path) + " 2>&1 >/dev/null");
}
