// The runs' own helpers. The runs themselves are tested over in-memory files
// in program_test.cpp and end to end by the cases in tests/cases.
#include <gtest/gtest.h>

#include <string>

#include "converter/runs.h"

namespace tagloom {
namespace {

TEST(ExtractFileName, TakesTheNamePartUpTo64Characters) {
  EXPECT_EQ(ExtractFileName("C:\\DOCS\\TEST1.TXT", ":\\"), "TEST1.TXT");
  EXPECT_EQ(ExtractFileName("A:TEST1.TXT", ":\\"), "TEST1.TXT");
  EXPECT_EQ(ExtractFileName("DOCS/TEST1.TXT", ":\\"), "DOCS/TEST1.TXT");
  EXPECT_EQ(ExtractFileName("/home/ann/docs/a.txt", "/"), "a.txt");
  EXPECT_EQ(ExtractFileName("x:y\\z.txt", "/"), "x:y\\z.txt");
  EXPECT_EQ(ExtractFileName(std::string_view("ab\0cd", 5), "/"), "cd");
  EXPECT_EQ(ExtractFileName("/d/" + std::string(70, 'n'), "/"), std::string(64, 'n'));
}

}  // namespace
}  // namespace tagloom
