/*
 * Runs the functions that print the banner, the code listings, the HTML template and the help
 * text, and compares their output line by line. They write to a console that gathers everything in
 * one string, which is then split at CR LF. Nothing clears that string, so each output checked
 * gets a console of its own. Many expectations rest on fixed line positions, so a line added to an
 * output shifts the indexes after it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/texts.h"

namespace tagloom {
namespace {

class CapturingConsole : public Console {
 public:
  std::string text;
  void Write(std::string_view t) override { text += t; }
  void ShowProgress() override {}
  // Splits at CR LF only; a lone line feed stays inside its line and makes a comparison fail. A CR
  // LF at the very end adds no empty line, but one in the middle does: "a\r\n\r\nb" gives "a", ""
  // and "b". Text after the last CR LF is kept as a line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

TEST(Banner, NamesTheBuild) {
  CapturingConsole console;
  // The argument brings its own opening parenthesis; the banner adds the version and the closing
  // one.
  WriteBanner(console, "(Windows");
  const auto lines = console.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "TAGLOOM (Windows version 1.0): Converts text file to HTML format.");
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "");
}

TEST(OwnCodeListing, PadsOwnCodesTo12AndKeepsHtmlCodesAsStored) {
  CodeTable table;
  CapturingConsole console;
  WriteOwnCodeListing(console, table);
  const auto lines = console.Lines();
  // The count is asserted, not just expected, so that a short listing stops the test before an
  // index runs past the end. With the heading at 0, the index of a line is also its row number.
  ASSERT_EQ(lines.size(), 62u);  // heading and rows 1 to 61
  EXPECT_EQ(lines[0], "List of my own codes:");
  EXPECT_EQ(lines[1], "\\i1          = <I>");
  // The stored HTML code begins with a space, hence the two blanks after the equals sign. The
  // listing with meanings, tested below, shows the same code without that space.
  EXPECT_EQ(lines[31], "\\alt1        =  ALT=");
  EXPECT_EQ(lines[32], "\\linklab1    = <A HREF=\"");
  EXPECT_EQ(lines[61], "*//          =  >");
}

TEST(CodeListing, RowsAndAutoCodesInTheirColumns) {
  CodeTable table;
  table.SetCodes(2, "\\i0", "");                            // inactive: its number is skipped
  table.SetCodes(62, "\\averyverylongcode", "<SPAN CLASS=\"a-very-long-one\">");  // pushes columns right
  CapturingConsole console;
  WriteCodeListing(console, table);
  const auto lines = console.Lines();
  // Five heading lines, 61 rows, three lines between the parts and six auto codes make 75. The
  // rows are still 61 because row 2 drops out and row 62 comes in. From row 3 on, row r is
  // therefore at index 5 + r - 2, so row 31 is at 5 + 29.
  ASSERT_EQ(lines.size(), 5u + 61u + 3u + 6u);
  EXPECT_EQ(lines[0], "       MY CODES   HTML CODES       Meaning");
  EXPECT_EQ(lines[1], std::string(50, '-'));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Codes that can be changed in TAGLOOM.INI:");
  EXPECT_EQ(lines[4], std::string(41, '-'));
  EXPECT_EQ(lines[5], "  1.   \\i1        = <I>            italics on");
  EXPECT_EQ(lines[6], "  3.   \\b1        = <B>            bold on");
  EXPECT_EQ(lines[5 + 29], " 31.   \\alt1      = ALT=           alternative text starts");
  EXPECT_EQ(lines[5 + 59], " 61.   *//        = >              comments off");
  // Own codes are padded to 10 characters and HTML codes to 15. Both are longer here and are
  // printed whole, so nothing separates the HTML code from its meaning.
  EXPECT_EQ(lines[5 + 60], " 62.   \\averyverylongcode = <SPAN CLASS=\"a-very-long-one\">User code 1");
  EXPECT_EQ(lines[66], "");
  EXPECT_EQ(lines[67], "Unchangeable Codes:");
  EXPECT_EQ(lines[68], std::string(19, '-'));
  EXPECT_EQ(lines[69], "  1.   \\ULIST1    = Auto Unordered list starts");
  EXPECT_EQ(lines[74], "  6.   \\AUTONL0   = Auto New line stops");
}

TEST(Template, TitleFromParametersOrThePlaceholder) {
  CapturingConsole plain;
  WriteTemplate(plain, {"/TEMP"});
  const auto lines = plain.Lines();
  const std::vector<std::string> expected = {"",
                                             "",
                                             "<HTML>",
                                             "<HEAD>",
                                             "<TITLE>",
                                             "   THIS IS YOUR DOCUMENT'S TITLE",
                                             "</TITLE>",
                                             "</HEAD>",
                                             "",
                                             "",
                                             "<BODY>",
                                             "   Your document's body belongs here",
                                             "</BODY>",
                                             "",
                                             "</HTML>"};
  EXPECT_EQ(lines, expected);

  CapturingConsole titled;
  WriteTemplate(titled, {"/temp", "My", "Home", "Page"});
  // The first parameter is the switch and stays out of the title. Each word is followed by a
  // space, the last one too.
  EXPECT_EQ(titled.Lines()[5], "My Home Page ");

  CapturingConsole long_title;
  WriteTemplate(long_title, {"/TEMP", std::string(200, 'a'), std::string(100, 'b')});
  // The title is cut at 255 characters: 200 + 1 + 54, which also drops the final space.
  EXPECT_EQ(long_title.Lines()[5], std::string(200, 'a') + " " + std::string(54, 'b'));
}

TEST(HelpText, Has22LinesAndOmitsLbPlusFromTheParameterLine) {
  CapturingConsole console;
  WriteHelpText(console);
  const auto lines = console.Lines();
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "  Syntax = TAGLOOM [ [/TEMP] [/CODE] ]  [>outfile]");
  EXPECT_EQ(lines[5], "  Parameters  = [/AUTO] [/AUTOFULL] [/CLEANUP] [/REV] [/BL+]");
  EXPECT_EQ(lines[9], "    /LB+      = add the line break code after each line of text");
  EXPECT_EQ(lines[21], "  TAGLOOM TEST1.HTM TEST1.TXT /CLEANUP");
}

}  // namespace
}  // namespace tagloom
