// The one driver of the cases files in tests/cases. Each case runs against
// every program it names that this run is asked for:
//   translator   the line translator and the stripper, in this process
//   tagloom      the built console program, in a scratch directory
//   tagloom.exe  the Windows console program under wine
//   tloom        the filter program
// A case of lines runs against a program as a conversion or cleanup run of
// a source made of its lines. With --fuzz-corpus DIR the driver writes the
// cases as fuzz seeds instead of running them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "case_file.h"
#include "converter/configuration.h"
#include "converter/runs.h"
#include "converter/translator.h"
#include "fuzz_seeds.h"
#include "memory_files.h"
#include "process.h"
#include "target.h"

#ifndef TLOOM_BINARY
#define TLOOM_BINARY ""
#endif

namespace tagloom::cases {
namespace {

using e2e::ProcessResult;
using e2e::ScratchDirectory;
using e2e::Target;

// Placeholders, as the program under test names things:
//   {dir}  the scratch directory with a final separator ("/tmp/x/" or "Z:\tmp\x\"),
//   {DIR}  the same upper-cased (as source comments show it),
//   {sep}  the separator, {drive} the drive of the scratch directory ("" or "Z:"),
//   {build word}  the banner's word for the build ("(Linux", "(Windows"),
//   {found along PATH:NAME}  a name found along PATH: as it is on Linux,
//          upper-cased on Windows, whose full-name expansion does that.
std::string Expand(const Bytes& bytes, const Target& target, const ScratchDirectory& dir) {
  const std::string native = target.NameOf(dir.path()) + target.separator;
  std::string text;
  for (const Piece& piece : bytes) {
    if (!piece.placeholder) {
      text += piece.text;
    } else if (piece.text == "dir") {
      text += native;
    } else if (piece.text == "DIR") {
      text += e2e::UpperCased(native);
    } else if (piece.text == "sep") {
      text += target.separator;
    } else if (piece.text == "drive") {
      text += target.underWine ? "Z:" : "";
    } else if (piece.text == "build word") {
      text += target.buildWord;
    } else {
      text += target.underWine ? e2e::UpperCased(piece.argument) : piece.argument;
    }
  }
  return text;
}

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Files, FIFOs, sockets and links in the scratch directory; gives the files' bytes.
std::map<std::string, std::string> Prepare(const Case& c, const Target& target, const ScratchDirectory& dir) {
  std::map<std::string, std::string> before;
  for (const NamedBytes& file : c.files) {
    before[file.name] = Expand(file.bytes, target, dir);
    dir.Write(file.name, before[file.name]);
  }
  for (const std::string& name : c.fifos) EXPECT_EQ(mkfifo((dir / name).c_str(), 0600), 0) << name;
  for (const std::string& name : c.sockets) MakeSocket(dir / name);
  for (const auto& [name, existing] : c.hardLinks) EXPECT_EQ(link((dir / existing).c_str(), (dir / name).c_str()), 0) << name;
  for (const auto& [name, pointee] : c.symbolicLinks) EXPECT_EQ(symlink(pointee.c_str(), (dir / name).c_str()), 0) << name;
  return before;
}

void RunProgramCase(const Case& c, const Target& target) {
  if (target.underWine && !c.notOnWindows.empty()) GTEST_SKIP() << c.notOnWindows;
  ScratchDirectory dir;
  const auto expand = [&](const Bytes& bytes) { return Expand(bytes, target, dir); };
  const std::map<std::string, std::string> before = Prepare(c, target, dir);
  if (testing::Test::HasFailure()) return;
  std::vector<std::string> arguments;
  for (const Bytes& word : *c.command) arguments.push_back(expand(word));
  std::vector<std::string> path;
  for (const Bytes& directory : c.path) path.push_back(expand(directory));

  const ProcessResult result =
      target.Run(arguments, dir.path(), path, nullptr, c.input ? std::optional(expand(*c.input)) : std::nullopt);
  EXPECT_EQ(result.output, c.output ? expand(*c.output) : "") << "standard output";
  EXPECT_EQ(result.errors, c.errors ? expand(*c.errors) : "") << "standard error";
  EXPECT_EQ(result.exitCode, *c.exitCode) << "exit code";
  for (const NamedBytes& file : c.after) {
    EXPECT_TRUE(dir.Exists(file.name)) << file.name << " afterwards";
    EXPECT_EQ(dir.Read(file.name), expand(file.bytes)) << file.name << " afterwards";
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(dir.Exists(name)) << name << " must not exist afterwards";
  for (const std::string& name : c.unchanged) EXPECT_EQ(dir.Read(name), before.at(name)) << name << " must not change";
}

void RunLinesInProcess(const Case& c) {
  CodeTable table;
  if (const NamedBytes* configuration = c.File("TAGLOOM.INI")) {
    LineReader file(std::make_unique<testing_support::StringSource>(Plain(configuration->bytes)));
    LoadConfiguration(table, file);
  }
  RunOptions options;
  for (const std::string& option : c.options) {
    if (option == "/REV") options.reverse = true;
    if (option == "/BL+") options.blankLineParagraphs = true;
    if (option == "/LB+") options.lineBreakEachLine = true;
  }
  // The matcher's way and the plain way (one replace-all per row) must both give every line.
  LineTranslator fast(table, options);
  LineTranslator plain(table, options);
  plain.UsePlainTablePass(true);
  for (LineTranslator* translator : {&fast, &plain}) {
    translator->modes() = AutoModes{c.unorderedList, c.orderedList, c.newLine};
  }
  const LineStripper stripper(table);
  for (std::size_t i = 0; i < c.pairs.size(); ++i) {
    const LinePair& pair = c.pairs[i];
    TextLine line(pair.input);
    TextLine plainLine(pair.input);
    if (c.lines == Case::Lines::kTranslate) {
      fast.Translate(line);
      plain.Translate(plainLine);
    } else {
      stripper.Strip(line);
      StripLine(table, plainLine);
    }
    EXPECT_EQ(line.view(), pair.output) << "line " << i + 1 << " of the block: " << pair.input;
    EXPECT_EQ(plainLine.view(), pair.output) << "line " << i + 1 << " of the block, the plain way: " << pair.input;
  }
}

Piece Placeholder(const char* name) { return Piece{true, name, ""}; }
Piece Literal(std::string text) { return Piece{false, std::move(text), ""}; }

Piece Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return Literal(text);
}

// A case of lines as a run of the program: a source of its lines converted
// (or cleaned up) into a target that holds what they become.
Case AsProgramCase(const Case& lines, const CaseSet& set) {
  Case c;
  std::vector<std::string> inputs, outputs;
  for (const LinePair& pair : lines.pairs) {
    inputs.push_back(pair.input);
    outputs.push_back(pair.output);
  }
  const bool strip = lines.lines == Case::Lines::kStrip;
  const bool reverse = !strip && std::find(lines.options.begin(), lines.options.end(), "/REV") != lines.options.end();
  c.files = {NamedBytes{"lines.txt", {Crlf(inputs)}}};
  if (const NamedBytes* configuration = lines.File("TAGLOOM.INI")) c.files.push_back(*configuration);
  c.unchanged = {"lines.txt"};
  c.command = std::vector<Bytes>{{Literal("lines.txt")}, {Literal("lines.htm")}};
  for (const std::string& option : lines.options) c.command->push_back({Literal(option)});
  if (strip) c.command->push_back({Literal("/CLEANUP")});
  c.exitCode = 0;

  Bytes output = set.defined.at("banner");
  if (strip) {
    output.insert(output.end(), {Literal("Decoding from "), Placeholder("dir"), Literal("lines.txt to lines.htm\r\n")});
  } else {
    output.push_back(Literal(reverse ? "Converting HTML source \"lines.txt\" to TagLoom source \"lines.htm\"\r\n"
                                     : "Converting TagLoom source \"lines.txt\" to HTML source \"lines.htm\"\r\n"));
  }
  output.push_back(Literal(std::string(lines.pairs.size(), '.') + "\r\n" + std::to_string(lines.pairs.size()) +
                           " lines processed.\r\n"));
  c.output = output;

  // A conversion's target: source comment, credit comment, two empty lines,
  // the lines, three empty lines; a cleanup's: the lines alone.
  Bytes target = {Crlf(outputs)};
  if (!strip) {
    target = {Literal(reverse ? "<! TAGLOOM source for HTML file: " : "<! HTML source for "), Placeholder("DIR"),
              Literal("LINES.TXT >\r\n")};
    const Bytes& credit = set.defined.at("credit");
    target.insert(target.end(), credit.begin(), credit.end());
    outputs.insert(outputs.begin(), {"", ""});
    outputs.insert(outputs.end(), {"", "", ""});
    target.push_back(Crlf(outputs));
  }
  c.after = {NamedBytes{"lines.htm", target}};
  return c;
}

class CaseTest : public testing::Test {
 public:
  CaseTest(const Case& c, std::function<void()> body) : case_(c), body_(std::move(body)) {}
  void TestBody() override {
    SCOPED_TRACE(case_.file + ":" + std::to_string(case_.line) + ": " + case_.name +
                 (case_.regression.empty() ? "" : "\n  guards against: " + case_.regression));
    if (!case_.regression.empty()) RecordProperty("regression", case_.regression);
    body_();
  }

 private:
  const Case& case_;
  std::function<void()> body_;
};

// The program named, as this build has it; nullopt when it has not got it.
std::optional<Target> TargetFor(const std::string& program) {
  if (program == "tagloom") return Target::Native(TAGLOOM_BINARY, TAGLOOM_BUILD_WORD);
  if (program == "tloom" && std::string(TLOOM_BINARY).size() > 0) return Target::Native(TLOOM_BINARY, TAGLOOM_BUILD_WORD);
  if (program == "tagloom.exe" && std::string(TAGLOOM_WINDOWS_BINARY).size() > 0) {
    return Target::UnderWine(TAGLOOM_WINDOWS_BINARY, TAGLOOM_WINE, TAGLOOM_WINE_PREFIX);
  }
  return std::nullopt;
}

std::string SuiteName(std::string program) {
  for (char& c : program) {
    if (c == '.') c = '_';
  }
  return program;
}

void Register(const CaseSet& set, const std::string& program, const std::string& casesDirectory) {
  const std::optional<Target> target = program == "translator" ? std::optional<Target>() : TargetFor(program);
  if (program != "translator" && !target) throw std::runtime_error("this build has no " + program);
  for (const Case& c : set.cases) {
    if (!c.RunsAgainst(program)) continue;
    std::function<void()> body;
    if (program == "translator") {
      body = [&c] { RunLinesInProcess(c); };
    } else if (c.lines != Case::Lines::kNone) {
      body = [&c, &set, target] { RunProgramCase(AsProgramCase(c, set), *target); };
    } else {
      body = [&c, target] { RunProgramCase(c, *target); };
    }
    const std::string file = casesDirectory + "/" + c.file;
    testing::RegisterTest(SuiteName(program).c_str(), c.id.c_str(), nullptr, nullptr, file.c_str(), c.line,
                          [&c, body]() -> CaseTest* { return new CaseTest(c, body); });
  }
}

int Usage(const std::string& message) {
  std::cerr << message << "\nusage: tagloom_cases [--cases DIR] [--program NAME]... [gtest options]\n"
            << "       tagloom_cases [--cases DIR] [--examples DIR] --fuzz-corpus DIR\n"
            << "NAME: translator, tagloom, tagloom.exe or tloom (default: every one this build has)\n";
  return 2;
}

}  // namespace
}  // namespace tagloom::cases

int main(int argc, char** argv) {
  using namespace tagloom::cases;
  testing::InitGoogleTest(&argc, argv);
  std::string casesDirectory = TAGLOOM_CASES;
  std::string examples = TAGLOOM_EXAMPLES;
  std::string corpus;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 == argc) return Usage("no value after " + word);
    const std::string value = argv[++i];
    if (word == "--cases") {
      casesDirectory = value;
    } else if (word == "--examples") {
      examples = value;
    } else if (word == "--fuzz-corpus") {
      corpus = value;
    } else if (word == "--program") {
      programs.push_back(value);
    } else {
      return Usage("unknown option " + word);
    }
  }
  // The cases stay loaded while the tests run: the registered tests refer to them.
  static CaseSet set;
  try {
    set = LoadCases(casesDirectory);
    if (!corpus.empty()) {
      std::cout << WriteFuzzCorpus(set, examples, corpus) << " seeds written to " << corpus << "\n";
      return 0;
    }
    if (programs.empty()) {
      for (const std::string& program : kPrograms) {
        if (program == "translator" || TargetFor(program)) programs.push_back(program);
      }
    }
    for (const std::string& program : programs) Register(set, program, casesDirectory);
  } catch (const std::exception& error) {
    std::cerr << "tagloom_cases: " << error.what() << "\n";
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  // A filter that names no registered case must not pass as if it had run.
  if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::cerr << "tagloom_cases: no case matches the filter\n";
    return 1;
  }
  return result;
}
