/*
 * Writes one seed file per fuzzer input below the corpus directory, in a folder per fuzzer.
 * WriteFuzzCorpus sends each case down one of two paths: a case of lines becomes translator
 * options plus text, a program case becomes its files plus a command line. Both paths, and the
 * examples after them, hand finished bytes to one shared Corpus, which writes at once and keeps
 * the count. A file that cannot be read or written throws, and the seeds written before it stay.
 */
#include "fuzz_seeds.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tagloom::cases {
namespace {

namespace fs = std::filesystem;

// The translator fuzzer's first two bytes: the run options and the auto modes.
constexpr char kReverseBit = 1, kBlankLinesBit = 2, kLineBreaksBit = 4, kAutoHeadersBit = 8, kAutoFullBit = 16;
constexpr char kUnorderedBit = 1, kOrderedBit = 2, kNewLineBit = 4;
// The line reader fuzzer's first two bytes: reads of 7 bytes into a buffer of
// 64, so that line ends fall on the buffer's edges.
constexpr std::string_view kReaderPrefix = "\x06\x3f";

class Corpus {
 public:
  explicit Corpus(std::string directory) : directory_(std::move(directory)) {}

  // A repeated fuzzer and name overwrites the earlier file but is counted again, so count() is the
  // number of writes.
  void Add(const std::string& fuzzer, const std::string& name, const std::string& bytes) {
    const fs::path folder = fs::path(directory_) / fuzzer;
    fs::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary);
    file << bytes;
    // A failed open shows here too, because the stream stays in its failed state.
    if (!file) throw std::runtime_error("cannot write " + (folder / name).string());
    ++count_;
  }
  int count() const { return count_; }

 private:
  std::string directory_;
  int count_ = 0;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets the fail state of bytes, but str() still gives an empty string, so it is no
  // error.
  bytes << file.rdbuf();
  return bytes.str();
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  for (const std::string& w : words) {
    if (w == word) return true;
  }
  return false;
}

// The dispatch fuzzer's input: command line, NUL, a.txt, NUL, TAGLOOM.INI.
std::string DispatchInput(const std::string& commandLine, const std::string& source, const std::string& configuration) {
  // The NUL is added as a char; the literal "\0" would count as an empty string and add nothing.
  return commandLine + '\0' + source + '\0' + configuration;
}

void AddLinesCase(const Case& c, Corpus& corpus) {
  char options = 0;
  // /REV with /LB+ gives 1 | 4 = 5. Other options leave this byte alone and reach only the
  // dispatch command line.
  if (Has(c.options, "/REV")) options |= kReverseBit;
  if (Has(c.options, "/BL+")) options |= kBlankLinesBit;
  if (Has(c.options, "/LB+")) options |= kLineBreaksBit;
  char modes = 0;
  if (c.unorderedList) modes |= kUnorderedBit;
  if (c.orderedList) modes |= kOrderedBit;
  if (c.newLine) modes |= kNewLineBit;
  std::string lines;
  std::string source;
  for (std::size_t i = 0; i < c.pairs.size(); ++i) {
    // Inputs x and y become "x\ny" here, without a final line end, but "x\r\ny\r\n" in source.
    lines += (i == 0 ? "" : "\n") + c.pairs[i].input;
    source += c.pairs[i].input + "\r\n";
  }
  // The braces make a string of exactly these two bytes, zeros included; parentheses would mean a
  // count and a fill character.
  corpus.Add("translator", c.id, std::string{options, modes} + lines);

  std::string commandLine = "a.txt b.htm";
  for (const std::string& option : c.options) commandLine += " " + option;
  if (c.lines == Case::Lines::kStrip) commandLine += " /CLEANUP";
  const NamedBytes* configuration = c.File("TAGLOOM.INI");
  corpus.Add("dispatch", c.id, DispatchInput(commandLine, source, configuration ? Plain(configuration->bytes) : ""));
  if (configuration) corpus.Add("configuration", c.id, Plain(configuration->bytes));
}

// Reads *c.command unchecked, so a case without lines must have a command.
void AddProgramCase(const Case& c, Corpus& corpus) {
  int number = 0;
  for (const NamedBytes& file : c.files) {
    // Bytes with placeholders are known only in a run. The number does not advance here, so
    // suffixes stay consecutive.
    if (HasPlaceholders(file.bytes)) continue;
    corpus.Add("line_reader", c.id + "_" + std::to_string(++number), std::string(kReaderPrefix) + Plain(file.bytes));
    if (fs::path(file.name).filename() == "TAGLOOM.INI") corpus.Add("configuration", c.id, Plain(file.bytes));
  }
  // The fuzzer's scratch folder holds a.txt and TAGLOOM.INI: the case's
  // source becomes a.txt.
  std::vector<std::string> words;
  for (const Bytes& word : *c.command) {
    // Ends the case without a dispatch seed; the seeds of its files are already written.
    if (HasPlaceholders(word)) return;
    words.push_back(Plain(word));
  }
  std::string source;
  // If the first word names a file of the case, "page.txt out.htm" becomes "a.txt out.htm" with
  // that file's bytes as source. Otherwise the words stay and the source is empty.
  if (const NamedBytes* file = words.empty() ? nullptr : c.File(words[0]); file && !HasPlaceholders(file->bytes)) {
    source = Plain(file->bytes);
    words[0] = "a.txt";
  }
  std::string commandLine;
  for (const std::string& word : words) commandLine += (commandLine.empty() ? "" : " ") + word;
  const NamedBytes* configuration = c.File("TAGLOOM.INI");
  corpus.Add("dispatch", c.id, DispatchInput(commandLine, source, configuration ? Plain(configuration->bytes) : ""));
}

void AddExamples(const std::string& examples, Corpus& corpus) {
  const std::string tour = ReadWhole(fs::path(examples) / "tour.txt");
  const std::string configuration = ReadWhole(fs::path(examples) / "TAGLOOM.INI");
  // 2 | 8 | 16 = 26; the second byte, 0, starts no auto mode.
  const char autoFull = kBlankLinesBit | kAutoHeadersBit | kAutoFullBit;
  corpus.Add("translator", "example_tour", std::string{autoFull, 0} + tour);
  corpus.Add("line_reader", "example_tour", std::string(kReaderPrefix) + tour);
  corpus.Add("dispatch", "example_tour", DispatchInput("a.txt t.htm /AUTOFULL /LB+", tour, ""));
  corpus.Add("configuration", "example_configuration", configuration);
  corpus.Add("dispatch", "example_configuration", DispatchInput("/CODE", "", configuration));
}

}  // namespace

int WriteFuzzCorpus(const CaseSet& set, const std::string& examples, const std::string& directory) {
  Corpus corpus(directory);
  for (const Case& c : set.cases) {
    if (c.lines != Case::Lines::kNone) {
      AddLinesCase(c, corpus);
    } else {
      AddProgramCase(c, corpus);
    }
  }
  AddExamples(examples, corpus);
  return corpus.count();
}

}  // namespace tagloom::cases
