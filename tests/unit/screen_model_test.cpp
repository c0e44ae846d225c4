// The text window's model: what output looks like on the virtual screen,
// how a view follows the cursor, and the queue of typed characters.
#include <gtest/gtest.h>

#include <string>

#include "hosts/windowed/key_queue.h"
#include "hosts/windowed/latin1_utf8.h"
#include "hosts/windowed/text_screen.h"
#include "hosts/windowed/view_geometry.h"
#include "hosts/windowed/window_settings.h"

namespace tagloom::windowed {
namespace {

// Sizes are {columns, lines} and cells are {column, line}, both counted from 0, so the last line
// here is 499.
constexpr ScreenSize kProgramScreen{80, 500};

// Lines come from the screen padded with blanks to its full width, so a comparison needs them
// taken off: "bcd" and 77 blanks has its last non-blank at 2 and gives substr(0, 3). A line of
// blanks gives an empty string.
std::string Trimmed(std::string_view line) {
  const std::size_t end = line.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? "" : line.substr(0, end + 1));
}

TEST(TextScreen, StartsBlankWithTheCursorAtTheTopLeft) {
  const TextScreen screen(kProgramScreen);
  EXPECT_EQ(screen.size(), kProgramScreen);
  EXPECT_EQ(screen.cursor(), (CellPosition{0, 0}));
  EXPECT_EQ(screen.Line(0), std::string(80, ' '));
  EXPECT_EQ(screen.Line(499), std::string(80, ' '));
}

TEST(TextScreen, TextPastColumn80GoesOnInTheNextLine) {
  TextScreen screen(kProgramScreen);
  screen.Write(std::string(80, 'a') + "bcd");
  EXPECT_EQ(screen.Line(0), std::string(80, 'a'));
  EXPECT_EQ(Trimmed(screen.Line(1)), "bcd");
  EXPECT_EQ(screen.cursor(), (CellPosition{3, 1}));
}

TEST(TextScreen, ALineOfExactly80CharactersIsFollowedByAnEmptyLine) {
  TextScreen screen(kProgramScreen);
  screen.Write(std::string(79, 'a') + "\r\n" + std::string(80, 'b') + "\r\nnext");
  EXPECT_EQ(Trimmed(screen.Line(0)), std::string(79, 'a'));
  EXPECT_EQ(screen.Line(1), std::string(80, 'b'));
  EXPECT_EQ(Trimmed(screen.Line(2)), "");
  EXPECT_EQ(Trimmed(screen.Line(3)), "next");
}

TEST(TextScreen, PastLine500TheOldestLinesAreDropped) {
  TextScreen screen(kProgramScreen);
  for (int i = 1; i <= 600; ++i) screen.Write("line " + std::to_string(i) + "\r\n");
  // 600 line ends from line 0 need 600 further lines: 101 are dropped, and the
  // cursor waits on the blank last line.
  EXPECT_EQ(Trimmed(screen.Line(0)), "line 102");
  // Line n now holds text number n + 102, and 498 + 102 = 600.
  EXPECT_EQ(Trimmed(screen.Line(498)), "line 600");
  EXPECT_EQ(Trimmed(screen.Line(499)), "");
  EXPECT_EQ(screen.cursor(), (CellPosition{0, 499}));

  screen.Write("more");  // the new last line is blank, not a recycled old one
  EXPECT_EQ(Trimmed(screen.Line(499)), "more");
}

// One text written to a blank screen and what must come of it. line0 and line1 are compared after
// Trimmed, so they carry no trailing blanks; bells is the count that Write returns.
struct ControlCase {
  const char* name;
  std::string text;
  std::string line0;
  std::string line1;
  CellPosition cursor;
  int bells = 0;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlCharacters : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlCharacters, ShowAsTheWindowShowsThem) {
  const ControlCase& c = GetParam();
  TextScreen screen(kProgramScreen);
  EXPECT_EQ(screen.Write(c.text), c.bells);
  EXPECT_EQ(Trimmed(screen.Line(0)), c.line0);
  EXPECT_EQ(Trimmed(screen.Line(1)), c.line1);
  EXPECT_EQ(screen.cursor(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    TextScreen, ControlCharacters,
    testing::Values(ControlCase{"CR starts a new line", "ab\rcd", "ab", "cd", {2, 1}},
                    ControlCase{"LF does nothing", "ab\ncd", "abcd", "", {4, 0}},
                    ControlCase{"CR LF is one line end", "ab\r\ncd", "ab", "cd", {2, 1}},
                    ControlCase{"backspace moves back and blanks", "abc\b\bX", "aX", "", {2, 0}},
                    ControlCase{"backspace stops at the line's start", "a\r\b\bb", "a", "b", {1, 1}},
                    ControlCase{"bells are counted, not shown", "a\a\ab", "ab", "", {2, 0}, 2},
                    ControlCase{"other control characters are dropped", "a\tb\x1b\x01\x1a\x1f" "c", "abc", "", {3, 0}},
                    ControlCase{"characters from a blank upwards are placed", " \x7f\xe9\xff", " \x7f\xe9\xff", "",
                                {4, 0}}));

// origin is the cell of the screen shown at the view's top left, before the move and, in expected,
// after it.
struct FollowCase {
  const char* name;
  CellPosition origin;
  CellPosition cursor;
  CellPosition expected;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowingTheCursor : public testing::TestWithParam<FollowCase> {};

// A view of 40 columns by 25 lines onto the program's screen.
TEST_P(FollowingTheCursor, MovesTheViewAsLittleAsNeeded) {
  const FollowCase& c = GetParam();
  EXPECT_EQ(FollowCursor(c.origin, c.cursor, {40, 25}, kProgramScreen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FollowCursor, FollowingTheCursor,
    testing::Values(FollowCase{"cursor in view: no move", {10, 100}, {20, 110}, {10, 100}},
                    FollowCase{"cursor below: it becomes the last line", {0, 0}, {0, 30}, {0, 6}},
                    FollowCase{"cursor above: it becomes the first line", {0, 200}, {0, 150}, {0, 150}},
                    FollowCase{"cursor right of the view", {0, 0}, {79, 0}, {40, 0}},
                    FollowCase{"cursor left of the view", {40, 0}, {3, 0}, {3, 0}},
                    FollowCase{"an origin past the end is pulled back", {70, 490}, {75, 499}, {40, 475}}));

TEST(FollowCursor, AViewLargerThanTheScreenStaysAtTheOrigin) {
  EXPECT_EQ(FollowCursor({5, 5}, {79, 9}, {100, 40}, {80, 10}), (CellPosition{0, 0}));
}

// The scroll keys on a view of 40 columns by 25 lines from origin (10, 100),
// clamped as the window does.
TEST(ScrollKeys, MoveTheViewByALineAPageOrToAnEndAndStayOnTheScreen) {
  // A page is the view's 25 lines, so 100 becomes 75 or 125. Home and End move along the columns,
  // and with Ctrl along the lines; the ends are 80 - 40 = 40 and 500 - 25 = 475.
  const struct {
    ScrollKey key;
    bool ctrl;
    CellPosition expected;
  } cases[] = {
      {ScrollKey::kUp, false, {10, 99}},     {ScrollKey::kDown, false, {10, 101}},
      {ScrollKey::kLeft, false, {9, 100}},   {ScrollKey::kRight, false, {11, 100}},
      {ScrollKey::kPageUp, false, {10, 75}}, {ScrollKey::kPageDown, false, {10, 125}},
      {ScrollKey::kHome, false, {0, 100}},   {ScrollKey::kEnd, false, {40, 100}},
      {ScrollKey::kHome, true, {10, 0}},     {ScrollKey::kEnd, true, {10, 475}},
  };
  const ScreenSize view{40, 25};
  for (const auto& c : cases) {
    // ScrollFor's result is compared after clamping, so these cases do not tell whether it stays
    // on the screen by itself.
    const CellPosition moved = ScrollFor(c.key, c.ctrl, {10, 100}, view, kProgramScreen);
    EXPECT_EQ(ClampOrigin(moved, view, kProgramScreen), c.expected) << static_cast<int>(c.key) << " " << c.ctrl;
  }
  EXPECT_EQ(ClampOrigin({-3, -1}, view, kProgramScreen), (CellPosition{0, 0}));
  EXPECT_EQ(ClampOrigin({5, 5}, {100, 40}, {80, 10}), (CellPosition{0, 0}));
}

TEST(VisibleText, ShowsTheViewsColumnsOfALineWithoutTrailingBlanks) {
  TextScreen screen({20, 3});
  screen.Write("0123456789abcdef  \r  x");
  EXPECT_EQ(VisibleText(screen, {0, 0}, 0, 5), "012345");  // five columns and the partly visible sixth
  EXPECT_EQ(VisibleText(screen, {10, 0}, 0, 20), "abcdef");
  EXPECT_EQ(VisibleText(screen, {0, 0}, 1, 20), "  x");
  // The x stands in column 2, just left of this view.
  EXPECT_EQ(VisibleText(screen, {3, 0}, 1, 20), "");
  EXPECT_EQ(VisibleText(screen, {0, 1}, 2, 20), "") << "past the last line";
}

TEST(KeyQueue, Holds64CharactersInTheOrderTypedAndDropsFurtherOnes) {
  KeyQueue queue;
  // Push tells whether the character was taken: the first 64 are, the last six are refused and
  // must not disturb those already queued.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(queue.Push(static_cast<char>('0' + i)), i < 64) << i;
  EXPECT_EQ(queue.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(queue.Pop(), static_cast<char>('0' + i));
  EXPECT_FALSE(queue.Pop().has_value());
}

TEST(KeyQueue, ReusesThePlacesThatWereTaken) {
  KeyQueue queue;
  for (int round = 0; round < 3; ++round) {
    // Three rounds push 150 characters, more than the 64 places, but with at most 50 waiting at
    // once. Each round also queues a NUL, which Pop must keep apart from an empty queue.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(queue.Push(static_cast<char>(i)));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(queue.Pop(), static_cast<char>(i));
  }
  EXPECT_TRUE(queue.empty());
}

TEST(InactiveTitle, FillsTheFormatWithTheTitle) {
  WindowSettings settings;
  settings.title = "TagLoom v1.00";
  EXPECT_EQ(InactiveTitle(settings), "(Inactive TagLoom v1.00)");
}

TEST(Encodings, EveryLatin1CharacterSurvivesTheWayToUtf8AndBack) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = Latin1ToUtf8(all);
  // The 128 ASCII characters take one byte each and the 128 above them two, 384 in all.
  EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
  EXPECT_EQ(Latin1ToUtf8("\xe9"), "\xc3\xa9");
  EXPECT_EQ(Utf8ToLatin1(utf8), all);
}

TEST(Encodings, KeyTextBeyondLatin1BecomesAQuestionMark) {
  EXPECT_EQ(Utf8ToLatin1("\xe2\x82\xac"), "?");          // the euro sign
  EXPECT_EQ(Utf8ToLatin1("\xf0\x9f\x98\x80" "a"), "?a");  // an emoji, then a letter
  EXPECT_EQ(Utf8ToLatin1("\xc5\x81"), "?");              // two bytes, but past 255
  // \xe9 would open a three-byte sequence but x cannot continue it, and \xc3 has nothing after it;
  // both bytes pass through unchanged.
  EXPECT_EQ(Utf8ToLatin1("\xe9x\xc3"), "\xe9x\xc3");     // malformed bytes stand for themselves
}

}  // namespace
}  // namespace tagloom::windowed
