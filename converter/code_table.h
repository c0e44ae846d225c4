// The code table: 81 numbered rows, each pairing an own code of the source
// notation with the HTML code it stands for, plus a description for the
// listings. Rows 62 to 81 are left empty for the user (TAGLOOM.INI fills them).
// The fixed code table holds the six auto codes, which no file can change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/text_line.h"

namespace tagloom {

using Code = BoundedText<30>;
using Description = BoundedText<50>;

class CodeTable {
 public:
  static constexpr int kFirstRow = 1;
  static constexpr int kLastRow = 81;
  static constexpr int kFirstUserRow = 62;

  // Holds the built-in defaults.
  CodeTable();

  // Rows are numbered 1 to 81.
  std::string_view OwnCode(int row) const { return own_[Index(row)]; }
  std::string_view HtmlCode(int row) const { return html_[Index(row)]; }
  std::string_view RowDescription(int row) const { return description_[Index(row)]; }

  // Only rows with both codes filled in take part in translation, cleanup and listings.
  bool IsActive(int row) const { return !own_[Index(row)].empty() && !html_[Index(row)].empty(); }

  // Overwrites both codes of a row; each is cut to its first 30 characters.
  void SetCodes(int row, std::string_view own_code, std::string_view html_code);

  // Grows with every SetCodes, so that what is built from the table (the
  // translator's code matchers) knows when it must be built again.
  std::uint32_t revision() const { return revision_; }

 private:
  static std::size_t Index(int row) { return static_cast<std::size_t>(row - kFirstRow); }

  std::array<Code, kLastRow> own_;
  std::array<Code, kLastRow> html_;
  std::array<Description, kLastRow> description_;
  std::uint32_t revision_ = 0;
};

struct AutoCode {
  std::string_view code;
  std::string_view description;
};

// The fixed code table, in listing order (also the cleanup run's order).
inline constexpr std::array<AutoCode, 6> kAutoCodes = {{
    {"\\ULIST1", "Auto Unordered list starts"},
    {"\\OLIST1", "Auto Ordered list starts"},
    {"\\AUTONL1", "Auto New line starts"},
    {"\\ULIST0", "Auto Unordered list stops"},
    {"\\OLIST0", "Auto Ordered list stops"},
    {"\\AUTONL0", "Auto New line stops"},
}};

}  // namespace tagloom
