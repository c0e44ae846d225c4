#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "converter/edited_line.h"
#include "converter/line_memory.h"
#include "converter/text_line.h"
#include "long_work_split.h"
#include "seeded_random.h"

namespace tagloom {
namespace {

TEST(TextLine, CutsEveryGrowthAt255Characters) {
  TextLine line(std::string(300, 'x'));
  EXPECT_EQ(line.size(), 255u);

  line = std::string(250, 'a');
  line.Append("0123456789");
  EXPECT_EQ(line.view(), std::string(250, 'a') + "01234");

  line = std::string(253, 'b');
  line.Insert(0, "<LI> ");  // the mark survives, the end is lost
  EXPECT_EQ(line.view(), "<LI> " + std::string(250, 'b'));

  line = "abcdef";
  line.Erase(1, 2);
  EXPECT_EQ(line.view(), "adef");
  line.Erase(2, 100);
  EXPECT_EQ(line.view(), "ad");
}

// A LongLine edits like a TextLine but grows past 255; at its limit it is
// cut and remembers it.
TEST(LongLine, GrowsPastTextLinesAndMarksTheLimit) {
  LongLine line(std::string(300, 'x'));
  EXPECT_EQ(line.size(), 300u);
  line.Insert(0, "<LI> ");
  line.Append(" <BR>");
  EXPECT_EQ(line.view(), "<LI> " + std::string(300, 'x') + " <BR>");
  line.Replace(5, 300, "y");
  EXPECT_EQ(line.view(), "<LI> y <BR>");
  line.Erase(0, 5);
  line.Erase(1, 100);
  EXPECT_EQ(line.view(), "y");
  EXPECT_FALSE(line.hitLimit());

  line.SetLimit(8);
  line.Append("1234567");
  EXPECT_FALSE(line.hitLimit());
  line.Insert(0, "ab");
  EXPECT_EQ(line.view(), "aby12345");
  EXPECT_TRUE(line.hitLimit());
  line = "short";
  EXPECT_TRUE(line.hitLimit());  // stays until cleared
  line.ClearHitLimit();
  line = std::string(9, 'z');
  EXPECT_EQ(line.size(), 8u);
  EXPECT_TRUE(line.hitLimit());
  line.ClearHitLimit();
  line = "abc";
  line.Append("defghijk");
  EXPECT_EQ(line.view(), "abcdefgh");
  EXPECT_TRUE(line.hitLimit());
}

// Swapping gives a LongLine new characters and the caller its old ones.
TEST(LongLine, SwapsItsCharactersWithScratchText) {
  LongLine line("line");
  LineString scratch("result");
  line.Swap(scratch);
  EXPECT_EQ(line.view(), "result");
  EXPECT_EQ(scratch, "line");
}

// A LineString does what a std::string does with the same operations, as
// it grows from the heap into mapped memory and on (the mapped memory
// moves rather than being copied): text taken from its own characters too.
TEST(LineString, DoesWhatAStringDoes) {
  testing_support::SeededRandom random(67);
  LineString line;
  std::string expected;
  LineString other;
  std::string otherExpected;
  auto check = [&](int round) {
    ASSERT_EQ(line.size(), expected.size()) << "round " << round;
    ASSERT_TRUE(line.view() == expected) << "round " << round;
    ASSERT_EQ(line.data()[line.size()], '\0') << "round " << round;
    ASSERT_GE(line.capacity(), line.size());
  };
  std::size_t mostSize = 0;
  for (int round = 0; round < 700; ++round) {
    // Mostly growth, with big pieces now and then, so that the line passes
    // the sizes where the memory is mapped and moves several times.
    const std::size_t piece = random.Chance(10) ? random.Between(1 << 20, 3 << 20) : random.Below(300);
    const std::string text(piece, static_cast<char>('a' + round % 26));
    switch (random.Below(10)) {
      case 0:
      case 1:
      case 7:
      case 8:
        line.append(text);
        expected.append(text);
        break;
      case 2:
        if (!expected.empty()) {  // a piece of itself, perhaps while growing
          const std::size_t at = random.Below(expected.size());
          const std::size_t count = std::min(expected.size() - at, random.Below(1 << 21));
          line.append(line.view().substr(at, count));
          expected.append(expected.substr(at, count));
        }
        break;
      case 3: {
        const std::size_t at = random.Below(expected.size() + 1);
        const std::size_t count = random.Below(expected.size() - at + 1);
        line.replace(at, count, text.data(), text.size() % 500);
        expected.replace(at, count, text.data(), text.size() % 500);
        break;
      }
      case 4:
        if (!expected.empty() && random.Chance(30)) {  // a piece of itself, kept in place
          const std::size_t at = random.Below(expected.size());
          line.assign(line.view().substr(at));
          expected = expected.substr(at);
        }
        break;
      case 5: {  // grown unset, then written
        const std::size_t old = expected.size();
        const std::size_t size = old + random.Below(1 << 20);
        line.resize(size);
        std::fill(line.data() + old, line.data() + size, 'z');
        expected.resize(size, 'z');
        break;
      }
      case 6:
        line.swap(other);
        expected.swap(otherExpected);
        break;
      default:
        if (random.Chance(5)) {
          line.clear();
          expected.clear();
        } else {
          const std::size_t size = expected.size() - random.Below(expected.size() / 4 + 1);
          line.resize(size);
          expected.resize(size);
        }
        break;
    }
    mostSize = std::max(mostSize, expected.size());
    check(round);
  }
  EXPECT_GT(mostSize, std::size_t{8} << 20);  // past 4 MB and 8 MB: mapped memory has grown and moved
  LineString copy(line);
  EXPECT_TRUE(copy.view() == expected);
}

// Line memory keeps the bytes asked for as it changes size: from the heap
// into mapped memory, through mapped sizes up and down, and back.
TEST(LineMemory, ResizeKeepsTheBytesAskedFor) {
  const std::vector<std::size_t> sizes = {1000,
                                          std::size_t{5} << 20,
                                          std::size_t{9} << 20,
                                          (std::size_t{9} << 20) + 1,
                                          std::size_t{40} << 20,
                                          std::size_t{6} << 20,
                                          3000};
  auto byteAt = [](std::size_t i) { return static_cast<char>((i * 7 + i / 4096) % 251); };
  std::size_t size = sizes[0];
  auto* memory = static_cast<char*>(AllocateLineMemory(size));
  ASSERT_GE(LineMemoryRoom(size), size);
  for (std::size_t i = 0; i < size; ++i) memory[i] = byteAt(i);
  for (std::size_t k = 1; k < sizes.size(); ++k) {
    const std::size_t newSize = sizes[k];
    const std::size_t kept = std::min(size, newSize) - 10;  // the last few bytes need not stay
    memory = static_cast<char*>(ResizeLineMemory(memory, size, newSize, kept));
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(memory[i], byteAt(i)) << "size " << newSize << " byte " << i;
    for (std::size_t i = kept; i < newSize; ++i) memory[i] = byteAt(i);  // every byte may be written
    size = newSize;
  }
  FreeLineMemory(memory, size);
}

// An EditedLine reads and builds as the same edits made on a string, each
// run of them cut at the limit: random lines, edits between the texts
// earlier edits put in, the mark put before everything.
TEST(EditedLine, ReadsAndBuildsAsTheEditsMadeOnAString) {
  testing_support::SeededRandom random(61);
  const std::vector<std::string> texts = {"", "<UL>", "</UL>", "<BR>", "<LI> ", "x"};
  const std::vector<std::string> probes = {"<UL>", "</UL>", "a<", "> ", "UL", "<LI> <"};
  std::size_t cuts = 0;
  for (int round = 0; round < 300; ++round) {
    std::string base;
    const std::size_t length = random.Below(60);
    for (std::size_t i = 0; i < length; ++i) base += " ab<UL>/"[random.Below(8)];
    const std::size_t limit = base.size() + random.Below(12);
    std::string expected = base;
    std::vector<bool> put(base.size(), false);  // per character of expected: whether an edit put it in
    std::vector<bool> seam(base.size() + 1, false);  // per place between characters: whether an edit removed text there
    EditedLine edited;
    edited.Reset(base, limit);
    for (int step = 0; step < 4; ++step) {
      bool cut = false;
      if (random.Chance(20)) {
        cut = edited.Prepend("<LI> ");
        expected.insert(0, "<LI> ");
        put.insert(put.begin(), 5, true);
        seam.insert(seam.begin(), 5, false);
      } else {
        // Stretches of size apart from each other, in characters no edit
        // put in and with no place in between where an edit removed text.
        const std::size_t size = 1 + random.Below(3);
        const std::string& text = random.Pick(texts);
        std::vector<int> starts;
        for (std::size_t at = 0; at + size <= expected.size(); ++at) {
          bool free = true;
          for (std::size_t k = at; k < at + size; ++k) free = free && !put[k] && (k == at || !seam[k]);
          if (free && random.Chance(15)) {
            starts.push_back(static_cast<int>(at));
            at += size - 1;
          }
        }
        cut = edited.Replace(starts, size, text);
        for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
          const auto at = static_cast<std::size_t>(*it);
          expected.replace(at, size, text);
          put.erase(put.begin() + static_cast<std::ptrdiff_t>(at), put.begin() + static_cast<std::ptrdiff_t>(at + size));
          put.insert(put.begin() + static_cast<std::ptrdiff_t>(at), text.size(), true);
          const auto inner = seam.begin() + static_cast<std::ptrdiff_t>(at + 1);
          if (text.empty()) {
            seam.erase(inner, inner + static_cast<std::ptrdiff_t>(size));
            seam[at] = true;
          } else {
            seam.erase(inner, inner + static_cast<std::ptrdiff_t>(size - 1));
            seam.insert(seam.begin() + static_cast<std::ptrdiff_t>(at + 1), text.size() - 1, false);
          }
        }
      }
      ASSERT_EQ(cut, expected.size() > limit) << "round " << round << ", step " << step;
      if (cut) {
        expected.resize(limit);
        put.resize(limit);
        seam.resize(limit + 1);
        ++cuts;
      }
      ASSERT_EQ(edited.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(edited[i], expected[i]) << "at " << i << " base [" << base << "] expected [" << expected << "] step " << step << " limit " << limit;
      for (const std::string& probe : probes) {
        ASSERT_EQ(edited.Contains(probe), expected.find(probe) != std::string::npos) << probe;
      }
      const std::size_t first = std::min(expected.find_first_not_of(' '), expected.size());
      ASSERT_EQ(edited.StartsAfterBlanksWith("</UL>"), expected.compare(first, 5, "</UL>") == 0);
    }
    LineString built;
    {
      // Every other round split in parts, where the line was not cut.
      std::optional<testing_support::LongWorkSplit> split;
      if (round % 2 == 1) split.emplace(1, 2 + round % 3);
      edited.BuildInto(built);
    }
    ASSERT_EQ(std::string_view(built), expected) << "round " << round;
  }
  EXPECT_GT(cuts, 20u);  // the limit is reached often enough to be tested
}

}  // namespace
}  // namespace tagloom
