#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "converter/text_file.h"
#include "memory_files.h"
#include "state_taker.h"

namespace tagloom {
namespace {

using testing_support::RunWithState;
using testing_support::StateRun;
using testing_support::StringSource;

struct SplitCase {
  const char* note;
  std::string bytes;
  std::vector<std::string> lines;
};

std::vector<std::string> ReadAll(const std::string& bytes, std::size_t chunk, std::size_t bufferSize,
                                 LineReader::Result* last = nullptr) {
  LineReader reader(std::make_unique<StringSource>(bytes, chunk), bufferSize);
  std::vector<std::string> lines;
  TextLine line;
  LineReader::Result result;
  while ((result = reader.ReadLine(line)) == LineReader::Result::kLine) lines.push_back(line.str());
  if (last) *last = result;
  return lines;
}

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.note; }

class LineSplitting : public testing::TestWithParam<SplitCase> {};

// Every case runs with reads of 1, 2 and 7 bytes and small buffers, so line
// ends and Ctrl-Z are met at every buffer boundary.
TEST_P(LineSplitting, GivesTheLinesWhateverTheBufferBoundaries) {
  const SplitCase& c = GetParam();
  for (std::size_t chunk : {1u, 2u, 7u, 65536u}) {
    for (std::size_t bufferSize : {1u, 3u, 64u, 65536u}) {
      EXPECT_EQ(ReadAll(c.bytes, chunk, bufferSize), c.lines)
          << c.note << " (chunk " << chunk << ", buffer " << bufferSize << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conventions, LineSplitting,
    testing::Values(
        SplitCase{"empty file", "", {}},
        SplitCase{"CR LF", "a\r\nb\r\n", {"a", "b"}},
        SplitCase{"CR alone", "a\rb\r", {"a", "b"}},
        SplitCase{"LF alone ends a line too", "a\nb\n", {"a", "b"}},
        SplitCase{"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        SplitCase{"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"last line without a line end", "a\r\nb", {"a", "b"}},
        SplitCase{"line end at the very end opens no empty line", "a\r\n", {"a"}},
        SplitCase{"empty lines are lines", "\r\n\r\n", {"", ""}},
        SplitCase{"Ctrl-Z inside a line ends the input", "ab\x1a" "cd\r\nef", {"ab"}},
        SplitCase{"Ctrl-Z at the start of a line adds no line", "ab\r\n\x1a\r\ncd", {"ab"}},
        SplitCase{"Ctrl-Z first", "\x1a" "abc", {}},
        SplitCase{"NUL and high bytes are ordinary", std::string("a\0b\xff\r\n", 6), {std::string("a\0b\xff", 4)}},
        SplitCase{"long line keeps 255, skips the rest",
                  std::string(300, 'x') + "\r\nnext",
                  {std::string(255, 'x'), "next"}},
        SplitCase{"Ctrl-Z in the skipped rest still ends the input",
                  std::string(260, 'x') + "\x1a" "more\r\n",
                  {std::string(255, 'x')}}));

// Where each line first holds '\\' or '*', read through a watching reader.
std::vector<std::uint64_t> FirstWatched(const std::string& bytes, std::size_t chunk, std::size_t bufferSize) {
  ByteFinder watched;
  const unsigned char bytesWatched[] = {'\\', '*'};
  watched.Set(bytesWatched, 2);
  LineReader reader(std::make_unique<StringSource>(bytes, chunk), bufferSize);
  reader.Watch(&watched);
  std::vector<std::uint64_t> found;
  TextLine line;
  while (reader.ReadLine(line) == LineReader::Result::kLine) found.push_back(reader.LastLineFirstWatched());
  return found;
}

// The watched bytes are found in the search for the line end: wherever the
// buffer boundaries fall, past the 255 characters a line keeps, never past
// the line end, and not at all once nothing is watched.
TEST(LineReader, TellsWhereALineFirstHoldsAWatchedByte) {
  constexpr std::uint64_t kNone = LineReader::kNoneWatched;
  const std::string text = "plain\r\n" "a\\b*c\r\n" "\t\x01x*\n" "*\r" + std::string(40, 'y') + "\\\r\n" +
                           std::string(300, 'z') + "*\r\n" "\r\n" "no\x1a" "*";
  const std::vector<std::uint64_t> expected = {kNone, 1, 3, 0, 40, 300, kNone, kNone};
  for (std::size_t chunk : {1u, 3u, 1000u}) {
    for (std::size_t bufferSize : {1u, 5u, 16u, 17u, 64u, 65536u}) {
      EXPECT_EQ(FirstWatched(text, chunk, bufferSize), expected) << "chunk " << chunk << ", buffer " << bufferSize;
    }
  }
  // Control bytes inside lines and Ctrl-Z where many bytes are left to
  // search, with every boundary between reads near them.
  const std::string controls = std::string(20, 'a') + "\tb*c\r\n" + std::string(25, 'd') + "\x01\te\\\n" +
                               std::string(18, 'f') + "\x1a" "*" + std::string(30, 'g') + "\r\n";
  for (std::size_t bufferSize = 16; bufferSize <= 80; ++bufferSize) {
    EXPECT_EQ(FirstWatched(controls, 1000, bufferSize), (std::vector<std::uint64_t>{22, 28, kNone}))
        << "buffer " << bufferSize;
  }
  // Lines around the length a line keeps, the watched byte first or last,
  // the line end on either side of sixteen blocks.
  for (std::size_t length = 240; length <= 290; ++length) {
    const std::string lines = "*" + std::string(length - 1, 'x') + "\n" + std::string(length, 'x') + "\\\nend";
    EXPECT_EQ(FirstWatched(lines, 100000, 65536), (std::vector<std::uint64_t>{0, length, kNone})) << "length " << length;
  }
  LineReader reader(std::make_unique<StringSource>(text, 7), 16);
  TextLine line;
  ASSERT_EQ(reader.ReadLine(line), LineReader::Result::kLine);
  EXPECT_EQ(reader.LastLineFirstWatched(), 0u) << "nothing watched";
}

// Lines read with a view allowed: each line's text (from the view or the
// line), and which came as a view.
template <typename Line>
std::pair<std::vector<std::string>, std::vector<bool>> ReadInPlace(const std::string& bytes, std::size_t bufferSize) {
  ByteFinder watched;
  const unsigned char bytesWatched[] = {'\\', '*'};
  watched.Set(bytesWatched, 2);
  LineReader reader(std::make_unique<StringSource>(bytes, 1000), bufferSize);
  reader.Watch(&watched);
  std::pair<std::vector<std::string>, std::vector<bool>> found;
  Line line;
  std::string_view inPlace;
  while (reader.ReadLine(line, inPlace) == LineReader::Result::kLine) {
    EXPECT_TRUE(inPlace.data() == nullptr || line.size() == 0);
    found.first.emplace_back(inPlace.data() != nullptr ? inPlace : line.view());
    found.second.push_back(inPlace.data() != nullptr);
  }
  return found;
}

// A line is viewed where the reader found it only when it lies whole in the
// buffer with its end and the byte after, holds no watched byte and is not
// cut: the lines are the same as read into a line, and a view stays good
// until the next read (a CR last in the buffer would refill it).
TEST(LineReader, GivesALineWithoutWatchedBytesInPlace) {
  const std::string text = "plain\r\n" "a\\b\r\n" "cr only\r" "lf only\n" "\r\n" + std::string(300, 'z') +
                           "\r\n" + std::string(255, 'w') + "\r\n" "tab\there\r\n" "last";
  const std::vector<std::string> cut = {"plain", "a\\b", "cr only", "lf only", "", std::string(255, 'z'),
                                        std::string(255, 'w'), "tab\there", "last"};
  std::vector<std::string> whole = cut;
  whole[5] = std::string(300, 'z');
  for (std::size_t bufferSize : {1u, 2u, 5u, 7u, 16u, 64u, 65536u}) {
    const auto [lines, viewed] = ReadInPlace<TextLine>(text, bufferSize);
    EXPECT_EQ(lines, cut) << "buffer " << bufferSize;
    const auto [longLines, longViewed] = ReadInPlace<LongLine>(text, bufferSize);
    EXPECT_EQ(longLines, whole) << "buffer " << bufferSize;
    if (bufferSize == 65536u) {
      EXPECT_EQ(viewed, (std::vector<bool>{true, false, true, true, true, false, true, true, false}));
      EXPECT_EQ(longViewed, (std::vector<bool>{true, false, true, true, true, true, true, true, false}));
    }
  }
}

// How each line came when read the run's way: kept lines written at once
// with a line end (into room bytes at most each time), other lines given
// to a taker in their place (which writes them as they are, or declines
// those longer than declineFrom), the rest read one by one.
struct FastRead {
  std::vector<std::string> lines;
  std::vector<char> ways;  // 'k' kept, 't' taken, 'r' read
  std::vector<std::vector<std::size_t>> watchedPlaces;  // of taken lines
};

// Writes each line as it is, noting where in out it wrote it and the
// places of its watched bytes.
struct RecordingTaker : LineTaker {
  std::size_t Take(std::string_view line, std::uint64_t firstWatched, const std::uint64_t* watchedBits, char* out,
                   const void* prepared) override {
    EXPECT_EQ(prepared, nullptr);  // a watch on bytes prepares nothing
    if (line.size() >= declineFrom) return kNotTaken;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < 256; ++i) {
      if ((watchedBits[i / 64] >> (i % 64)) & 1u) places.push_back(i);
    }
    const std::size_t first = places.empty() ? LineReader::kNoneWatched : places.front();
    EXPECT_EQ(firstWatched, first) << "line [" << line << "]";
    taken[out] = places;
    std::memcpy(out, line.data(), line.size());
    return line.size();
  }
  bool KeepsLines() override { return keeps; }
  bool keeps = true;
  std::size_t declineFrom = ~std::size_t{0};
  std::map<const char*, std::vector<std::size_t>> taken;  // by where each went
};

FastRead ReadTheFastWays(const std::string& bytes, std::size_t chunk, std::size_t bufferSize, std::size_t room,
                         std::string_view lineEnd, bool keepBlank = false, bool keeps = true,
                         std::size_t declineFrom = ~std::size_t{0}) {
  ByteFinder watched;
  const unsigned char bytesWatched[] = {'\\', '*'};
  watched.Set(bytesWatched, 2);
  LineReader reader(std::make_unique<StringSource>(bytes, chunk), bufferSize);
  reader.Watch(&watched);
  FastRead read;
  std::string out(room + ByteBuffer::kSlack, '?');
  TextLine line;
  RecordingTaker taker;
  taker.keeps = keeps;
  taker.declineFrom = declineFrom;
  while (true) {
    std::size_t written = 0;
    taker.taken.clear();
    bool declined = false;
    const std::size_t count =
        reader.ReadKeptLines(TextLine::kLimit, keepBlank, out.data(), room, lineEnd, written, keeps, &taker, &declined);
    EXPECT_LE(written, room);
    std::string_view writtenBytes(out.data(), written);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t end = writtenBytes.find(lineEnd);
      EXPECT_NE(end, std::string_view::npos);
      read.lines.emplace_back(writtenBytes.substr(0, end));
      const auto taken = taker.taken.find(writtenBytes.data());
      read.ways.push_back(taken != taker.taken.end() ? 't' : 'k');
      if (taken != taker.taken.end()) read.watchedPlaces.push_back(taken->second);
      writtenBytes.remove_prefix(end + lineEnd.size());
    }
    EXPECT_TRUE(writtenBytes.empty()) << "every byte written belongs to a line given";
    if (count != 0 && !declined) continue;
    if (reader.ReadLine(line) != LineReader::Result::kLine) break;
    read.lines.push_back(line.str());
    read.ways.push_back('r');
  }
  return read;
}

// Kept lines and taken ones are the lines ReadLine gives, in order, with
// the places of their watched bytes, whatever the buffer and read sizes,
// the room for them and what the taker declines; a run of lines that end
// with CR LF and are written with CR LF goes by one copy, others get the
// writer's line end.
TEST(LineReader, KeptAndTakenLinesAreTheLinesReadLineGives) {
  const std::string text = "plain\r\n" "a\\b*c\r\n" "cr only\r" "lf only\n" "\r\n" "  \t \r\n" " lead blank\r\n" +
                           std::string(300, 'z') + "\r\n" + std::string(255, 'w') + "\r\n" + std::string(256, 't') + "\r\n" +
                           std::string(150, 'v') +
                           "\\" + std::string(60, 'u') + "*\r\n" "two\r\n" "three\r\n" "end\x1a" "gone\r\n";
  std::vector<std::string> expected = ReadAll(text, 65536, 65536);
  for (std::size_t chunk : {1u, 3u, 1000u}) {
    for (std::size_t bufferSize : {1u, 5u, 16u, 64u, 300u, 65536u}) {
      for (std::size_t room : {1u, 9u, 40u, 4096u}) {
        for (std::string_view lineEnd : {std::string_view("\r\n"), std::string_view("\n")}) {
          for (const bool keepBlank : {false, true}) {
            for (const bool keeps : {true, false}) {
              for (const std::size_t declineFrom : {~std::size_t{0}, std::size_t{100}}) {
                const FastRead read =
                    ReadTheFastWays(text, chunk, bufferSize, room, lineEnd, keepBlank, keeps, declineFrom);
                EXPECT_EQ(read.lines, expected) << "chunk " << chunk << ", buffer " << bufferSize << ", room " << room
                                                << ", keeps " << keeps << ", declining from " << declineFrom;
              }
            }
          }
        }
      }
    }
  }
  const FastRead read = ReadTheFastWays(text, 65536, 65536, 4096, "\r\n");
  // Blank lines are no kept lines and go to no taker; a line longer than a
  // line holds (from 256 characters on), or ended by Ctrl-Z, is read one by
  // one.
  EXPECT_EQ(std::string(read.ways.begin(), read.ways.end()), "ktkkrrkrkrtkkr");
  EXPECT_EQ(read.watchedPlaces[0], (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(read.watchedPlaces[1], (std::vector<std::size_t>{150, 211}));
  // A line the taker declines is left for ReadLine.
  const FastRead declining = ReadTheFastWays(text, 65536, 65536, 4096, "\r\n", false, true, 100);
  EXPECT_EQ(std::string(declining.ways.begin(), declining.ways.end()), "ktkkrrkrkrrkkr");
  // While the taker does not keep lines, it takes every line that is not blank.
  const FastRead notKept = ReadTheFastWays(text, 65536, 65536, 4096, "\r\n", false, false);
  EXPECT_EQ(std::string(notKept.ways.begin(), notKept.ways.end()), "ttttrrtrtrtttr");
  // A watched byte that ends a line (watched bytes that are not a table's)
  // is none of the line's.
  {
    ByteFinder crAndC;
    const unsigned char bytes[] = {'\r', 'c'};
    crAndC.Set(bytes, 2);
    LineReader reader(std::make_unique<StringSource>(std::string("\rc\n\rd")), 64);
    reader.Watch(&crAndC);
    std::string out(512 + ByteBuffer::kSlack, '?');  // room for a line the taker may make as long as a line holds
    std::size_t written = 0;
    RecordingTaker taker;
    EXPECT_EQ(reader.ReadKeptLines(TextLine::kLimit, true, out.data(), 512, "\r\n", written, true, &taker), 3u);
    EXPECT_EQ(std::string_view(out.data(), written), "\r\nc\r\n\r\n");
    ASSERT_EQ(taker.taken.size(), 1u);
    EXPECT_EQ(taker.taken.begin()->first, out.data() + 2);
    EXPECT_EQ(taker.taken.begin()->second, (std::vector<std::size_t>{0}));
  }
  // Blank lines are kept lines where the step keeps them.
  const FastRead withBlank = ReadTheFastWays(text, 65536, 65536, 4096, "\r\n", true);
  EXPECT_EQ(std::string(withBlank.ways.begin(), withBlank.ways.end()), "ktkkkkkrkrtkkr");
}

// Lines taken ahead on the other threads give what the reading's own way
// gives: with the state the same where the stretch begins or not (and
// the same again a few lines on), around lines the stretch leaves out
// (blank, declined, too long), whatever the buffer and the room.
TEST(LineReader, LinesTakenAheadAreTheLinesTakenInTurn) {
  std::string steady;    // the state stays 0 but for a few lines now and then
  std::string changing;  // the state changes every few lines
  for (int i = 0; i < 2000; ++i) {
    const std::string number = std::to_string(i);
    steady += (i % 97 == 5 ? "=2 on " : i % 97 == 9 ? "=0 off " : i % 3 == 0 ? "a=0 " : "plain ") + number + "\r\n";
    changing += (i % 7 == 0 ? "=" + std::to_string(i % 4) + " " : "text ") + number + "\r\n";
    if (i % 50 == 0) {
      steady += "\r\n" + std::string(300, 'y') + "=1\r\n" + std::string(120, 'd') + "\r\n=0\r\n";
      changing += "  \n" + std::string(260, 'z') + "\n";
    }
  }
  for (const std::string* bytes : {&steady, &changing}) {
    for (const std::size_t bufferSize : {64u, 1000u, 65536u}) {
      for (const std::size_t room : {300u, 5000u, 65536u}) {
        for (const bool declines : {false, true}) {
          const std::string note = std::string(bytes == &steady ? "steady" : "changing") + ", buffer " +
                                   std::to_string(bufferSize) + ", room " + std::to_string(room) + ", declining " +
                                   std::to_string(declines);
          auto run = [&](LineReader::Ahead ahead) {
            auto declined = [declines](std::string_view line) { return declines && line.size() >= 100; };
            return RunWithState(*bytes, 4096, bufferSize, room, "\n", false, ahead, "=", declined);
          };
          const StateRun inTurn = run(LineReader::Ahead::kOff);
          const StateRun stretched = run(LineReader::Ahead::kEveryStretch);
          EXPECT_EQ(stretched.written, inTurn.written) << note;
          EXPECT_GT(stretched.takenAhead, 0u) << note;
          // Where the state holds, the two stretches of each buffer give
          // the reading at least half of its lines.
          if (bytes == &steady) {
            EXPECT_GE(2 * stretched.linesTakenAhead, stretched.lines) << note;
          }
          EXPECT_EQ(run(LineReader::Ahead::kOn).written, inTurn.written) << note;
        }
      }
    }
  }
}

// The lines longer than a line holds, numbered, with their length in the file.
std::vector<std::pair<int, std::uint64_t>> LongLines(const std::string& bytes, std::size_t chunk) {
  LineReader reader(std::make_unique<StringSource>(bytes, chunk), 64);
  std::vector<std::pair<int, std::uint64_t>> found;
  TextLine line;
  for (int number = 1; reader.ReadLine(line) == LineReader::Result::kLine; ++number) {
    if (reader.LastLineLength() != line.size()) found.emplace_back(number, reader.LastLineLength());
  }
  return found;
}

TEST(LineReader, TellsHowLongACutLineWas) {
  const std::string a256(256, 'a');
  const std::string b255(255, 'b');
  using Found = std::vector<std::pair<int, std::uint64_t>>;
  for (std::size_t chunk : {1u, 3u, 1000u}) {
    EXPECT_EQ(LongLines(b255 + "\r\n" + a256 + "\n" + a256 + "\r" + b255 + "\n\n" + a256, chunk),
              (Found{{2, 256}, {3, 256}, {6, 256}}));
    EXPECT_EQ(LongLines(a256 + "\r\n\r\n" + a256 + "\x1a" + a256, chunk), (Found{{1, 256}, {3, 256}}));
    EXPECT_EQ(LongLines("x\r\n" + std::string(1000, '\t'), chunk), (Found{{2, 1000}}));
  }
}

std::vector<std::string> ReadAllWhole(const std::string& bytes, std::size_t chunk, std::size_t bufferSize) {
  LineReader reader(std::make_unique<StringSource>(bytes, chunk), bufferSize);
  std::vector<std::string> lines;
  LongLine line;
  line.SetLimit(10);  // reading lifts it
  while (reader.ReadLine(line) == LineReader::Result::kLine) {
    EXPECT_EQ(reader.LastLineLength(), line.size());
    lines.push_back(line.str());
  }
  return lines;
}

// Read as a LongLine, a line is kept whole across any buffer boundary, and
// the other conventions hold as they do for cut lines.
TEST(LineReader, KeepsALongLineWhole) {
  const std::string big(100000, 'x');
  const std::string mixed = std::string(300, 'a') + "\r\n" + big + "\n\n" + std::string(256, 'b') + "\r" +
                            std::string(260, 'c') + "\x1a" + "gone\r\n";
  const std::vector<std::string> expected{std::string(300, 'a'), big, "", std::string(256, 'b'),
                                          std::string(260, 'c')};
  for (std::size_t chunk : {1u, 7u, 65536u}) {
    for (std::size_t bufferSize : {3u, 64u, 65536u}) {
      if (chunk == 1 && bufferSize == 3) continue;  // slow with the 100000-byte line, nothing new
      EXPECT_EQ(ReadAllWhole(mixed, chunk, bufferSize), expected) << chunk << " " << bufferSize;
    }
  }
  EXPECT_EQ(ReadAllWhole("a\r\n\x1a", 5, 64), (std::vector<std::string>{"a"}));
}

TEST(LineReader, ReportsAReadFailureAndKeepsIt) {
  LineReader reader(std::make_unique<StringSource>("one\r\ntwo\r\nthree\r\n", 4, 7));
  TextLine line;
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::kLine);
  EXPECT_EQ(line.view(), "one");
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::kFailed);
  EXPECT_EQ(reader.ReadLine(line), LineReader::Result::kFailed);
}

TEST(LineWriter, EndsEveryLineWithCrLfAndKeepsTheFirstFailure) {
  using testing_support::MemorySink;
  testing_support::MemoryFile good;
  LineWriter writer(std::make_unique<MemorySink>(good), 4);
  writer.WriteLine("abc");
  writer.WriteLine("");
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(good.bytes, "abc\r\n\r\n");

  // Another line end, whether the line fits into the buffer or not.
  testing_support::MemoryFile lf;
  LineWriter lfWriter(std::make_unique<MemorySink>(lf), 4);
  lfWriter.UseLineEnd("\n");
  lfWriter.WriteLine("ab");
  lfWriter.WriteLine("abcdef");
  EXPECT_TRUE(lfWriter.Close());
  EXPECT_EQ(lf.bytes, "ab\nabcdef\n");

  // With a buffer, a failure shows once the buffer is written out, and at the latest on closing.
  testing_support::MemoryFile file;
  file.writeFailsAt = 10;
  LineWriter failing(std::make_unique<MemorySink>(file), 4);
  failing.WriteLine("0123456789");
  EXPECT_TRUE(failing.Good());
  failing.WriteLine("x");
  EXPECT_FALSE(failing.Good());
  EXPECT_FALSE(failing.Close());

  file.bytes.clear();
  LineWriter atClose(std::make_unique<MemorySink>(file), 64);
  atClose.WriteLine("0123456789");
  EXPECT_TRUE(atClose.Good());
  EXPECT_FALSE(atClose.Close());
}

}  // namespace
}  // namespace tagloom
