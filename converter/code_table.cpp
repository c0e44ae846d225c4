/*
 * Fills a fresh code table with its default rows and lets single rows be overwritten afterwards.
 * The constructor takes the first 61 rows from a constant list, then empties the codes of the user
 * rows and numbers their descriptions. Later changes go through SetCodes, which also moves the
 * revision on.
 */
#include "converter/code_table.h"

#include <string>

namespace tagloom {
namespace {

// An entry carries no row number: its place in the list is the number, so inserting one renumbers
// all that follow. The heading lookup in document_run.cpp counts on row 38 being \h1.
struct DefaultRow {
  std::string_view own;
  std::string_view html;
  std::string_view description;
};

// Rows 1 to 61 as built in. Several rows share a code on purpose: the lower
// row wins forward, the others map further HTML forms back in reverse.
constexpr std::array<DefaultRow, 61> kDefaultRows = {{
    {"\\i1", "<I>", "italics on"},
    {"\\i0", "</I>", "italics off"},
    {"\\b1", "<B>", "bold on"},
    {"\\b0", "</B>", "bold off"},
    {"\\s1", "<STRONG>", "strong emphasis on"},
    {"\\s0", "</STRONG>", "strong emphasis off"},
    {"\\u1", "<U>", "underline on"},
    {"\\u0", "</U>", "underline off"},
    {"\\bl1", "<BLINK>", "blink on"},
    {"\\bl0", "</BLINK>", "blink off"},
    {"\\c1", "<CENTER>", "centered on"},
    {"\\c0", "</CENTER>", "centered off"},
    {"\\m1", "<TT>", "monospaced text on"},
    {"\\m0", "</TT>", "monospaced text off"},
    {"\\ul1", "<UL>", "unordered list on"},
    {"\\ul0", "</UL>", "unordered list off"},
    {"\\nl1", "<OL>", "ordered list on"},
    {"\\nl0", "</OL>", "ordered list off"},
    {"\\li1", "<LI>", "list item"},
    {"\\p1", "<P>", "paragraph"},
    {"\\p0", "</P>", "paragraph off (HTML+ only)"},
    {"\\n1", "<BR>", "new line (soft return)"},
    {"\\hr1", "<HR>", "horizontal ruler"},
    {"\\ad1", "<ADDRESS>", "email address on"},
    {"\\ad0", "</ADDRESS>", "email address off"},
    {"\\img1", "<IMG SRC=\"", "image on"},
    {"\\img0", "\">", "image off"},
    {"\\link1", "<A HREF=\"", "hypertext link on"},
    {"\\link0", "</A>", "hypertextlink off"},
    {"\\lt1", "\">", "link text (visible part) starts"},
    {"\\alt1", " ALT=", "alternative text starts"},
    {"\\linklab1", "<A HREF=\"", "link + label on (future)"},
    {"\\linklab0", "</A>", "link + label off"},
    {"\\lab1", "<A HREF=\"", "link to label in same document"},
    {"\\lab01", "</A>", "link to label off"},
    {"\\lab2", "<A NAME=\"", "link to label in another document"},
    {"\\lab02", "</A>", "link to label off"},
    {"\\h1", "<H1>", "header level1 on"},
    {"\\h01", "</H1>", "header level 1 off"},
    {"\\h2", "<H2>", "header level 2 on"},
    {"\\h02", "</H2>", "header level 2 off"},
    {"\\h3", "<H3>", "header level 3 on"},
    {"\\h03", "</H3>", "header level 3 off"},
    {"\\h4", "<H4>", "header level 4 on"},
    {"\\h04", "</H4>", "header level 4 off"},
    {"\\h5", "<H5>", "header level 5 on"},
    {"\\h05", "</H5>", "header level 5 off"},
    {"\\h6", "<H6>", "header level 6 on"},
    {"\\h06", "</H6>", "header level 6 off"},
    {"\\link1", "<A HREF = \"", "link (with spaces)"},
    {"\\lab2", "<A NAME = ", "label (different doc)"},
    {"\\lab2", "<A NAME = \"", "label (different doc)"},
    {"\\lab2", "<A NAME=", "label (different doc)"},
    {"\\pr1", "<PRE>", "preformatted text on"},
    {"\\pr0", "</PRE>", "preformatted text off"},
    {"\\bq1", "<BLOCKQUOTE>", "block quote on"},
    {"\\bq0", "</BLOCKQUOTE>", "block quote off"},
    {"\\lst1", "<LISTING>", "code listing on"},
    {"\\lst0", "</LISTING>", "code listing off"},
    {"//*", "<! ", "comments on"},
    {"*//", " >", "comments off"},
}};

}  // namespace

CodeTable::CodeTable() {
  // Entry i fills row i + 1, so the last entry, at index 60, lands just below the first user row.
  for (std::size_t i = 0; i < kDefaultRows.size(); ++i) {
    own_[i] = kDefaultRows[i].own;
    html_[i] = kDefaultRows[i].html;
    description_[i] = kDefaultRows[i].description;
  }
  for (int row = kFirstUserRow; row <= kLastRow; ++row) {
    // With both codes empty IsActive is false, which keeps the row out of translation until
    // SetCodes fills it.
    own_[Index(row)].Clear();
    html_[Index(row)].Clear();
    // Row 62 becomes "User code 1" and row 81 "User code 20". The joined string lives only until
    // this statement ends, so its characters must be taken over here.
    description_[Index(row)] = std::string_view("User code " + std::to_string(row - kFirstUserRow + 1));
  }
}

// The row must be 1 to 81, as Index only subtracts 1 and nothing here tests the range. An empty
// code on either side switches the row off; its description stays.
void CodeTable::SetCodes(int row, std::string_view own_code, std::string_view html_code) {
  own_[Index(row)] = own_code;
  html_[Index(row)] = html_code;
  // Counts even when the new codes equal the old ones.
  ++revision_;
}

}  // namespace tagloom
