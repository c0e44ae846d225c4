// A line taker with a state between lines, as the translator's auto modes
// are, for the tests and the fuzzer of lines taken ahead: what a run makes
// of some bytes with it, whichever way the reader works ahead.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "converter/text_file.h"
#include "memory_files.h"

namespace tagloom::testing_support {

// The byte after a watched byte sets the state (to its value mod 4), and a
// line taken is written with the state after it. In state 0 lines without
// watched bytes stay as they are. It takes lines ahead, counting them, and
// declines the lines that declines says and those it has no room for.
struct StateTaker : LineTaker {
  std::string Taken(std::string_view line, std::uint32_t& at) const {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      if (isWatched(line[i])) at = static_cast<unsigned char>(line[i + 1]) % 4;
    }
    return std::string(line) + "[" + std::to_string(at) + "]";
  }
  std::size_t TakeIn(std::string_view line, char* out, std::uint32_t& at) const {
    // It writes 3 bytes more than the line, and no more than a taker may.
    if (line.size() + 3 > MostWritten() || (declines && declines(line))) return kNotTaken;
    const std::string taken = Taken(line, at);
    std::memcpy(out, taken.data(), taken.size());
    return taken.size();
  }
  std::size_t Take(std::string_view line, std::uint64_t, const std::uint64_t*, char* out, const void*) override {
    return TakeIn(line, out, state);
  }
  bool KeepsLines() override { return state == 0; }
  bool TakesAhead() const override { return true; }
  std::uint32_t State() const override { return state; }
  void SetState(std::uint32_t to) override { state = to; }
  std::size_t TakeAhead(std::string_view line, std::uint64_t, const std::uint64_t*, char* out,
                        std::uint32_t& at) const override {
    ++takenAhead;
    return TakeIn(line, out, at);
  }
  bool KeepsLinesIn(std::uint32_t at) const override { return at == 0; }

  std::function<bool(char)> isWatched;
  std::function<bool(std::string_view)> declines;
  std::uint32_t state = 0;
  mutable std::atomic<std::size_t> takenAhead{0};
};

struct StateRun {
  std::string written;
  std::size_t takenAhead = 0;  // lines the taker took ahead
  std::uint64_t lines = 0;
  std::uint64_t linesTakenAhead = 0;  // of them, the lines the reader used
};

// What a run makes of bytes (read chunk bytes at a time into a reader of
// bufferSize) with such a taker watching the bytes of watchedBytes (one or
// two): kept lines and taken ones written room bytes at most at a time,
// the others read one by one and taken the same way, uncut; every line
// ends with lineEnd.
inline StateRun RunWithState(const std::string& bytes, std::size_t chunk, std::size_t bufferSize, std::size_t room,
                             std::string_view lineEnd, bool keepBlank, LineReader::Ahead ahead,
                             std::string_view watchedBytes, std::function<bool(std::string_view)> declines = nullptr) {
  ByteFinder watched;
  watched.Set(reinterpret_cast<const unsigned char*>(watchedBytes.data()), watchedBytes.size());
  StateTaker taker;  // before the reader, which may take lines through it until it closes
  taker.isWatched = [watchedBytes](char c) { return watchedBytes.find(c) != std::string_view::npos; };
  taker.declines = std::move(declines);
  LineReader reader(std::make_unique<StringSource>(bytes, chunk), bufferSize);
  reader.PrepareAhead(ahead);
  reader.Watch(&watched);
  StateRun run;
  std::string out(room + ByteBuffer::kSlack, '\0');
  TextLine line;
  while (true) {
    std::size_t written = 0;
    bool declined = false;
    const std::size_t count = reader.ReadKeptLines(TextLine::kLimit, keepBlank, out.data(), room, lineEnd, written,
                                                   taker.KeepsLines(), &taker, &declined);
    if (written > room) return {};
    run.written.append(out.data(), written);
    run.lines += count;
    if (count != 0 && !declined) continue;
    if (reader.ReadLine(line) != LineReader::Result::kLine) break;
    ++run.lines;
    // As the taker would take it.
    bool holdsWatched = false;
    bool blank = true;
    for (const char c : line.view()) {
      holdsWatched = holdsWatched || taker.isWatched(c);
      blank = blank && static_cast<unsigned char>(c) <= 32;
    }
    const bool asItIs = !holdsWatched && (taker.KeepsLines() || blank);
    run.written += asItIs ? line.str() : taker.Taken(line.view(), taker.state);
    run.written += lineEnd;
  }
  run.takenAhead = taker.takenAhead;
  run.linesTakenAhead = reader.LinesTakenAhead();
  return run;
}

}  // namespace tagloom::testing_support
