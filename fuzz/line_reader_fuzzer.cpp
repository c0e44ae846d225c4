// The line reader over arbitrary bytes, read in arbitrary chunks, against a
// plain byte-by-byte statement of the line rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "converter/text_file.h"
#include "memory_files.h"
#include "state_taker.h"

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

// Marks the watched bytes, and prepares each line as a copy of it and of
// its marks, so that a taker can tell the work it gets is its line's.
class CopyingPlaces : public tagloom::PlaceMarker {
 public:
  explicit CopyingPlaces(const tagloom::ByteFinder* bytes) : places_(bytes) {}
  void Mark(const unsigned char* data, std::size_t size, std::uint64_t* bits) const override {
    places_.Mark(data, size, bits);
  }
  bool Prepares() const override { return true; }
  std::size_t Prepare(std::string_view line, const std::uint64_t* bits, void* space, std::size_t room) const override {
    const std::size_t used = sizeof(std::uint64_t) * 5 + line.size();
    Check(room >= used);
    auto* words = static_cast<std::uint64_t*>(space);
    words[0] = line.size();
    std::memcpy(words + 1, bits, 4 * sizeof(std::uint64_t));
    std::memcpy(words + 5, line.data(), line.size());
    return used;
  }
  // Whether prepared is the work of line, with watchedBits.
  static bool IsWorkOf(const void* prepared, std::string_view line, const std::uint64_t* watchedBits) {
    const auto* words = static_cast<const std::uint64_t*>(prepared);
    return words[0] == line.size() && std::memcmp(words + 1, watchedBits, 4 * sizeof(std::uint64_t)) == 0 &&
           std::memcmp(words + 5, line.data(), line.size()) == 0;
  }

 private:
  tagloom::BytePlaces places_;
};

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
  // unless the input says blank lines may be kept; only blank ones while
  // the taker keeps no line) written at once into a room of a size from
  // the input, the others given to a taker where they lie, with the places
  // of their watched bytes and the work prepared for them, and declined as
  // the input says, or read; the watched bytes are two from the input.
  if (size < 6) return 0;
  tagloom::ByteFinder watched;
  const unsigned char watchedBytes[] = {data[2], data[3]};
  watched.Set(watchedBytes, 2);
  // Up to several lines' worth: a taker needs room for a whole line.
  const std::size_t room = 1 + data[5] * 5;
  auto isWatched = [&](char c) { return c == static_cast<char>(data[2]) || c == static_cast<char>(data[3]); };
  struct Taker : tagloom::LineTaker {
    std::size_t Take(std::string_view line, std::uint64_t firstWatched, const std::uint64_t* watchedBits, char* out,
                     const void* prepared) override {
      Check(line.size() <= 256);
      // Prepared work is the line's own; waiting for it, every line with a
      // watched byte gets it.
      if (prepared != nullptr) Check(CopyingPlaces::IsWorkOf(prepared, line, watchedBits));
      Check(prepared == nullptr || ahead != tagloom::LineReader::Ahead::kOff);
      if (ahead == tagloom::LineReader::Ahead::kEveryLine && firstWatched != tagloom::LineReader::kNoneWatched) {
        Check(prepared != nullptr);
      }
      if (declines && line.size() % 3 == 0) return kNotTaken;
      std::uint64_t first = tagloom::LineReader::kNoneWatched;
      for (std::size_t i = 0; i < 256; ++i) {
        const bool marked = (watchedBits[i / 64] >> (i % 64)) & 1u;
        Check(marked == (i < line.size() && isWatched(line[i])));
        if (marked && first == tagloom::LineReader::kNoneWatched) first = i;
      }
      Check(firstWatched == first);
      Check(first != tagloom::LineReader::kNoneWatched || !keeps);
      taken.push_back(out);
      std::memcpy(out, line.data(), line.size());
      return line.size();
    }
    bool KeepsLines() override { return keeps; }
    std::function<bool(char)> isWatched;
    bool keeps = true;
    bool declines = false;
    tagloom::LineReader::Ahead ahead = tagloom::LineReader::Ahead::kOff;
    std::vector<const char*> taken;  // where each went
  } taker;
  taker.isWatched = isWatched;
  taker.keeps = (data[4] & 4) == 0;
  taker.declines = (data[4] & 8) != 0;
  // Lines prepared ahead as the input says: not at all, as the threads go,
  // or every one.
  constexpr tagloom::LineReader::Ahead kAheads[] = {tagloom::LineReader::Ahead::kOff, tagloom::LineReader::Ahead::kOn,
                                                    tagloom::LineReader::Ahead::kEveryLine,
                                                    tagloom::LineReader::Ahead::kOff};
  taker.ahead = kAheads[(data[4] >> 4) & 3];
  const CopyingPlaces copying(&watched);
  tagloom::LineReader quick(std::make_unique<tagloom::testing_support::StringSource>(bytes, chunk), buffer);
  quick.PrepareAhead(taker.ahead);
  quick.Watch(&copying);
  std::vector<std::string> quickLines;
  std::string out(room + tagloom::ByteBuffer::kSlack, '\0');
  const std::string_view lineEnd = data[4] & 1 ? "\n" : "\r\n";
  const bool keepBlank = data[4] & 2;
  while (true) {
    std::size_t written = 0;
    bool declined = false;
    taker.taken.clear();
    const std::size_t count = quick.ReadKeptLines(255, keepBlank, out.data(), room, lineEnd, written, taker.keeps,
                                                  &taker, &declined);
    Check(written <= room);
    std::string_view writtenBytes(out.data(), written);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t end = writtenBytes.find(lineEnd);
      Check(end != std::string_view::npos);
      const std::string_view given = writtenBytes.substr(0, end);
      if (taken < taker.taken.size() && taker.taken[taken] == given.data()) {
        ++taken;
      } else {
        bool blank = true;
        for (const char c : given) {
          Check(!isWatched(c));
          blank = blank && static_cast<unsigned char>(c) <= 32;
        }
        Check(keepBlank || !blank);
        Check(taker.keeps || blank);
      }
      quickLines.emplace_back(given);
      writtenBytes.remove_prefix(end + lineEnd.size());
    }
    Check(taken == taker.taken.size());
    Check(writtenBytes.empty());
    if (count != 0 && !declined) continue;
    if (quick.ReadLine(line) != tagloom::LineReader::Result::kLine) break;
    quickLines.push_back(line.str());
  }
  Check(quickLines == expected);

  // Through a taker with a state, a stretch of every buffer taken ahead,
  // or stretches taken as the threads go, give what taking the lines in
  // turn gives.
  const std::string watchedPair(reinterpret_cast<const char*>(watchedBytes), 2);
  auto runWithState = [&](tagloom::LineReader::Ahead ahead) {
    auto declined = [&](std::string_view taken) { return taker.declines && taken.size() % 3 == 0; };
    const tagloom::testing_support::StateRun run = tagloom::testing_support::RunWithState(
        bytes, chunk, buffer, room, lineEnd, keepBlank, ahead, watchedPair, declined);
    return run.written;
  };
  const std::string inTurn = runWithState(tagloom::LineReader::Ahead::kOff);
  Check(runWithState(tagloom::LineReader::Ahead::kEveryStretch) == inTurn);
  if ((data[4] & 64) != 0) Check(runWithState(tagloom::LineReader::Ahead::kOn) == inTurn);
  return 0;
}
