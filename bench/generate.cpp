// Deterministic benchmark inputs. The same seed and size always give the same
// bytes on every platform: the random numbers come from splitmix64 alone, not
// from the standard library's distributions.
//
//   tagloom_generate source   SIZE SEED   realistic TagLoom source
//   tagloom_generate worst    SIZE SEED [VARIANT]   every line full of codes (variants below)
//   tagloom_generate markdown SIZE SEED   Markdown of the same shape, for cmark
//   tagloom_generate ini                  a TAGLOOM.INI that fills the twenty user rows
//   tagloom_generate sed                  a GNU sed script of the built-in table
//   tagloom_generate oneline              a one-line source
//
// SIZE is in bytes and may end in K or M. Output goes to standard output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "converter/code_table.h"
#include "seeded_random.h"
#include "worst_lines.h"

namespace {

using tagloom::CodeTable;

using Random = tagloom::testing_support::SeededRandom;

const std::vector<std::string> kWords = {
    "the",      "of",        "and",     "a",        "to",       "in",      "is",       "you",     "that",
    "it",       "he",        "was",     "for",      "on",       "are",     "as",       "with",    "his",
    "they",     "at",        "be",      "this",     "have",     "from",    "or",       "one",     "had",
    "by",       "word",      "but",     "not",      "what",     "all",     "were",     "we",      "when",
    "your",     "can",       "said",    "there",    "use",      "an",      "each",     "which",   "she",
    "do",       "how",       "their",   "if",       "will",     "up",      "other",    "about",   "out",
    "many",     "then",      "them",    "these",    "so",       "some",    "her",      "would",   "make",
    "like",     "him",       "into",    "time",     "has",      "look",    "two",      "more",    "write",
    "go",       "see",       "number",  "no",       "way",      "could",   "people",   "my",      "than",
    "first",    "water",     "been",    "call",     "who",      "oil",     "its",      "now",     "find",
    "long",     "down",      "day",     "did",      "get",      "come",    "made",     "may",     "part",
    "document", "paragraph", "heading", "printer",  "network",  "library", "function", "manual",  "chapter",
    "section",  "table",     "figure",  "example",  "program",  "version", "release",  "install", "window",
    "memory",   "disk",      "drive",   "keyboard", "terminal", "screen",  "format",   "archive", "Windows",
    "DOS",      "OS/2",      "TagLoom", "HTML",     "README",   "page",    "server",   "browser", "link",
    "picture",  "e-mail",    "3.1",     "1994",     "(see",     "below)",  "notes:",   "etc.",    "i.e.",
};

// Pairs of codes that enclose a word, and single codes that stand alone.
struct Pair {
  std::string open;
  std::string close;
};
const std::vector<Pair> kInlinePairs = {{"\\b1", "\\b0"},   {"\\i1", "\\i0"},     {"\\s1", "\\s0"},
                                        {"\\u1", "\\u0"},   {"\\m1", "\\m0"},     {"\\bl1", "\\bl0"},
                                        {"\\ad1", "\\ad0"}, {"\\em1", "\\em0"},   {"\\code1", "\\code0"},
                                        {"\\q1", "\\q0"},   {"\\sup1", "\\sup0"}, {"\\kbd1", "\\kbd0"}};
const std::vector<std::string> kSingles = {"\\n1", "\\p1", "\\hr1", "\\li1"};
const std::vector<std::string> kMarkdownMarks = {"**", "*", "`", "_"};

std::string MixCase(Random& random, std::string code) {
  if (random.Chance(60)) return code;  // most codes are written as in the table
  for (char& c : code) {
    if (c >= 'a' && c <= 'z' && random.Chance(50)) c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

std::string Words(Random& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += random.Pick(kWords);
  }
  return text;
}

// A prose line of 40 to 120 characters; a third carry one to three codes, in
// TagLoom notation or, for the Markdown file, as Markdown emphasis.
std::string ProseLine(Random& random, bool markdown = false) {
  const std::size_t target = random.Between(40, 120);
  std::vector<std::string> words;
  std::size_t length = 0;
  while (length < target) {
    words.push_back(random.Pick(kWords));
    length += words.back().size() + 1;
  }
  if (random.Below(3) == 0) {
    const std::size_t codes = random.Between(1, 3);
    for (std::size_t c = 0; c < codes; ++c) {
      const std::size_t at = random.Below(words.size());
      if (markdown) {
        const std::string mark = random.Pick(kMarkdownMarks);
        words[at] = mark + words[at] + mark;
      } else if (random.Chance(80)) {
        const Pair& pair = random.Pick(kInlinePairs);
        words[at] = MixCase(random, pair.open) + words[at] + MixCase(random, pair.close);
      } else {
        words[at] += MixCase(random, random.Pick(kSingles));
      }
    }
  }
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

// One block of the document: a paragraph, a heading, a list, a link, an image, a comment.
void SourceBlock(Random& random, std::vector<std::string>& lines) {
  const std::size_t kind = random.Below(100);
  if (kind < 55) {
    const std::size_t count = random.Between(2, 8);
    for (std::size_t i = 0; i < count; ++i) lines.push_back(ProseLine(random));
  } else if (kind < 65) {
    const std::string level = std::to_string(random.Between(1, 4));
    lines.push_back(MixCase(random, "\\h" + level) + Words(random, random.Between(2, 6)) +
                    MixCase(random, "\\h0" + level));
  } else if (kind < 75) {
    const bool ordered = random.Chance(40);
    lines.push_back(ordered ? "\\OLIST1" : "\\ULIST1");
    const std::size_t count = random.Between(3, 7);
    for (std::size_t i = 0; i < count; ++i) lines.push_back(Words(random, random.Between(3, 10)));
    lines.push_back(ordered ? "\\OLIST0" : "\\ULIST0");
  } else if (kind < 80) {
    lines.push_back(MixCase(random, "\\ul1"));
    const std::size_t count = random.Between(2, 5);
    for (std::size_t i = 0; i < count; ++i) lines.push_back("\\li1 " + Words(random, random.Between(3, 9)));
    lines.push_back(MixCase(random, "\\ul0"));
  } else if (kind < 87) {
    lines.push_back(Words(random, random.Between(2, 6)) + " " + MixCase(random, "\\link1") + "chapter" +
                    std::to_string(random.Below(100)) + ".htm" + MixCase(random, "\\lt1") +
                    Words(random, random.Between(1, 4)) + MixCase(random, "\\link0") + " " +
                    Words(random, random.Between(2, 8)));
  } else if (kind < 92) {
    lines.push_back(MixCase(random, "\\img1") + "figure" + std::to_string(random.Below(100)) + ".gif\"" +
                    MixCase(random, "\\alt1") + "\"" + Words(random, random.Between(1, 4)) +
                    MixCase(random, "\\img0"));
  } else if (kind < 96) {
    lines.push_back("//* " + Words(random, random.Between(3, 10)) + " *//");
  } else if (kind < 98) {
    lines.push_back("\\AUTONL1" + Words(random, random.Between(2, 6)));
    lines.push_back(Words(random, random.Between(3, 9)));
    lines.push_back(Words(random, random.Between(3, 9)) + "\\AUTONL0");
  } else {
    // A line longer than 255 characters: the program keeps its first 255.
    std::string line;
    while (line.size() < 300) line += ProseLine(random) + ' ';
    lines.push_back(line);
  }
  if (random.Chance(70)) lines.push_back("");
}

void WorstBlock(Random& random, std::vector<std::string>& lines, const tagloom::testing_support::WorstVariant& variant) {
  lines.push_back(tagloom::testing_support::WorstLine(random, variant));
}

void MarkdownBlock(Random& random, std::vector<std::string>& lines) {
  const std::size_t kind = random.Below(100);
  auto prose = [&random]() { return ProseLine(random, true); };
  if (kind < 55) {
    const std::size_t count = random.Between(2, 8);
    for (std::size_t i = 0; i < count; ++i) lines.push_back(prose());
  } else if (kind < 65) {
    lines.push_back(std::string(random.Between(1, 4), '#') + " " + Words(random, random.Between(2, 6)));
  } else if (kind < 80) {
    const bool ordered = random.Chance(40);
    const std::size_t count = random.Between(3, 7);
    for (std::size_t i = 0; i < count; ++i) {
      lines.push_back((ordered ? std::to_string(i + 1) + ". " : std::string("- ")) +
                      Words(random, random.Between(3, 10)));
    }
  } else if (kind < 87) {
    lines.push_back(Words(random, random.Between(2, 6)) + " [" + Words(random, random.Between(1, 4)) +
                    "](chapter" + std::to_string(random.Below(100)) + ".htm) " + Words(random, random.Between(2, 8)));
  } else if (kind < 92) {
    lines.push_back("![" + Words(random, random.Between(1, 4)) + "](figure" + std::to_string(random.Below(100)) +
                    ".gif)");
  } else if (kind < 96) {
    lines.push_back("<!-- " + Words(random, random.Between(3, 10)) + " -->");
  } else {
    lines.push_back("> " + prose());
  }
  lines.push_back("");
}

std::size_t ParseSize(const char* text) {
  char* end = nullptr;
  std::size_t size = std::strtoull(text, &end, 10);
  if (*end == 'K' || *end == 'k') size <<= 10;
  if (*end == 'M' || *end == 'm') size <<= 20;
  return size;
}

// Writes whole lines with CR LF until size bytes are reached, then cuts the
// last line so that the file has exactly size bytes and ends with a line end.
template <typename Block>
void WriteDocument(std::size_t size, std::uint64_t seed, Block block, std::string_view lineEnd) {
  Random random(seed);
  std::vector<std::string> lines;
  std::string out;
  out.reserve(1 << 20);
  std::size_t written = 0;
  while (written < size) {
    lines.clear();
    block(random, lines);
    for (std::string& line : lines) {
      std::string piece = line + std::string(lineEnd);
      if (written + piece.size() > size) {
        piece.resize(size - written);
        if (piece.size() >= lineEnd.size()) piece.replace(piece.size() - lineEnd.size(), lineEnd.size(), lineEnd);
      }
      out += piece;
      written += piece.size();
      if (written >= size) break;
    }
    if (out.size() >= (1 << 20) || written >= size) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
}

void WriteIni() {
  for (int row = 1; row <= 61; ++row) std::printf("(row %d as built in)\r\n", row);
  for (const char* row : tagloom::testing_support::kUserRows) std::printf("%s\r\n", row);
}

// Escapes text for a basic regular expression or a replacement of GNU sed.
std::string SedEscape(std::string_view text, bool replacement) {
  std::string out;
  for (char c : text) {
    const std::string_view special = replacement ? "\\&/" : "\\.*[]^$/";
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// What a user would write instead of the program: one case-insensitive
// global substitution per active row of the built-in table, in row order.
void WriteSedScript() {
  CodeTable table;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    std::printf("s/%s/%s/gI\n", SedEscape(table.OwnCode(row), false).c_str(),
                SedEscape(table.HtmlCode(row), true).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  const std::size_t size = argc > 2 ? ParseSize(argv[2]) : 0;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (kind == "source") {
    WriteDocument(size, seed, SourceBlock, "\r\n");
  } else if (kind == "worst") {
    const std::string_view name = argc > 4 ? argv[4] : "mixed";
    const tagloom::testing_support::WorstVariant* variant = nullptr;
    for (const auto& candidate : tagloom::testing_support::kWorstVariants) {
      if (candidate.name == name) variant = &candidate;
    }
    if (variant == nullptr) {
      std::fprintf(stderr, "unknown worst-case variant: %s\n", argv[4]);
      return 2;
    }
    WriteDocument(size, seed, [variant](Random& random, std::vector<std::string>& lines) {
      WorstBlock(random, lines, *variant);
    }, "\r\n");
  } else if (kind == "markdown") {
    WriteDocument(size, seed, MarkdownBlock, "\n");
  } else if (kind == "ini") {
    WriteIni();
  } else if (kind == "sed") {
    WriteSedScript();
  } else if (kind == "oneline") {
    std::printf("A single line with \\b1one\\b0 code.\r\n");
  } else {
    std::fprintf(stderr, "usage: tagloom_generate source|markdown SIZE SEED | worst SIZE SEED [mixed|dense|apart|sparse|upper|user] | ini | sed | oneline\n");
    return 2;
  }
  return 0;
}
