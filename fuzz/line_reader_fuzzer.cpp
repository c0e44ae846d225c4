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

std::vector<std::string> ExpectedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != 26) {
    std::string line;
    while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n' && bytes[at] != 26) {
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
  const std::vector<std::string> expected = ExpectedLines(bytes);
  Check(lines == expected);

  // The same lines the quick ways: kept lines (no watched byte; not blank,
  // unless the input says blank lines may be kept)
  // written at once into a room of a size from the input, the others
  // peeked at where they lie, with the places of their watched bytes, or
  // read; the watched bytes are two from the input.
  if (size < 5) return 0;
  tagloom::ByteFinder watched;
  const unsigned char watchedBytes[] = {data[2], data[3]};
  watched.Set(watchedBytes, 2);
  const std::size_t room = 1 + data[4] % 600;
  auto isWatched = [&](char c) { return c == static_cast<char>(data[2]) || c == static_cast<char>(data[3]); };
  tagloom::LineReader quick(std::make_unique<tagloom::testing_support::StringSource>(bytes, chunk), buffer);
  quick.Watch(&watched);
  std::vector<std::string> quickLines;
  std::string out(room, '\0');
  const std::string_view lineEnd = data[4] & 1 ? "\n" : "\r\n";
  const bool keepBlank = data[4] & 2;
  while (true) {
    std::size_t written = 0;
    const std::size_t kept = quick.ReadKeptLines(255, keepBlank, out.data(), room, lineEnd, written);
    Check(written <= room);
    std::string_view keptBytes(out.data(), written);
    for (std::size_t i = 0; i < kept; ++i) {
      const std::size_t end = keptBytes.find(lineEnd);
      Check(end != std::string_view::npos);
      const std::string_view keptLine = keptBytes.substr(0, end);
      bool blank = true;
      for (const char c : keptLine) {
        Check(!isWatched(c));
        blank = blank && static_cast<unsigned char>(c) <= 32;
      }
      Check(keepBlank || !blank);
      quickLines.emplace_back(keptLine);
      keptBytes.remove_prefix(end + lineEnd.size());
    }
    Check(keptBytes.empty());
    std::string_view peeked;
    std::uint64_t firstWatched = 0;
    if (quick.PeekLine(255, peeked, firstWatched)) {
      std::uint64_t bits[4];
      quick.PeekedWatchedBits(bits);
      std::uint64_t first = tagloom::LineReader::kNoneWatched;
      for (std::size_t i = 0; i < 256; ++i) {
        const bool marked = (bits[i / 64] >> (i % 64)) & 1u;
        Check(marked == (i < peeked.size() && isWatched(peeked[i])));
        if (marked && first == tagloom::LineReader::kNoneWatched) first = i;
      }
      Check(firstWatched == first);
      quickLines.emplace_back(peeked);
      quick.TakePeeked();
      continue;
    }
    if (quick.ReadLine(line) != tagloom::LineReader::Result::kLine) break;
    quickLines.push_back(line.str());
  }
  Check(quickLines == expected);
  return 0;
}
