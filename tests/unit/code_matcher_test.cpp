// The code matcher against a search of every code at every index, on tables
// whose transition table takes 16-bit entries, on tables too big for them,
// and on tables past the budget, where every code counts as present.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "converter/code_matcher.h"
#include "converter/text_ops.h"
#include "long_work_split.h"

namespace tagloom {
namespace {

// Codes drawn from a small alphabet so that they share prefixes and suffixes
// and overlap in text (the fallbacks are what goes wrong), with upper and
// lower case letters, a blank, and bytes above 127. One code is empty.
std::vector<std::string> DrawCodes(std::mt19937& random, std::size_t count, std::size_t maxLength,
                                   std::string_view alphabet) {
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < count; ++i) {
    std::string code;
    const std::size_t length = i == count / 2 ? 0 : 1 + random() % maxLength;
    for (std::size_t k = 0; k < length; ++k) code += alphabet[random() % alphabet.size()];
    codes.push_back(code);
  }
  return codes;
}

// Text made of pieces of codes (case flipped at random), alphabet bytes and
// other bytes, so that codes occur whole, cut short and overlapping.
std::string DrawText(std::mt19937& random, const std::vector<std::string>& codes, std::string_view alphabet,
                     std::size_t length) {
  std::string text;
  while (text.size() < length) {
    switch (random() % 3) {
      case 0: {
        const std::string& code = codes[random() % codes.size()];
        const std::size_t cut = code.empty() ? 0 : random() % (code.size() + 1);
        for (std::size_t k = random() % 2 == 0 ? 0 : cut; k < code.size(); ++k) {
          const char c = code[k];
          text += random() % 2 == 0 && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        break;
      }
      case 1:
        text += alphabet[random() % alphabet.size()];
        break;
      default:
        text += static_cast<char>(random() % 256);
    }
  }
  return text;
}

struct Found {
  std::uint32_t code;
  std::int32_t start;
  bool operator<(const Found& other) const { return std::tie(code, start) < std::tie(other.code, other.start); }
  bool operator==(const Found& other) const { return code == other.code && start == other.start; }
};

// Every occurrence that begins in [from, before), code by code, index by index.
std::vector<Found> SearchEverywhere(const std::vector<std::string>& codes, std::string_view text, std::size_t from,
                                    std::size_t before) {
  const std::string folded = UpperCaseString(text);
  std::vector<Found> found;
  for (std::size_t code = 0; code < codes.size(); ++code) {
    const std::string key = UpperCaseString(codes[code]);
    if (key.empty()) continue;
    for (std::size_t at = from; at < before && at + key.size() <= folded.size(); ++at) {
      if (folded.compare(at, key.size(), key) == 0) {
        found.push_back({static_cast<std::uint32_t>(code), static_cast<std::int32_t>(at)});
      }
    }
  }
  return found;
}

std::vector<std::string_view> Views(const std::vector<std::string>& codes) {
  return {codes.begin(), codes.end()};
}

std::vector<std::int32_t> StartsOf(const std::vector<Found>& found, std::size_t code) {
  std::vector<std::int32_t> starts;
  for (const Found& f : found) {
    if (f.code == code) starts.push_back(f.start);
  }
  return starts;
}

// FindFrom over a window and ListAll over the whole text, against the
// search. A window's scan may run on past before while an occurrence that
// began in the window is under way, and report codes that it meets there:
// every occurrence in the window must be reported, and anything reported
// must be an occurrence from the window's start on.
void ExpectSameAsSearch(const CodeMatcher& matcher, const std::vector<std::string>& codes, std::string_view text,
                        std::size_t from, std::size_t before) {
  CodeSet found;
  CodePlaces places{};
  matcher.FindFrom(text, from, before, found, places);
  const std::vector<Found> inWindow = SearchEverywhere(codes, text, from, before);
  const std::vector<Found> fromOn = SearchEverywhere(codes, text, from, text.size());
  const bool whole = from == 0 && before == text.size();
  for (std::size_t code = 0; code < codes.size(); ++code) {
    const std::vector<std::int32_t> starts = StartsOf(inWindow, code);
    const std::vector<std::int32_t> real = StartsOf(fromOn, code);
    if (!starts.empty()) {
      ASSERT_TRUE(found.Contains(code)) << "code " << code << " in " << testing::PrintToString(text);
      EXPECT_EQ(places.first[code], *std::min_element(starts.begin(), starts.end())) << "code " << code;
      EXPECT_LE(*std::max_element(starts.begin(), starts.end()), places.last[code]) << "code " << code;
    }
    if (found.Contains(code)) {
      ASSERT_FALSE(whole && starts.empty()) << "code " << code << " in " << testing::PrintToString(text);
      EXPECT_NE(std::find(real.begin(), real.end(), places.first[code]), real.end()) << "code " << code;
      EXPECT_NE(std::find(real.begin(), real.end(), places.last[code]), real.end()) << "code " << code;
    }
    if (whole && !starts.empty()) {
      EXPECT_EQ(places.last[code], starts.back()) << "code " << code;
    }
  }

  OccurrenceList occurrences;
  matcher.ListAll(text, occurrences);
  std::vector<Found> listed;
  for (const Occurrence& o : occurrences) listed.push_back({o.code, o.start});
  // In the order the occurrences end.
  for (std::size_t i = 1; i < occurrences.size(); ++i) {
    const auto endOf = [&](const Occurrence& o) { return o.start + static_cast<std::int32_t>(codes[o.code].size()); };
    ASSERT_LE(endOf(occurrences[i - 1]), endOf(occurrences[i]));
  }
  std::vector<Found> all = SearchEverywhere(codes, text, 0, text.size());
  std::sort(listed.begin(), listed.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(listed, all) << testing::PrintToString(text);
}

struct TableShape {
  const char* name;
  std::size_t codes;
  std::size_t maxLength;
  std::string_view alphabet;
  std::size_t entryWidth;
};

void PrintTo(const TableShape& shape, std::ostream* out) { *out << shape.name; }

class CodeMatcherShapes : public testing::TestWithParam<TableShape> {};

// Many tables of each shape, many texts each, windows at random places.
TEST_P(CodeMatcherShapes, FindsWhatASearchFinds) {
  const TableShape& shape = GetParam();
  std::mt19937 random(17);
  for (int table = 0; table < 12; ++table) {
    const std::vector<std::string> codes = DrawCodes(random, shape.codes, shape.maxLength, shape.alphabet);
    const CodeMatcher matcher(Views(codes));
    ASSERT_TRUE(matcher.exact());
    ASSERT_EQ(matcher.EntryWidth(), shape.entryWidth);
    for (int round = 0; round < 20; ++round) {
      const std::string text = DrawText(random, codes, shape.alphabet, random() % 300);
      ExpectSameAsSearch(matcher, codes, text, 0, text.size());
      const std::size_t from = text.empty() ? 0 : random() % text.size();
      const std::size_t before = from + random() % (text.size() - from + 1);
      ExpectSameAsSearch(matcher, codes, text, from, before);
    }
  }
}

// Split into parts that are scanned at once on threads of their own,
// ListAll lists exactly what one scan lists, in the same order: texts with
// a byte in no code here and there, so that parts begin at many places,
// split from a few bytes on into two to four parts, from any start.
TEST_P(CodeMatcherShapes, ListsTheSameInParts) {
  const TableShape& shape = GetParam();
  std::mt19937 random(23);
  for (int table = 0; table < 6; ++table) {
    const std::vector<std::string> codes = DrawCodes(random, shape.codes, shape.maxLength, shape.alphabet);
    const CodeMatcher matcher(Views(codes));
    std::size_t splitTexts = 0;
    for (int round = 0; round < 40; ++round) {
      std::string text = DrawText(random, codes, shape.alphabet, random() % 2000);
      for (char& c : text) {
        if (random() % 40 == 0) c = '%';  // in no alphabet, so in no code
      }
      const std::size_t from = random() % (text.size() / 4 + 1);
      OccurrenceList expected;
      OccurrenceList listed;
      matcher.ListAll(text, expected, from);
      {
        const testing_support::LongWorkSplit split(1 + random() % 64, 2 + random() % 3);
        if (matcher.ListingParts(text) > 1) ++splitTexts;
        matcher.ListAll(text, listed, from);
      }
      ASSERT_EQ(listed.size(), expected.size()) << testing::PrintToString(text);
      for (std::size_t i = 0; i < listed.size(); ++i) {
        ASSERT_EQ(listed[i].code, expected[i].code) << "occurrence " << i << " in " << testing::PrintToString(text);
        ASSERT_EQ(listed[i].start, expected[i].start) << "occurrence " << i << " in " << testing::PrintToString(text);
      }
    }
    EXPECT_GT(splitTexts, 20u);  // most texts were split
  }
}

constexpr std::string_view kFewBytes = "\\<>&;aBcX1 \xe9";
constexpr std::string_view kManyBytes =
    "\\<>&;#/=\"' abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\x80\xa0\xe9\xff";

INSTANTIATE_TEST_SUITE_P(
    Tables, CodeMatcherShapes,
    testing::Values(TableShape{"short_codes", 40, 4, kFewBytes, 2}, TableShape{"row_like", 60, 12, kManyBytes, 2},
                    TableShape{"full_and_long", 256, 30, kManyBytes, 4}),
    [](const testing::TestParamInfo<TableShape>& shape) { return shape.param.name; });

// ListAll appends the codes of a few endings one by one and makes room for
// those of many at once, counting them first where one ending holds many
// codes or the line is very long: lines from none to far more endings than
// that, and one of tens of thousands, on a table whose codes end inside
// one another (up to six end at once) and on one whose codes end together
// at most twice.
TEST(CodeMatcher, ListsEveryOccurrenceHoweverManyEndTogether) {
  struct ListCase {
    std::vector<std::string> codes;
    std::string_view pattern;  // the text repeats it
  };
  const ListCase cases[] = {
      {{"a", "aa", "aaa", "aaaa", "aaaaa", "aaaaaa", "b"}, "aAaaaaaaAb"},
      {{"ab", "b", "cab", "x"}, "cabxAbbx"},
  };
  for (const ListCase& c : cases) {
    const CodeMatcher matcher(Views(c.codes));
    ASSERT_TRUE(matcher.exact());
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 80; ++length) lengths.push_back(length);
    lengths.push_back(100000);
    for (const std::size_t length : lengths) {
      std::string text;
      while (text.size() < length) text += c.pattern;
      text.resize(length);
      ExpectSameAsSearch(matcher, c.codes, text, 0, text.size());
    }
  }
}

// Past the budget every code is reported as present over the whole text.
TEST(CodeMatcher, TablePastTheBudgetReportsEveryCode) {
  std::vector<std::string> codes;
  for (int i = 0; i < 256; ++i) {
    std::string code;
    for (int k = 0; k < 255; ++k) code += static_cast<char>(1 + (i * 7 + k * 13) % 250);
    codes.push_back(code);
  }
  const CodeMatcher matcher(Views(codes));
  ASSERT_FALSE(matcher.exact());
  EXPECT_EQ(matcher.EntryWidth(), 0u);
  CodeSet found;
  CodePlaces places{};
  matcher.FindAll("nothing here", found, places);
  for (std::size_t code = 0; code < codes.size(); ++code) {
    ASSERT_TRUE(found.Contains(code));
    EXPECT_EQ(places.first[code], 0);
    EXPECT_EQ(places.last[code], 12);
  }
}

}  // namespace
}  // namespace tagloom
