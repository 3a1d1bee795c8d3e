// Register scripts and the debug dialog's number fields: any script file, any buffer
// capacity, any field text. A script gives whole entries within the buffer or one of the
// two refusals; a field either parses wholly (and the number it gives prints back to
// itself) or is refused; a byte list holds at most 64 bytes.
#include <charconv>
#include <string>
#include <vector>

#include "app/dialogs/i2c_debug.h"
#include "app/dialogs/register_script.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int capacity = static_cast<int>(in.Range(0, 400));
  const std::string field = in.Until('\n');
  const std::vector<uint8_t> script = in.Rest();

  // The script.
  const std::string path = fuzz::ScratchFolder() + "/script.ini";
  if (fuzz::WriteFile(path, script.data(), script.size())) {
    std::vector<int32_t> buffer(static_cast<size_t>(capacity) + 1, 0x5A5A5A5A);
    const int n = ReadScriptParaList(path, buffer.data(), capacity);
    FUZZ_CHECK(n == kScriptNoEntries || n == kScriptTooLong || (n > 0 && n % kScriptFieldCount == 0 && n <= capacity));
    FUZZ_CHECK(buffer[static_cast<size_t>(capacity)] == 0x5A5A5A5A);  // nothing past the capacity
  }

  // The fields.
  int d = 0;
  if (ParseDecField(field, &d)) {
    int back = 0;
    const std::string printed = std::to_string(d);
    FUZZ_CHECK(ParseDecField(printed, &back) && back == d);
    FUZZ_CHECK(field.find("+-") == std::string::npos && field.find("-+") == std::string::npos);
  }
  uint32_t h = 0;
  if (ParseHexField(field, &h)) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof(text), h, 16);
    uint32_t back = 0;
    FUZZ_CHECK(ParseHexField(std::string(text, r.ptr), &back) && back == h);
  }
  std::vector<uint8_t> bytes;
  if (ParseByteList(field, &bytes)) FUZZ_CHECK(bytes.size() <= 64);
  return 0;
}
