// Lines made only of codes, up to the line limit: the hardest input for the
// converter, shared by the benchmark generator and the differential tests.
// The variants change what the converter meets:
//   mixed   every row's own code (and the auto codes), some in random case,
//           back to back or with one character between
//   dense   back to back, never a character between
//   apart   always one character between
//   sparse  a blank and up to seven letters of a word between
//   upper   every letter of every code in random case
//   user    the twenty user rows of the generated TAGLOOM.INI mixed with the
//           built-in codes (without that file they stay text)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/code_table.h"
#include "seeded_random.h"

namespace tagloom::testing_support {

// The user rows of the benchmark's TAGLOOM.INI (rows 62 to 81), own=html.
inline const char* const kUserRows[] = {
    "\\q1=<Q>",         "\\q0=</Q>",     "\\em1=<EM>",   "\\em0=</EM>",   "\\sup1=<SUP>",     "\\sup0=</SUP>",
    "\\sub1=<SUB>",     "\\sub0=</SUB>", "\\code1=<CODE>", "\\code0=</CODE>", "\\kbd1=<KBD>", "\\kbd0=</KBD>",
    "\\var1=<VAR>",     "\\var0=</VAR>", "\\cite1=<CITE>", "\\cite0=</CITE>", "\\dl1=<DL>",   "\\dl0=</DL>",
    "\\dt1=<DT>",       "\\dd1=<DD>"};

struct WorstVariant {
  std::string_view name;
  std::size_t apartPercent;  // chance of text after a code
  std::size_t gapMax;        // how much text at most
  bool randomCase;           // every letter, not only now and then
  bool userCodes;
};

inline constexpr WorstVariant kWorstVariants[] = {
    {"mixed", 30, 1, false, false},   {"dense", 0, 1, false, false}, {"apart", 100, 1, false, false},
    {"sparse", 100, 8, false, false}, {"upper", 30, 1, true, false}, {"user", 30, 1, false, true},
};

inline std::vector<std::string> WorstCodes(bool userCodes) {
  CodeTable table;
  std::vector<std::string> codes;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (table.IsActive(row)) codes.emplace_back(table.OwnCode(row));
  }
  for (const AutoCode& autoCode : kAutoCodes) codes.emplace_back(autoCode.code);
  if (userCodes) {
    for (const char* row : kUserRows) {
      const std::string text(row);
      codes.insert(codes.end(), 3, text.substr(0, text.find('=')));  // each thrice as often as a built-in one
    }
  }
  return codes;
}

// 60 % of codes as in the table, the rest with each letter upper-cased at random.
inline std::string SometimesMixedCase(SeededRandom& random, std::string code) {
  if (random.Chance(60)) return code;
  for (char& c : code) {
    if (c >= 'a' && c <= 'z' && random.Chance(50)) c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

inline std::string EveryLetterRandomCase(SeededRandom& random, std::string code) {
  for (char& c : code) {
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random.Chance(50)) c = static_cast<char>(c ^ 0x20);
  }
  return code;
}

// One line of 240 to 255 characters.
inline std::string WorstLine(SeededRandom& random, const WorstVariant& variant) {
  static const std::vector<std::string> ownCodes = WorstCodes(false);
  static const std::vector<std::string> userCodes = WorstCodes(true);
  static const std::vector<std::string> words = {"the", "of", "and", "a", "table", "section", "version", "window"};
  const std::vector<std::string>& codes = variant.userCodes ? userCodes : ownCodes;
  std::string line;
  while (line.size() < 240) {
    const std::string& code = random.Pick(codes);
    line += variant.randomCase ? EveryLetterRandomCase(random, code) : SometimesMixedCase(random, code);
    if (random.Chance(variant.apartPercent)) {
      // One character is always x and draws no number, so that mixed gives
      // the bytes it gave before there were variants.
      line += variant.gapMax == 1 ? std::string("x") : " " + random.Pick(words).substr(0, variant.gapMax - 1);
    }
  }
  return line.substr(0, 255);
}

}  // namespace tagloom::testing_support
