// The byte streams between tloom's files and the converter: whole lines
// as tloom reads them, and the copy of a pipe kept for its second reading.
#include "tloom/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_files.h"
#include "seeded_random.h"

namespace tagloom::tloom {
namespace {

using testing_support::SeededRandom;
using testing_support::StringSource;

class StringSink : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  bool Close() override { return true; }
  std::string bytes;
};

std::string ReadAll(ByteSource& source, std::size_t chunk) {
  std::string bytes;
  std::vector<char> buffer(chunk);
  for (std::ptrdiff_t count; (count = source.Read(buffer.data(), buffer.size())) > 0;) {
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return bytes;
}

// The text-file rules, one byte at a time.
std::vector<std::string> SplitPlainly(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // characters since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1a') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

// tloom reads every line whole, in the pieces a pipe delivers: the lines are
// tagloom's lines where they fit in 255 characters, and otherwise uncut.
TEST(WholeLines, AreTheCutLinesUncut) {
  SeededRandom random(7);
  const std::vector<std::string> pieces = {"a", "bc", "\r", "\n", "\r\n", "\x1a", std::string(300, 'l'), "\\b1", " "};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const std::size_t count = random.Between(0, 30);
    for (std::size_t i = 0; i < count; ++i) bytes += random.Pick(pieces);

    std::vector<std::string> expected;
    LineReader reader(std::make_unique<StringSource>(bytes, 5), 8);
    for (TextLine line; reader.ReadLine(line) == LineReader::Result::kLine;) expected.push_back(line.str());

    LineReader whole(std::make_unique<StringSource>(bytes, 3), 16);
    std::vector<std::string> lines;
    std::vector<std::string> cut;
    for (LongLine line; whole.ReadLine(line) == LineReader::Result::kLine;) {
      lines.push_back(line.str());
      cut.push_back(line.str().substr(0, 255));
    }
    EXPECT_EQ(cut, expected) << bytes;
    EXPECT_EQ(lines, SplitPlainly(bytes)) << bytes;
  }
}

TEST(TeeAndChain, GiveBackWhatWasReadThenTheRest) {
  const std::string bytes = "0123456789abcdefghij";
  StringSource pipe(bytes, 4);
  StringSink kept;
  TeeSource tee(pipe, kept);
  char buffer[6];
  ASSERT_EQ(tee.Read(buffer, 6), 4);
  ASSERT_EQ(tee.Read(buffer, 6), 4);
  EXPECT_EQ(kept.bytes, "01234567");
  ChainSource chain(std::make_unique<StringSource>(kept.bytes, 3), pipe);
  EXPECT_EQ(ReadAll(chain, 5), bytes);
}

TEST(CountingSource, AddsWhatItReads) {
  StringSource source(std::string(1000, 'x'), 64);
  std::atomic<std::uint64_t> counter{5};
  CountingSource counting(source, counter);
  ReadAll(counting, 100);
  EXPECT_EQ(counter.load(), 1005u);
}

}  // namespace
}  // namespace tagloom::tloom
