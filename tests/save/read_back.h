// Reads a picture file back with an independent reader: Pillow, through python3. The
// pixels come back as R, G, B rows, top first.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace readback {

// The first python that can import Pillow: Debian's own (python3-pil), else the one on
// the path; empty when none can.
inline const std::string& Python() {
  static const std::string python = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      const std::string cmd = std::string(candidate) + " -c 'import PIL' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return python;
}

inline bool ReaderAvailable() { return !Python().empty(); }

// The picture's width, height and RGB bytes; false when the reader could not read it.
inline bool ReadPicture(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  const std::string out = path + ".rgb";
  const std::string cmd = Python() + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "im.load(); sys.stdout.write('%d %d %s' % (im.size[0], im.size[1], im.mode)); "
                          "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\" '" +
                          path + "' '" + out + "' > '" + out + ".txt' 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  const std::string size = testfiles::ReadAll(out + ".txt");
  if (sscanf(size.c_str(), "%d %d", w, h) != 2) return false;
  const std::string bytes = testfiles::ReadAll(out);
  rgb->assign(bytes.begin(), bytes.end());
  return rgb->size() == static_cast<size_t>(*w) * *h * 3;
}

}  // namespace readback
