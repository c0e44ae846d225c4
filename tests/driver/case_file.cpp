/*
 * Loads the .md cases files of one directory and turns them into checked test cases with unique
 * ids. LoadCases first cuts the files into items (headings, key lines, fenced blocks) and gathers
 * the defined blocks of them all, and only then lets CaseBuilder walk the items file by file.
 * CaseBuilder keeps one open case, closes and checks it at the next heading or the end of the
 * file, and hands text to Notation to be turned into bytes. One Notation serves the whole load, so
 * its expanded definitions are shared, and its place must be set before each item for errors to
 * point at the right line. Bad input of the kinds checked here ends the load with a CaseFileError.
 */
#include "case_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace tagloom::cases {
namespace {

namespace fs = std::filesystem;

// Held as UTF-8 bytes and searched for bytewise, so the cases files must be UTF-8 too.
constexpr std::string_view kArrow = "\xe2\x86\x92";  // the arrow between a line and what it becomes
constexpr std::string_view kFence = "```";
constexpr std::string_view kNoLineEnd = "{no line end}";

// The transparent std::less<> lets find take a string_view without building a string; the same
// goes for the two sets below.
const std::map<std::string, char, std::less<>> kNamedBytes = {
    {"CR", '\r'}, {"LF", '\n'}, {"TAB", '\t'}, {"SP", ' '}, {"^Z", '\x1a'}, {"NUL", '\0'},
    {"open brace", '{'}, {"close brace", '}'}};
// These stay unresolved: Escape stores them as placeholder pieces instead of bytes. Matching is
// exact, so dir and DIR are two different placeholders.
const std::set<std::string, std::less<>> kPlaceholders = {"dir", "DIR", "sep", "drive", "build word"};
constexpr std::string_view kFoundAlongPath = "found along PATH:";
// Key refuses whatever is not listed here. A new key needs an entry here and a branch in Key or
// ListKey; without the branch it is accepted and dropped, as the text of note: is.
const std::set<std::string, std::less<>> kKeys = {
    "programs", "command", "exit", "options", "modes", "path", "absent", "unchanged", "fifo", "socket",
    "hard link", "symbolic link", "not on windows", "regression", "note"};

// One piece of a cases file: a heading, a "key: value" line or a fenced block.
struct Item {
  enum class Kind { kHeading, kKey, kBlock } kind;
  // Counted from 1. For a block it is the line of the opening fence, so the block's first content
  // line is line + 1.
  int line = 0;
  int level = 0;                   // of a heading
  std::string text;                // heading text, key line, or block info
  // Raw text without line ends; the notation is not applied until a case or a definition uses the
  // block.
  std::vector<std::string> lines;  // of a block
};

// The name is without its directory; it goes into error messages and, less its extension, into the
// case ids.
struct CaseFile {
  std::string name;
  std::vector<Item> items;
};

// Trims the blank character only; a tab stays. For "  a b " first is 2 and the last non-blank is
// at 4, so 3 characters are kept.
std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Splits at any run of white space, so neither empty words nor leading or trailing blanks come
// out.
std::vector<std::string> Words(std::string_view text) {
  std::istringstream split{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// What a fenced block is: the first word after the fence.
std::string BlockKind(const Item& item) {
  const std::vector<std::string> words = Words(item.text);
  return words.empty() ? "" : words.front();
}

// Adds to the last piece if that is text, and starts a new one only after a placeholder or at the
// beginning. Empty text returns early so that no empty piece is made.
void AppendBytes(Bytes& bytes, std::string_view text) {
  if (text.empty()) return;
  if (bytes.empty() || bytes.back().placeholder) bytes.push_back(Piece{});
  bytes.back().text += text;
}

// Text goes through AppendBytes rather than being copied as a piece, so it merges at the seam:
// "ab" followed by "cd" and {dir} gives "abcd" and {dir}, two pieces and not three.
void Append(Bytes& bytes, const Bytes& more) {
  for (const Piece& piece : more) {
    if (piece.placeholder) {
      bytes.push_back(piece);
    } else {
      AppendBytes(bytes, piece.text);
    }
  }
}

// A block pointer that is not null means the reader is inside a fence, where headings and key
// lines are plain content.
CaseFile ReadCaseFile(const fs::path& path) {
  CaseFile file{path.filename().string(), {}};
  // Binary, so that Windows does not turn CR LF into LF and hide a CR from the check below.
  std::ifstream stream(path, std::ios::binary);
  std::string text;
  int number = 0;
  // Points into file.items. It stays valid because nothing is added to items while a block is
  // open; an addition could move them.
  Item* block = nullptr;
  while (std::getline(stream, text)) {
    ++number;
    const std::string where = file.name + ":" + std::to_string(number) + ": ";
    if (text.find('\r') != std::string::npos) throw CaseFileError(where + "cases files end their lines with LF alone");
    if (block != nullptr) {
      // Only a bare fence closes a block; a fence followed by anything, even a blank, is content.
      if (text == kFence) {
        block = nullptr;
      } else {
        block->lines.push_back(text);
      }
    } else if (text.rfind(kFence, 0) == 0) {
      file.items.push_back(Item{Item::Kind::kBlock, number, 0, TrimBlanks(text.substr(kFence.size())), {}});
      block = &file.items.back();
    } else if (text.rfind('#', 0) == 0) {
      // The index of the first other character equals the number of # signs: "### Name" gives 3,
      // and text[3] must be the blank. A line of # alone gives npos.
      const std::size_t level = text.find_first_not_of('#');
      if (level == std::string::npos || text[level] != ' ') throw CaseFileError(where + "a heading is #, ## or ### and a blank");
      file.items.push_back(Item{Item::Kind::kHeading, number, static_cast<int>(level), TrimBlanks(text.substr(level)), {}});
    } else if (!TrimBlanks(text).empty()) {
      // Kept whole and unchecked, because prose outside a case also lands here; CaseBuilder
      // decides whether it has to be a key.
      file.items.push_back(Item{Item::Kind::kKey, number, 0, text, {}});
    }
  }
  // Reports the opening fence, since the end of the file says nothing about which block was left
  // open.
  if (block != nullptr) {
    throw CaseFileError(file.name + ":" + std::to_string(block->line) + ": the block is not closed with ```");
  }
  return file;
}

// Reads the bytes notation of the cases files: text as it stands, and in
// braces what cannot be typed or seen, placeholders and defined blocks.
class Notation {
 public:
  // Keeps a reference, so the map must outlive this object and be complete before the first
  // expansion.
  explicit Notation(const std::map<std::string, Item>& definitions) : definitions_(definitions) {}

  void SetPlace(std::string place) { place_ = std::move(place); }
  // Being noreturn, it can stand as the last statement of LineEnd and ClosingBrace, which return a
  // value on their other paths.
  [[noreturn]] void Fail(const std::string& message) const { throw CaseFileError(place_ + ": " + message); }

  // Works byte by byte and calls itself through Escape for nested braces. "a{SP}b" comes out as
  // the single piece "a b"; a closing brace with no opening one is ordinary text.
  Bytes Text(std::string_view text) {
    Bytes bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Where char is signed, bytes from 128 up would be negative and pass for control characters.
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '{') {
        const std::size_t end = ClosingBrace(text, at);
        Escape(text.substr(at + 1, end - at - 1), bytes);
        // The loop's own step then moves past the closing brace.
        at = end;
      } else if (c >= 0x80) {
        Fail("write the bytes 128 to 255 as {xHH}");
      } else if (c < 0x20) {
        Fail("write a tab as {TAB} and other control characters as {xHH}");
      } else {
        AppendBytes(bytes, std::string_view(text.data() + at, 1));
      }
    }
    return bytes;
  }

  // A block's lines, each followed by lineEnd unless it ends with {no line
  // end}; a line that is only {NAME} of a defined block gives its bytes alone.
  Bytes Block(const std::vector<std::string>& lines, std::string_view lineEnd) {
    Bytes bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      if (!line.empty() && line.back() == ' ') Fail("a blank at the end of a line is written {SP}");
      // Taken off before the line is read, because Escape does not know this name and would fail
      // on it.
      const bool open = line.size() >= kNoLineEnd.size() && line.substr(line.size() - kNoLineEnd.size()) == kNoLineEnd;
      if (open) {
        if (i + 1 != lines.size()) Fail("only the last line of a block can go without a line end");
        line.remove_suffix(kNoLineEnd.size());
      }
      // The definition already carries its own line ends, so none is added here. For a line such
      // as {A}{B} the inner text is "A}{B", which normally names no definition, and the line goes
      // through Text instead.
      if (line.size() > 2 && line.front() == '{' && line.back() == '}' &&
          definitions_.count(std::string(line.substr(1, line.size() - 2))) != 0) {
        Append(bytes, Defined(std::string(line.substr(1, line.size() - 2))));
        continue;
      }
      Append(bytes, Text(line));
      if (!open) AppendBytes(bytes, lineEnd);
    }
    return bytes;
  }

  // Expands a definition once and keeps the result. The returned reference stays good while others
  // are added, because std::map does not move its elements. Callers pass only names present in
  // definitions_; at() would throw for others.
  const Bytes& Defined(const std::string& name) {
    if (const auto done = defined_.find(name); done != defined_.end()) return done->second;
    // A name still being expanded is being reached from inside itself: if A uses B and B uses A,
    // the second insert of A fails here instead of recursing without end.
    if (!expanding_.insert(name).second) Fail("{" + name + "} is defined by itself");
    const Item& item = definitions_.at(name);
    const std::string place = place_;
    // Errors inside the block should name the definition and not the line that uses it; the
    // caller's place is put back afterwards.
    place_ = "definition of " + name + " at line " + std::to_string(item.line);
    Bytes bytes = Block(item.lines, LineEnd(item.text));
    place_ = place;
    expanding_.erase(name);
    return defined_[name] = std::move(bytes);
  }

  // The line end that a block's info asks for: (crlf), the default, (lf), (cr) or (raw).
  std::string_view LineEnd(const std::string& info) {
    // Everything from the last parenthesis on must be one of the four forms: "file A.TXT (lf)"
    // yields "(lf)". A file name that itself holds a parenthesis therefore needs its line end
    // spelled out.
    const std::size_t open = info.rfind('(');
    if (open == std::string::npos) return "\r\n";
    const std::string end = info.substr(open);
    if (end == "(crlf)") return "\r\n";
    if (end == "(lf)") return "\n";
    if (end == "(cr)") return "\r";
    if (end == "(raw)") return "";
    Fail("a block's line end is (crlf), (lf), (cr) or (raw), not " + end);
  }

 private:
  // Counts nesting, so that in "{2*{SP}}" the brace at 6 only brings the depth back to 1 and the
  // one at 7 is returned. text[open] must be the opening brace.
  std::size_t ClosingBrace(std::string_view text, std::size_t open) const {
    int depth = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
      if (text[at] == '{') ++depth;
      if (text[at] == '}' && --depth == 0) return at;
    }
    Fail("a { without its }: write a brace as {open brace}");
  }

  // The order of the tests decides which meaning wins: named bytes, hex, repetition and
  // placeholders all come before a defined block of the same name.
  void Escape(std::string_view inner, Bytes& bytes) {
    if (const auto named = kNamedBytes.find(inner); named != kNamedBytes.end()) {
      // Built with a length of one so that {NUL} adds a real zero byte; as a C string it would be
      // empty.
      AppendBytes(bytes, std::string(1, named->second));
    } else if (inner.size() == 3 && inner[0] == 'x' && std::isxdigit(static_cast<unsigned char>(inner[1])) &&
               std::isxdigit(static_cast<unsigned char>(inner[2]))) {
      // Two hex digits: x1A gives 26, the same byte as {^Z}.
      AppendBytes(bytes, std::string(1, static_cast<char>(std::stoi(std::string(inner.substr(1)), nullptr, 16))));
    } else if (const std::size_t star = inner.find('*');
               star != std::string_view::npos && star > 0 && star <= 6 &&
               std::all_of(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(star), ::isdigit)) {
      // Only what follows the first star is repeated, and it may hold braces itself: {3*a{SP}}
      // gives "a " three times. The count has at most six digits, which keeps std::stoi in range;
      // a count of 0 adds nothing.
      const Bytes once = Text(inner.substr(star + 1));
      for (int i = std::stoi(std::string(inner.substr(0, star))); i > 0; --i) Append(bytes, once);
    } else if (kPlaceholders.count(inner) != 0) {
      bytes.push_back(Piece{true, std::string(inner), ""});
    } else if (inner.rfind(kFoundAlongPath, 0) == 0) {
      // What follows the colon is stored as typed, with no notation applied.
      bytes.push_back(Piece{true, std::string(kFoundAlongPath), std::string(inner.substr(kFoundAlongPath.size()))});
    } else if (definitions_.count(std::string(inner)) != 0) {
      Append(bytes, Defined(std::string(inner)));
    } else {
      Fail("unknown {" + std::string(inner) + "}");
    }
  }

  const std::map<std::string, Item>& definitions_;
  std::map<std::string, Bytes> defined_;
  // Names whose expansion has begun but not ended; a name met again while in here is a cycle.
  std::set<std::string> expanding_;
  std::string place_;
};

// Each run of other characters becomes one underscore, with none at either end: "Bold, then
// *italic*" gives "bold_then_italic". Text without letters or digits gives an empty slug.
std::string Slug(std::string_view text) {
  std::string slug;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!slug.empty() && slug.back() != '_') {
      slug += '_';
    }
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  return slug;
}

}  // namespace

bool HasPlaceholders(const Bytes& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](const Piece& piece) { return piece.placeholder; });
}

// Leaves placeholders out without a sign, so check HasPlaceholders first where they matter, as
// Pairs does.
std::string Plain(const Bytes& bytes) {
  std::string text;
  for (const Piece& piece : bytes) {
    if (!piece.placeholder) text += piece.text;
  }
  return text;
}

// The pointer is into files and holds only while that list is unchanged; null when the name is not
// there.
const NamedBytes* Case::File(const std::string& fileName) const {
  const auto found = std::find_if(files.begin(), files.end(), [&](const NamedBytes& f) { return f.name == fileName; });
  return found == files.end() ? nullptr : &*found;
}

// False for every program while the list is empty, so the checks below fill in the default
// programs before asking.
bool Case::RunsAgainst(const std::string& program) const {
  return std::find(programs.begin(), programs.end(), program) != programs.end();
}

namespace {

// Builds the cases of one file from its items.
class CaseBuilder {
 public:
  // Both are kept by reference; finished cases from every file read go into the same list.
  CaseBuilder(Notation& notation, std::vector<Case>& cases) : notation_(notation), cases_(cases) {}

  void Read(const CaseFile& file) {
    file_ = file.name;
    for (const Item& item : file.items) {
      notation_.SetPlace(file_ + ":" + std::to_string(item.line));
      if (item.kind == Item::Kind::kHeading) {
        // A heading of any level ends the open case, but only ### starts another. After # or ##
        // the lines are prose until the next ###.
        Finish();
        if (item.level == 3) Start(item);
      } else if (item.kind == Item::Kind::kBlock && BlockKind(item) == "define") {
        // LoadCases has already collected the definitions, so here they are only checked for their
        // position and otherwise skipped.
        if (current_) notation_.Fail("a block is defined outside the cases, before the first ### heading");
      } else if (!current_) {
        if (item.kind == Item::Kind::kBlock) notation_.Fail("a block outside a case");
      } else if (item.kind == Item::Kind::kKey) {
        Key(item.text);
      } else {
        Block(item);
      }
    }
    // The last case has no heading after it to close it.
    Finish();
  }

 private:
  void Start(const Item& heading) {
    current_ = Case{};
    current_->file = file_;
    current_->line = heading.line;
    current_->name = heading.text;
    // A file lists.md with the heading "Empty item" gives lists_empty_item.
    current_->id = Slug(fs::path(file_).stem().string()) + "_" + Slug(heading.text);
    keys_.clear();
  }

  void Key(const std::string& text) {
    const std::size_t colon = text.find(':');
    // Only the first colon splits, so a value may hold more. Without a colon the key is empty,
    // which is not in kKeys, and the call fails before colon + 1 is used.
    const std::string key = colon == std::string::npos ? "" : TrimBlanks(text.substr(0, colon));
    if (kKeys.count(key) == 0) notation_.Fail("not a key of a case (" + text + "); notes go after note:");
    // Once per case: several absent files go on one line, and a case has at most one hard link and
    // one symbolic link.
    if (!keys_.insert(key).second) notation_.Fail(key + ": is given twice");
    const std::string value = TrimBlanks(text.substr(colon + 1));
    const std::vector<std::string> words = Words(value);
    Case& c = *current_;
    if (key == "programs") {
      for (const std::string& word : Words(std::string(value))) {
        if (std::find(kPrograms.begin(), kPrograms.end(), word) == kPrograms.end()) notation_.Fail("no program " + word);
        c.programs.push_back(word);
      }
    } else if (key == "command") {
      // Made before the loop so that an empty command: still counts as given, with no arguments.
      c.command.emplace();
      // The split into words comes before the notation, so a blank inside an argument is written
      // {SP}.
      for (const std::string& word : words) c.command->push_back(notation_.Text(word));
    } else if (key == "exit") {
      // Tested before std::stoi, which would throw its own exception on an empty value and read
      // "12x" as 12.
      if (value.empty() || value.size() > 3 || !std::all_of(value.begin(), value.end(), ::isdigit)) {
        notation_.Fail("exit: takes the exit code, a number from 0 to 255");
      }
      c.exitCode = std::stoi(value);
    } else if (key == "options") {
      for (const std::string& word : words) {
        if (word != "/REV" && word != "/BL+" && word != "/LB+") notation_.Fail("the options of lines are /REV, /BL+ and /LB+");
        c.options.push_back(word);
      }
    } else if (key == "modes") {
      Modes(value);
    } else if (key == "path") {
      for (const std::string& word : words) c.path.push_back(notation_.Text(word));
    } else {
      ListKey(key, value, words);
    }
  }

  void ListKey(const std::string& key, const std::string& value, const std::vector<std::string>& words) {
    Case& c = *current_;
    // Splits at the first separator: "B.TXT = A.TXT" stores A.TXT, the target, under the name
    // B.TXT.
    auto link = [&](std::string_view between, std::map<std::string, std::string>& links) {
      const std::size_t at = value.find(between);
      if (at == std::string::npos) notation_.Fail(key + ": NAME " + std::string(between) + " TARGET");
      links[TrimBlanks(value.substr(0, at))] = TrimBlanks(value.substr(at + between.size()));
    };
    if (key == "absent") c.absent = words;
    if (key == "unchanged") c.unchanged = words;
    if (key == "fifo") c.fifos = words;
    if (key == "socket") c.sockets = words;
    if (key == "hard link") link("=", c.hardLinks);
    if (key == "symbolic link") link("->", c.symbolicLinks);
    if (key == "not on windows") c.notOnWindows = value;
    if (key == "regression") c.regression = value;
  }

  void Modes(const std::string& value) {
    std::istringstream split(value);
    for (std::string mode; std::getline(split, mode, ',');) {
      // Blanks around the commas are free: "unordered list, new line" sets two flags.
      mode = TrimBlanks(mode);
      if (mode == "unordered list") {
        current_->unorderedList = true;
      } else if (mode == "ordered list") {
        current_->orderedList = true;
      } else if (mode == "new line") {
        current_->newLine = true;
      } else {
        notation_.Fail("the auto modes are unordered list, ordered list and new line");
      }
    }
  }

  void Block(const Item& item) {
    Case& c = *current_;
    const std::vector<std::string> words = Words(item.text);
    const std::string kind = BlockKind(item);
    const std::string_view end = notation_.LineEnd(item.text);
    // The slot is an optional, so an empty block is still a given one, and a second block is
    // refused even after an empty one.
    auto once = [&](std::optional<Bytes>& slot) {
      if (slot) notation_.Fail("a second " + kind + " block");
      slot = notation_.Block(item.lines, end);
    };
    if (kind == "translate" || kind == "strip") {
      if (c.lines != Case::Lines::kNone) notation_.Fail("a second block of lines");
      c.lines = kind == "translate" ? Case::Lines::kTranslate : Case::Lines::kStrip;
      Pairs(item);
    } else if ((kind == "file" || kind == "after") && words.size() >= 2 && words[1].front() != '(') {
      // The name is the second word of the info and so holds no blank. With "file (lf)" that word
      // is a line end, not a name, and the block is refused below.
      std::vector<NamedBytes>& list = kind == "file" ? c.files : c.after;
      list.push_back(NamedBytes{words[1], notation_.Block(item.lines, end)});
    } else if (kind == "stdin") {
      once(c.input);
    } else if (kind == "stdout") {
      once(c.output);
    } else if (kind == "stderr") {
      once(c.errors);
    } else {
      notation_.Fail("a block is translate, strip, file NAME, after NAME, stdin, stdout or stderr");
    }
  }

  void Pairs(const Item& item) {
    // The fence's own line; the increment in the loop makes the first pair report the line after
    // it.
    int number = item.line;
    for (const std::string& line : item.lines) {
      notation_.SetPlace(file_ + ":" + std::to_string(++number));
      const std::size_t arrow = line.find(kArrow);
      if (arrow == std::string::npos || line.find(kArrow, arrow + 1) != std::string::npos) {
        notation_.Fail("a line of a lines block is: the line, an arrow, what it becomes");
      }
      // The arrow is cut out first because Text refuses its bytes. Blanks around it are trimmed,
      // so a blank that belongs to the line's start or end is written {SP}.
      const Bytes input = notation_.Text(TrimBlanks(line.substr(0, arrow)));
      const Bytes output = notation_.Text(TrimBlanks(line.substr(arrow + kArrow.size())));
      if (HasPlaceholders(input) || HasPlaceholders(output)) notation_.Fail("lines hold no placeholders");
      current_->pairs.push_back(LinePair{Plain(input), Plain(output)});
    }
  }

  // Does nothing when no case is open, so it can be called at each heading and at the end of the
  // file.
  void Finish() {
    if (!current_) return;
    // The checks concern the whole case, so errors point at its heading and not at the last item
    // read.
    notation_.SetPlace(file_ + ":" + std::to_string(current_->line));
    if (current_->lines != Case::Lines::kNone) {
      CheckLinesCase(*current_);
    } else {
      CheckProgramCase(*current_);
    }
    // Compares ids, not headings, over all files read so far: "A-b" and "A b" in one file collide.
    for (const Case& other : cases_) {
      if (other.id == current_->id) notation_.Fail("a second case named " + current_->name);
    }
    cases_.push_back(std::move(*current_));
    // An optional that was moved from still holds a value; without the reset the next Finish would
    // add the case again.
    current_.reset();
  }

  void CheckLinesCase(Case& c) {
    const bool programCase = c.command || c.exitCode || c.input || c.output || c.errors || !c.after.empty() ||
                             !c.path.empty() || !c.absent.empty() || !c.unchanged.empty() || !c.fifos.empty() ||
                             !c.sockets.empty() || !c.hardLinks.empty() || !c.symbolicLinks.empty();
    if (programCase) notation_.Fail("a case of lines has no command line, output or files but TAGLOOM.INI");
    for (const NamedBytes& file : c.files) {
      if (file.name != "TAGLOOM.INI" || HasPlaceholders(file.bytes)) notation_.Fail("the one file of lines is TAGLOOM.INI");
    }
    // An absent programs: line means the translator alone; it must be filled in before the tests
    // below read the list.
    if (c.programs.empty()) c.programs = {"translator"};
    if (c.RunsAgainst("tloom")) notation_.Fail("cases of lines run against translator, tagloom and tagloom.exe");
    // A list with any program besides the translator comes under these limits, even if the
    // translator is in it too.
    if (c.programs != std::vector<std::string>{"translator"}) {
      if (c.unorderedList || c.orderedList || c.newLine) notation_.Fail("a program starts with every auto mode off");
      for (const LinePair& pair : c.pairs) {
        if (pair.input.find_first_of("\r\n\x1a") != std::string::npos) notation_.Fail("a program reads CR, LF and ^Z as line ends");
      }
    }
  }

  void CheckProgramCase(Case& c) {
    if (!c.command) notation_.Fail("a case has a block of lines or a command line");
    if (!c.exitCode) notation_.Fail("a case with a command line says its exit code");
    if (!c.options.empty() || c.unorderedList || c.orderedList || c.newLine) {
      notation_.Fail("options: and modes: belong to cases of lines; a command line holds its options");
    }
    if (c.programs.empty()) c.programs = {"tagloom", "tagloom.exe"};
    if (c.RunsAgainst("translator")) notation_.Fail("the translator runs cases of lines only");
    // A file can be called unchanged only if the case itself supplies it in a file block.
    for (const std::string& name : c.unchanged) {
      if (c.File(name) == nullptr) notation_.Fail("unchanged: " + name + " has no file block");
    }
  }

  Notation& notation_;
  std::vector<Case>& cases_;
  std::string file_;
  // Empty outside a case, which is how Read tells prose from keys.
  std::optional<Case> current_;
  std::set<std::string> keys_;
};

}  // namespace

// All files are read before any case is built, so a case may use a block defined in a later file.
CaseSet LoadCases(const std::string& directory) {
  std::vector<fs::path> paths;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() == ".md" && entry.path().filename() != "README.md") paths.push_back(entry.path());
  }
  if (paths.empty()) throw CaseFileError("no cases files in " + directory);
  // The directory is listed in no fixed order; sorting keeps the order of the cases the same from
  // run to run.
  std::sort(paths.begin(), paths.end());
  std::vector<CaseFile> files;
  std::map<std::string, Item> definitions;
  for (const fs::path& path : paths) {
    files.push_back(ReadCaseFile(path));
    for (const Item& item : files.back().items) {
      if (item.kind != Item::Kind::kBlock || BlockKind(item) != "define") continue;
      // The name is all that lies between the word define and the line end, blanks included:
      // "define long line (lf)" defines "long line".
      std::string name = TrimBlanks(item.text.substr(std::string_view("define").size()));
      if (const std::size_t open = name.rfind('('); open != std::string::npos) name = TrimBlanks(name.substr(0, open));
      // Definitions share one set of names across all files; emplace leaves the first in place and
      // reports the second.
      if (!definitions.emplace(name, item).second) {
        throw CaseFileError(files.back().name + ":" + std::to_string(item.line) + ": " + name + " is defined twice");
      }
    }
  }
  Notation notation(definitions);
  CaseSet set;
  CaseBuilder builder(notation, set.cases);
  for (const CaseFile& file : files) builder.Read(file);
  // Expands the definitions that no case used as well, so a mistake in one of them also stops the
  // load.
  for (const auto& [name, item] : definitions) set.defined[name] = notation.Defined(name);
  return set;
}

}  // namespace tagloom::cases
