#include <gtest/gtest.h>

#include <string>

#include "converter/text_line.h"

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
}

}  // namespace
}  // namespace tagloom
