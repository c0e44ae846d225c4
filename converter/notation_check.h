// Checks a source in the notation for what would convert badly: lines that
// tagloom cuts, codes switched on and never switched off, and words that
// look like codes but are none.
//
// Which codes switch something on, and which code switches it off again,
// follows from the code table:
//  - an own code ending in 1 is switched off by the same code ending in 0
//    (\b1 by \b0), else by the code with a 0 put before its last digit (\h1
//    by \h01); an own code ending in another digit only by the latter (\lab2
//    by \lab02);
//  - an own code ending in no digit is switched off by its mirror image,
//    its characters in reverse order (the comment //* by *//);
//  - only when the table has that off code in an active row; a code that is
//    itself an off code switches nothing on.
//  - Codes that open an element whose end HTML leaves optional (a row whose
//    HTML code is <P> or <LI>) need no off code.
// The auto codes follow the first rule (\ULIST1 by \ULIST0, \OLIST1 by
// \OLIST0); the auto new line mode opens no element and may stay on.
// Codes match in any case, as in the translator; where several codes begin
// at one place, the longest wins.
//
// A word looks like a code when it is a backslash, one or more letters a to
// z or A to Z, then one or more digits: \x1 does, C:\docs\file does not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/code_table.h"

namespace tagloom {

struct NotationFinding {
  enum class Kind {
    kLongLine,     // length: the line's characters, more than kLineLimit
    kLeftOn,       // code: switched on at line and not switched off; count: how many stay on
    kUnknownCode,  // code: the word as written
  };
  Kind kind;
  std::int64_t line = 0;
  std::string code;
  std::size_t length = 0;
  std::int64_t count = 0;
};

class NotationChecker {
 public:
  static constexpr std::size_t kLineLimit = 255;
  using Sink = std::function<void(const NotationFinding&)>;

  explicit NotationChecker(const CodeTable& table);

  // Checks the next line of the file (numbered from 1); its findings go to sink.
  void CheckLine(std::string_view line, const Sink& sink);
  // The codes still switched on at the end, in the order of the lines that
  // switched them on first.
  void Finish(const Sink& sink);

 private:
  struct Code {
    std::string folded;     // upper-cased, for matching
    std::string written;    // as the table holds it, for findings
    int opens = -1;         // the pair it switches on, or -1
    int closes = -1;        // the pair it switches off, or -1
  };
  struct Pair {
    std::string onCode;      // as written
    std::int64_t depth = 0;  // switched on and not yet off
    std::int64_t firstLine = 0;  // the line of the oldest that is still on
  };

  void AddCode(std::string_view written);
  void DerivePairs(const CodeTable& table);
  // The longest known code that begins at index of the folded line, or nullptr.
  const Code* LongestCodeAt(std::string_view folded, std::size_t index) const;
  void Count(const Code& code);

  std::vector<Code> codes_;
  std::unordered_map<char, std::vector<std::size_t>> byFirstChar_;  // indexes into codes_
  std::vector<Pair> pairs_;
  std::int64_t lineNumber_ = 0;
};

}  // namespace tagloom
