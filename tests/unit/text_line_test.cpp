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

}  // namespace
}  // namespace tagloom
