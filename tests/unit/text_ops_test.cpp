/*
 * Checks the text helpers for case folding, trimming, searching and padding by comparing their
 * results with fixed strings, without state shared between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/text_ops.h"

namespace tagloom {
namespace {

TEST(TextOps, UpperCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("az AZ 09 {\xe4\xfc}").view(), "AZ AZ 09 {\xe4\xfc}");
  EXPECT_TRUE(EqualsIgnoringCase("<b>", "<B>"));
  EXPECT_FALSE(EqualsIgnoringCase("\xe4", "\xc4"));
  EXPECT_FALSE(EqualsIgnoringCase("ab", "abc"));
}

TEST(TextOps, TrimRemovesControlCharactersAndBlanksButNotHighBytes) {
  // Blanks inside the text stay; trimming works from the two ends.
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
  // A text already wider than the asked width comes back whole.
  EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
  EXPECT_EQ(PadLeft("7", 3), "  7");
}

}  // namespace
}  // namespace tagloom
