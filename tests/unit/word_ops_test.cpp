// The many-bytes-at-a-time operations against byte-by-byte ones, at every
// length and start up to a few blocks, so that whole blocks, words, the
// overlapping last block and the bytes left over all get their turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/word_ops.h"

namespace tagloom {
namespace {

// Every byte value, then a stretch of text; positions of interest move
// through the blocks as start and length change.
std::string AllBytesAndText() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "plain text with a \\code, a <tag>, \"quotes\" and \r\n line ends\x1a";
  return bytes;
}

// The rule byte by byte: a to z become A to Z, every other byte stays.
char UpperCaseByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Every byte value passes through every place of the eight-byte words as the
// start moves; bytes 0xE1 to 0xFA, whose low seven bits are a to z, among them.
TEST(WordOps, UpperCaseCopyFoldsOnlyAToZ) {
  const std::string bytes = AllBytesAndText();
  for (std::size_t start = 0; start < 20; ++start) {
    for (std::size_t size = 0; start + size <= bytes.size(); size += (size < 40 ? 1 : 37)) {
      std::string copy(size, '\0');
      UpperCaseCopy(bytes.data() + start, size, copy.data());
      std::string expected = bytes.substr(start, size);
      for (char& c : expected) c = UpperCaseByte(c);
      ASSERT_EQ(copy, expected) << "start " << start << ", size " << size;
    }
  }
}

// The position FindFirst should give, found one byte at a time.
template <typename Wanted>
std::size_t FirstNaive(const std::string& text, std::size_t start, std::size_t end, Wanted wanted) {
  for (std::size_t i = start; i < end; ++i) {
    if (wanted(static_cast<unsigned char>(text[i]))) return i;
  }
  return end;
}

// One byte of every value at every place in a run of 'x', searched in
// ranges that begin and end around it: each search has one right answer.
TEST(WordOps, SearchesFindTheFirstWantedByteWhereverTheRangeBegins) {
  const unsigned char set[] = {'\\', '<', '"', '*', 0xE4};
  ByteFinder finder;
  ASSERT_TRUE(finder.Set(set, sizeof set));
  ByteFinder one;
  ASSERT_TRUE(one.Set(set + 1, 1));
  auto inSet = [&](unsigned char c) { return c == '\\' || c == '<' || c == '"' || c == '*' || c == 0xE4; };

  for (int value = 0; value < 256; ++value) {
    for (std::size_t place = 0; place < 40; ++place) {
      std::string text(48, 'x');
      text[place] = static_cast<char>(value);
      const auto* base = reinterpret_cast<const unsigned char*>(text.data());
      for (std::size_t start : {std::size_t{0}, place > 9 ? place - 9 : 0, place > 8 ? place - 8 : 0, place, place + 1}) {
        for (std::size_t end : {place + 1, place + 8, place + 9, place + 16, place + 17, std::size_t{48}}) {
          end = std::min<std::size_t>(end, 48);
          if (end < start) continue;
          const auto at = [&](const unsigned char* found) { return static_cast<std::size_t>(found - base); };
          const std::string where = "value " + std::to_string(value) + " at " + std::to_string(place) + ", range " +
                                    std::to_string(start) + ".." + std::to_string(end);
          ASSERT_EQ(at(FindByteBelow(base + start, base + end, 0x20)),
                    FirstNaive(text, start, end, [](unsigned char c) { return c < 0x20; }))
              << where;
          ASSERT_EQ(at(FindEitherByte(base + start, base + end, 'T', 't')),
                    FirstNaive(text, start, end, [](unsigned char c) { return c == 'T' || c == 't'; }))
              << where;
          ASSERT_EQ(at(finder.Find(base + start, base + end)), FirstNaive(text, start, end, inSet)) << where;
          ASSERT_EQ(at(one.Find(base + start, base + end)),
                    FirstNaive(text, start, end, [](unsigned char c) { return c == '<'; }))
              << where;
        }
      }
    }
  }
}

TEST(WordOps, AFinderTakesOneToEightBytes) {
  ByteFinder finder;
  const unsigned char nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_FALSE(finder.Set(nine, 0));
  EXPECT_FALSE(finder.Set(nine, 9));
  EXPECT_TRUE(finder.Set(nine, 8));
  const std::string text = std::string(30, 'a') + '\x08' + '\x09';
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  EXPECT_EQ(finder.Find(base, base + text.size()) - base, 30);
}

}  // namespace
}  // namespace tagloom
