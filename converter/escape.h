// Escaped text: with it, what the writer types between codes is text on the
// page. Forward, & < > become entities and \\ a literal backslash, while
// codes work as always; in reverse those entities become characters again.
// Built so that converting forward, back and forward again gives the first
// forward result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/code_table.h"

namespace tagloom {

// A literal backslash on an escaped page.
inline constexpr std::string_view kBackslashEntity = "&#92;";

class TextEscaper {
 public:
  explicit TextEscaper(const CodeTable& table);

  // Forward, before the table pass: &, < and > become &amp; &lt; &gt;, and
  // \\ becomes &#92;. Text that the reverse table pass would take for an
  // HTML code (" ALT=") gets one character as a numeric entity, so that it
  // comes back as text.
  std::string EscapeText(std::string_view line) const;

  // Both directions: a backslash that would start a code, or that stands
  // before another backslash, becomes &#92;. Forward, after the table pass,
  // this keeps a code the table pass left alone (\AUTONL0 twice in a row)
  // from reading as a code next time; in reverse, before the table pass, it
  // keeps a backslash of the page from acting as a code.
  std::string HideCodeBackslashes(std::string_view line) const;

  // Reverse, after the table pass: &amp; &lt; &gt; and the numeric entities
  // of printable ASCII characters become the characters again; a backslash
  // so made is written \\, which forward makes &#92; again.
  std::string UnescapeText(std::string_view line) const;

 private:
  bool StartsCode(std::string_view foldedLine, std::size_t at) const;

  std::vector<std::string> ownCodes_;   // upper-cased: active rows' own codes and the auto codes
  std::vector<std::string> htmlCodes_;  // upper-cased: active rows' HTML codes that plain text can hold
};

}  // namespace tagloom
