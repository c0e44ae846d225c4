// The line reader over arbitrary bytes, read in arbitrary chunks, against a
// plain byte-by-byte statement of the line rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "converter/text_file.h"
#include "memory_files.h"

namespace {

using tagloom::fuzzing::Check;

// The reference result, worked out without buffers: CR, LF and CR LF each end one line, and byte
// 26 ends the text. "a\r\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
std::vector<std::string> ExpectedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != 26) {
    std::string line;
    while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n' && bytes[at] != 26) {
      // Bytes past the 255th are still consumed, so 300 bytes make one line of 255 and no second
      // line of 45.
      if (line.size() < 255) line += bytes[at];
      ++at;
    }
    lines.push_back(line);
    if (at == bytes.size() || bytes[at] == 26) break;
    const char end = bytes[at++];
    if (end == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Chunks of 1 to 64 bytes and buffers of 1 to 300 let a CR LF pair or a long line fall across
  // two reads.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::size_t buffer = 1 + data[1] % 300;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  tagloom::LineReader reader(std::make_unique<tagloom::testing_support::StringSource>(bytes, chunk), buffer);
  std::vector<std::string> lines;
  tagloom::TextLine line;
  while (reader.ReadLine(line) == tagloom::LineReader::Result::kLine) {
    Check(line.size() <= 255);
    lines.push_back(line.str());
  }
  Check(lines == ExpectedLines(bytes));
  return 0;
}
