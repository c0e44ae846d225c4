/*
 * Writes each fixed output line by line to the console it is given, keeping no state between
 * calls. The two code listings walk the table from kFirstRow to kLastRow and skip inactive rows,
 * so they show the table as it stands at the call, and a configuration must be loaded beforehand
 * to appear in them. The template takes its one variable part, the title, from the command-line
 * words.
 */
#include "frontend/texts.h"

#include "converter/configuration.h"
#include "converter/text_line.h"
#include "converter/text_ops.h"

namespace tagloom {
namespace {

std::string RightAligned(int number, std::size_t width) { return PadLeft(std::to_string(number), width); }

}  // namespace

void WriteBanner(Console& console, std::string_view buildWord) {
  console.WriteLine("");
  // buildWord brings the opening parenthesis and this text the closing one, so "(Linux" gives
  // "TAGLOOM (Linux version 1.0): Converts".
  console.WriteLine("TAGLOOM " + std::string(buildWord) + " version 1.0): Converts text file to HTML format.");
  console.WriteLine(kBannerCredit);
  console.WriteLine("");
}

void WriteHelpText(Console& console) {
  static constexpr std::string_view kLines[] = {
      "  Syntax = TAGLOOM [ [/TEMP] [/CODE] ]  [>outfile]",
      "  or       TAGLOOM <sourcefile> <target file> [PARAMETER]",
      "    /TEMP  = show a template HTML source (can be redirected to a file).",
      "    /CODE  = show the available codes (can be redirected to a file).",
      "",
      "  Parameters  = [/AUTO] [/AUTOFULL] [/CLEANUP] [/REV] [/BL+]",
      "    /AUTO     = create HTML headers automatically",
      "    /AUTOFULL = create working HTML file automatically",
      "    /BL+      = auto-convert blank lines to paragraphs",
      "    /LB+      = add the line break code after each line of text",
      "    /REV      = convert HTML file back to TAGLOOM source",
      "    /CLEANUP  = remove all embedded formatting codes from file",
      "",
      "  Examples:",
      "  TAGLOOM /TEMP > tmp.htm",
      "  TAGLOOM TEST1.TXT TEST1.HTM",
      "  TAGLOOM TEST1.TXT TEST1.HTM /AUTO",
      "  TAGLOOM TEST1.TXT TEST1.HTM /AUTO /BL+",
      "  TAGLOOM TEST1.TXT TEST1.HTM /AUTOFULL",
      "  TAGLOOM TEST1.TXT TEST1.HTM /AUTOFULL /LB+",
      "  TAGLOOM TEST3.HTM TEST2.SRC /REV",
      "  TAGLOOM TEST1.HTM TEST1.TXT /CLEANUP",
  };
  for (std::string_view line : kLines) console.WriteLine(line);
}

void WriteOwnCodeListing(Console& console, const CodeTable& table) {
  console.WriteLine("List of my own codes:");
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    console.WriteLine(PadRight(table.OwnCode(row), 12) + " = " + std::string(table.HtmlCode(row)));
  }
}

void WriteCodeListing(Console& console, const CodeTable& table) {
  const std::string changeable = "Codes that can be changed in " + std::string(kConfigurationFileName) + ":";
  console.WriteLine(PadRight("       MY CODES", 10) + "   " + PadRight("HTML CODES", 15) + "  Meaning");
  console.WriteLine(std::string(50, '-'));
  console.WriteLine("");
  console.WriteLine(changeable);
  // The heading's fixed text takes 30 characters, so 41 dashes underline it exactly for a file
  // name of 11; a name of another length needs another count.
  console.WriteLine(std::string(41, '-'));
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    // The number is the row's own, not a running count, so an inactive row leaves a gap: without
    // row 5, 4 is followed by 6. Trimming before padding keeps stored blanks from using up the 15
    // columns.
    console.WriteLine(RightAligned(row, 3) + ".   " + PadRight(table.OwnCode(row), 10) + " = " +
                      PadRight(Trim(table.HtmlCode(row)), 15) + std::string(table.RowDescription(row)));
  }
  console.WriteLine("");
  console.WriteLine("Unchangeable Codes:");
  console.WriteLine(std::string(19, '-'));
  // These codes come from a fixed list with no active check, so their numbers start again at 1 and
  // have no gaps.
  int number = 0;
  for (const AutoCode& autoCode : kAutoCodes) {
    ++number;
    console.WriteLine(RightAligned(number, 3) + ".   " + PadRight(autoCode.code, 10) + " = " +
                      std::string(autoCode.description));
  }
}

void WriteTemplate(Console& console, const std::vector<std::string>& parameters) {
  TextLine title;
  if (parameters.size() < 2) {
    title = "   THIS IS YOUR DOCUMENT'S TITLE";
  } else {
    // Word 0 is the switch itself. The words /TEMP, My and Page give the title "My Page " with a
    // blank at its end.
    for (std::size_t i = 1; i < parameters.size(); ++i) {
      title.Append(parameters[i]);
      title.Append(" ");
    }
  }
  // The list holds views only, so title must outlive the loop that prints it.
  for (std::string_view line : {std::string_view(""), std::string_view(""), std::string_view("<HTML>"),
                                std::string_view("<HEAD>"), std::string_view("<TITLE>"), title.view(),
                                std::string_view("</TITLE>"), std::string_view("</HEAD>"), std::string_view(""),
                                std::string_view(""), std::string_view("<BODY>"),
                                std::string_view("   Your document's body belongs here"), std::string_view("</BODY>"),
                                std::string_view(""), std::string_view("</HTML>")}) {
    console.WriteLine(line);
  }
}

}  // namespace tagloom
