/*
 * Checks that a TextLine holds at most 255 characters however it is filled, and that the text
 * helpers treat bytes above ASCII as plain data, with each test building its own values.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/text_line.h"
#include "converter/text_ops.h"

namespace tagloom {
namespace {

TEST(TextLine, CutsEveryGrowthAt255Characters) {
  TextLine line(std::string(300, 'x'));
  EXPECT_EQ(line.size(), 255u);

  line = std::string(250, 'a');
  // Of these ten characters five fit, since 250 + 5 = 255.
  line.Append("0123456789");
  EXPECT_EQ(line.view(), std::string(250, 'a') + "01234");

  line = std::string(253, 'b');
  // 5 + 253 = 258 characters, so the last three b's fall off.
  line.Insert(0, "<LI> ");  // the mark survives, the end is lost
  EXPECT_EQ(line.view(), "<LI> " + std::string(250, 'b'));

  line = "abcdef";
  // Erase counts from 0, unlike Position below: this takes out b and c.
  line.Erase(1, 2);
  EXPECT_EQ(line.view(), "adef");
  // A count that reaches past the end erases up to the end.
  line.Erase(2, 100);
  EXPECT_EQ(line.view(), "ad");
}

TEST(TextOps, UpperCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("az AZ 09 {\xe4\xfc}").view(), "AZ AZ 09 {\xe4\xfc}");
  EXPECT_TRUE(EqualsIgnoringCase("<b>", "<B>"));
  EXPECT_FALSE(EqualsIgnoringCase("\xe4", "\xc4"));
  EXPECT_FALSE(EqualsIgnoringCase("ab", "abc"));
}

TEST(TextOps, TrimRemovesControlCharactersAndBlanksButNotHighBytes) {
  EXPECT_EQ(Trim(" \t\x01 ab c\x1f\r "), "ab c");
  EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");
  EXPECT_EQ(Trim(" \t "), "");
}

TEST(TextOps, PositionIsOneBasedAndNeverFindsTheEmptyPattern) {
  EXPECT_EQ(Position("b", "abcb"), 2u);
  EXPECT_EQ(Position("x", "abc"), 0u);
  EXPECT_EQ(Position("", "abc"), 0u);
  EXPECT_EQ(Position("B", "abc"), 0u);  // exact comparison
}

TEST(TextOps, PaddingNeverCuts) {
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
  EXPECT_EQ(PadLeft("7", 3), "  7");
}

}  // namespace
}  // namespace tagloom
