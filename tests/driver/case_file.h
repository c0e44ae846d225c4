// The cases files of tests/cases: what a case says and how a file of them
// is read. tests/cases/README.md describes the format.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tagloom::cases {

// A fault in a cases file, with its name and line.
class CaseFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes with holes for what only a run knows: the scratch directory, the
// separator, the build word and so on ({dir}, {sep}, ...).
struct Piece {
  bool placeholder = false;
  std::string text;      // the bytes, or the placeholder's name
  std::string argument;  // {found along PATH:NAME} keeps NAME here
};
using Bytes = std::vector<Piece>;

bool HasPlaceholders(const Bytes& bytes);
// The bytes of text without placeholders.
std::string Plain(const Bytes& bytes);

// The programs a case can run against.
inline const std::vector<std::string> kPrograms = {"translator", "tagloom", "tagloom.exe", "tloom"};

struct NamedBytes {
  std::string name;
  Bytes bytes;
};

struct LinePair {
  std::string input;
  std::string output;
};

struct Case {
  std::string file;  // the cases file, e.g. "runs.md"
  int line = 0;      // the line of its heading
  std::string name;  // the heading's text
  std::string id;    // file stem and name, made of a-z, 0-9 and _
  std::vector<std::string> programs;
  std::string regression;    // the fault this case guards against
  std::string notOnWindows;  // why it cannot run there

  // A lines case: lines in, lines out, through the translator or the stripper.
  enum class Lines { kNone, kTranslate, kStrip } lines = Lines::kNone;
  std::vector<LinePair> pairs;
  std::vector<std::string> options;  // /REV /BL+ /LB+
  bool unorderedList = false, orderedList = false, newLine = false;  // starting auto modes

  // A program case: files, a command line, what comes out.
  std::optional<std::vector<Bytes>> command;
  std::optional<int> exitCode;
  std::vector<NamedBytes> files;  // before the run, in order
  std::vector<NamedBytes> after;  // expected afterwards
  std::optional<Bytes> input, output, errors;
  std::vector<Bytes> path;
  std::vector<std::string> absent, unchanged, fifos, sockets;
  std::map<std::string, std::string> hardLinks, symbolicLinks;  // link name -> what it points to

  const NamedBytes* File(const std::string& name) const;
  bool RunsAgainst(const std::string& program) const;
};

struct CaseSet {
  std::vector<Case> cases;
  std::map<std::string, Bytes> defined;  // the blocks defined with "define NAME", as {NAME} gives them
};

// Every case of every *.md file in directory but README.md, files in name
// order, cases in file order. A block defined in one file serves all files.
// Throws CaseFileError.
CaseSet LoadCases(const std::string& directory);

}  // namespace tagloom::cases
