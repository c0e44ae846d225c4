// The whole program path over in-memory files: dispatch, run setup, both
// runs, and every failure that can happen at any point of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/posix_paths.h"
#include "frontend/program.h"
#include "memory_files.h"

namespace tagloom {
namespace {

using testing_support::MemoryFile;
using testing_support::MemoryFileServices;

class FilesAsFileSystem : public PosixFileSystem {
 public:
  explicit FilesAsFileSystem(MemoryFileServices& files) : files_(files) {}
  std::string CurrentDirectory() override { return "/w"; }
  bool IsExistingFile(const std::string& name) override {
    const auto it = files_.files.find(name.front() == '/' ? name : "/w/" + name);
    return it != files_.files.end() && !it->second.directory;
  }
  std::optional<std::string> ResolvedPath(const std::string& name) override { return name; }
  std::optional<std::string> PathVariable() override { return path; }
  std::optional<std::string> path;

 private:
  MemoryFileServices& files_;
};

class RecordingHost : public Host, public Console {
 public:
  std::string output;
  std::vector<std::string> errors;
  int prompts = 0;
  Console& Output() override { return *this; }
  void ReportError(std::string_view message) override { errors.emplace_back(message); }
  void EndOfRunPrompt() override { ++prompts; }
  void Write(std::string_view text) override { output += text; }
};

// Relative names resolve against /w, as the fake file system says.
class MemoryPathFiles : public MemoryFileServices {
 public:
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override {
    return MemoryFileServices::OpenForReading(Absolute(name));
  }
  std::unique_ptr<ByteSink> Create(const std::string& name) override {
    return MemoryFileServices::Create(Absolute(name));
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    return MemoryFileServices::SameFile(Absolute(a), Absolute(b));
  }
  static std::string Absolute(const std::string& name) { return name.front() == '/' ? name : "/w/" + name; }
};

struct Fixture {
  MemoryPathFiles files;
  FilesAsFileSystem system{files};
  PosixPathRules paths{system};
  RecordingHost host;

  int Run(const std::vector<std::string>& arguments) {
    Program program(host, files, paths, "(Linux");
    return program.Run(arguments);
  }
  std::string& Bytes(const std::string& name) { return files.files[name].bytes; }
};

const std::string kBanner =
    "\r\nTAGLOOM (Linux version 1.0): Converts text file to HTML format.\r\n"
    "Plain text with backslash codes to HTML, and back again.\r\n\r\n";

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

TEST(Program, AutoRunWritesTheFrameTheBodyAndTheCountLine) {
  Fixture f;
  f.Bytes("/w/TEST1.TXT") = "\\h1Welcome\\h01\r\nText in \\b1bold\\b0.\r\n";
  EXPECT_EQ(f.Run({"TEST1.TXT", "TEST1.HTM", "/AUTO"}), 0);
  EXPECT_EQ(f.host.output, kBanner + "Converting TagLoom source \"TEST1.TXT\" to HTML source \"TEST1.HTM\"\r\n"
                                     "..\r\n2 lines processed.\r\n");
  EXPECT_EQ(f.Bytes("/w/TEST1.HTM"),
            Crlf({"<! HTML source for /W/TEST1.TXT >",
                  "<! Created by TAGLOOM v1.0 - plain text with backslash codes to HTML and back >", "", "<HTML>", "",
                  "<HEAD>", "<TITLE>", "  Replace this text with your document's DESCRIPTIVE TITLE", "</TITLE>",
                  "</HEAD>", "", "", "<BODY>", "", "<H1>Welcome</H1>", "Text in <B>bold</B>.", "", "", "</BODY>", "",
                  "</HTML>"}));
  EXPECT_EQ(f.host.prompts, 1);
}

TEST(Program, ReverseRunKeepsTheLayoutAndDropsAutoHeadersUnlessAutoFull) {
  Fixture f;
  f.Bytes("/w/a.htm") = "<b>x</b>\r\n\r\n";
  EXPECT_EQ(f.Run({"a.htm", "a.txt", "/rev", "/auto"}), 0);
  EXPECT_EQ(f.host.output, kBanner + "Converting HTML source \"a.htm\" to TagLoom source \"a.txt\"\r\n"
                                     "..\r\n2 lines processed.\r\n");
  EXPECT_EQ(f.Bytes("/w/a.txt"),
            Crlf({"<! TAGLOOM source for HTML file: /W/A.HTM >",
                  "<! Created by TAGLOOM v1.0 - plain text with backslash codes to HTML and back >", "", "",
                  "\\b1x\\b0", "", "", "", ""}));

  Fixture g;
  g.Bytes("/w/a.htm") = "<b>x</b>\r\n\r\n";
  EXPECT_EQ(g.Run({"a.htm", "a.txt", "/AUTOFULL", "/REV"}), 0);
  const std::string target = g.Bytes("/w/a.txt");
  EXPECT_NE(target.find("\r\n<HTML>\r\n"), std::string::npos);
  EXPECT_NE(target.find("\r\n\\b1x\\b0\r\n\r\n\r\n"), std::string::npos);  // no <P> in reverse
}

TEST(Program, EmptySourceGives7Or19Lines) {
  for (const auto& [option, lines] : std::vector<std::pair<std::string, std::size_t>>{{"", 7}, {"/AUTO", 19}}) {
    Fixture f;
    f.Bytes("/w/e.txt") = "";
    EXPECT_EQ(f.Run({"e.txt", "e.htm", option}), 0);
    const std::string& target = f.Bytes("/w/e.htm");
    std::size_t count = 0;
    for (std::size_t at = target.find("\r\n"); at != std::string::npos; at = target.find("\r\n", at + 2)) ++count;
    EXPECT_EQ(count, lines) << option;
    EXPECT_EQ(f.host.output.substr(kBanner.size()),
              "Converting TagLoom source \"e.txt\" to HTML source \"e.htm\"\r\n\r\n0 lines processed.\r\n");
  }
}

TEST(Program, CleanupRunIgnoresOtherOptionsAndHasNoPrompt) {
  Fixture f;
  f.Bytes("/w/a.htm") = "<B>Bold</B> and \\i1x\\i0\r\n<HTML>\r\n";
  EXPECT_EQ(f.Run({"a.htm", "out.txt", "/REV", "/AUTOFULL", "/lb+", "/cleanup"}), 0);
  EXPECT_EQ(f.Bytes("/w/out.txt"), "Bold and x\r\n\r\n");
  EXPECT_EQ(f.host.output, kBanner + "Decoding from /w/a.htm to out.txt\r\n..\r\n2 lines processed.\r\n");
  EXPECT_EQ(f.host.prompts, 0);
}

TEST(Program, DispatchPaths) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string startsWith;
    int prompts;
  };
  const std::vector<Case> cases = {
      {{"/list"}, 0, "List of my own codes:\r\n", 1},
      {{"/LIST", "extra"}, 0, "List of my own codes:\r\n", 1},
      {{"/Temp"}, 0, kBanner + "\r\n\r\n<HTML>\r\n", 1},
      {{"/code"}, 0, kBanner + "       MY CODES", 1},
      {{"/?"}, 0, kBanner + "       MY CODES", 1},
      {{}, 1, kBanner + "  Syntax = TAGLOOM", 1},
      {{"TEST1.TXT"}, 1, kBanner + "  Syntax = TAGLOOM", 1},
      {{"  ", "\t"}, 1, kBanner + "  Syntax = TAGLOOM", 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.Run(c.arguments), c.exitCode) << testing::PrintToString(c.arguments);
    EXPECT_EQ(f.host.output.substr(0, c.startsWith.size()), c.startsWith) << testing::PrintToString(c.arguments);
    EXPECT_EQ(f.host.prompts, c.prompts);
    EXPECT_TRUE(f.host.errors.empty());
  }
}

TEST(Program, ArgumentsAreReSplitIntoWords) {
  Fixture f;
  EXPECT_EQ(f.Run({"/TEMP", "My   Home", "Page"}), 0);
  EXPECT_NE(f.host.output.find("\r\nMy Home Page \r\n"), std::string::npos);
}

TEST(Program, ConfigurationChangesEverythingButTheOwnCodeListing) {
  Fixture f;
  f.Bytes("/w/TAGLOOM.INI") = "\\i1=<EM>\r\n";
  f.Bytes("/w/a.txt") = "\\i1x\r\n";
  EXPECT_EQ(f.Run({"/LIST"}), 0);
  EXPECT_NE(f.host.output.find("\\i1          = <I>\r\n"), std::string::npos);

  Fixture g;
  g.Bytes("/w/TAGLOOM.INI") = "\\i1=<EM>\r\n";
  EXPECT_EQ(g.Run({"/CODE"}), 0);
  EXPECT_NE(g.host.output.find("  1.   \\i1        = <EM>           italics on\r\n"), std::string::npos);

  Fixture h;
  h.system.path = "/etc/tagloom";
  h.Bytes("/etc/tagloom/TAGLOOM.INI") = "\\i1=<EM>\r\n";
  h.Bytes("/w/a.txt") = "\\i1x\r\n";
  EXPECT_EQ(h.Run({"a.txt", "a.htm"}), 0);
  EXPECT_NE(h.Bytes("/w/a.htm").find("\r\n<EM>x\r\n"), std::string::npos);
}

TEST(Program, SourceFoundAlongPathIsShownByItsFullName) {
  Fixture f;
  f.system.path = "/nowhere:/docs";
  f.Bytes("/docs/a.txt") = "x\r\n";
  EXPECT_EQ(f.Run({"a.txt", "out.htm", "/CLEANUP"}), 0);
  EXPECT_NE(f.host.output.find("Decoding from /docs/a.txt to out.htm\r\n"), std::string::npos);
}

TEST(Program, SetupFailuresReportTheirMessageAndLeaveTheSourceAlone) {
  struct Case {
    const char* note;
    std::vector<std::string> arguments;
    std::string message;
    bool targetCreated;
  };
  const std::vector<Case> cases = {
      {"missing source, as typed", {"nope.txt", "b.htm"}, "I cannot find nope.txt", false},
      {"an option as source", {"/AUTO", "b.htm"}, "I cannot find /AUTO", false},
      {"names equal apart from case", {"a.txt", "A.TXT"}, "Same source and target file.", false},
      {"one file under two names", {"a.txt", "link.txt"}, "Same source and target file.", false},
      {"unreadable source", {"locked.txt", "b.htm"}, "I cannot open /w/locked.txt", false},
      {"directory as target", {"a.txt", "dir"}, "I cannot create dir", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Bytes("/w/a.txt") = "keep\r\n";
    f.files.files["/w/a.txt"].identity = "a";
    f.files.files["/w/A.TXT"].bytes = "other";
    f.files.files["/w/link.txt"] = MemoryFile{"keep\r\n", false, false, {}, {}, false, "a"};
    f.files.files["/w/locked.txt"].unreadable = true;
    f.files.files["/w/dir"].directory = true;
    EXPECT_EQ(f.Run(c.arguments), 1) << c.note;
    EXPECT_EQ(f.host.errors, std::vector<std::string>{c.message}) << c.note;
    EXPECT_EQ(f.host.output, kBanner) << c.note;
    EXPECT_EQ(f.Bytes("/w/a.txt"), "keep\r\n") << c.note;
    EXPECT_EQ(f.Bytes("/w/link.txt"), "keep\r\n") << c.note;
    EXPECT_EQ(f.files.files.count("/w/b.htm"), 0u) << c.note;
    EXPECT_EQ(f.host.prompts, 0) << c.note;
  }
}

TEST(Program, MessagesAreCutAt255Characters) {
  Fixture f;
  const std::string name(300, 'n');
  EXPECT_EQ(f.Run({name, "b"}), 1);
  ASSERT_EQ(f.host.errors.size(), 1u);
  EXPECT_EQ(f.host.errors[0], "I cannot find " + std::string(241, 'n'));
}

// A write failure at any byte of the target, in either run, is reported and
// never followed by a count line; the source is never touched.
TEST(Program, AWriteFailureAnywhereIsReported) {
  const std::string source = "\\h1T\\h01\r\nline two\r\n\r\nline four\r\n";
  for (const char* option : {"/AUTOFULL", "/CLEANUP"}) {
    Fixture reference;
    reference.Bytes("/w/s.txt") = source;
    ASSERT_EQ(reference.Run({"s.txt", "t.htm", option}), 0);
    const std::size_t full = reference.Bytes("/w/t.htm").size();
    for (std::size_t limit = 0; limit < full; ++limit) {
      Fixture f;
      f.Bytes("/w/s.txt") = source;
      MemoryFile& target = f.files.files["/w/t.htm"];
      target.writeFailsAt = limit;
      EXPECT_EQ(f.Run({"s.txt", "t.htm", option}), 1) << option << " " << limit;
      EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error writing to /w/t.htm"}) << option << " " << limit;
      EXPECT_EQ(f.host.output.find("lines processed"), std::string::npos);
      EXPECT_EQ(f.Bytes("/w/s.txt"), source);
      EXPECT_EQ(f.host.prompts, 0);
    }
  }
}

// A read failure at any byte of the source ends the run with the write
// message: the line being read is neither counted on screen nor written.
TEST(Program, AReadFailureAnywhereIsReported) {
  const std::string source = "\\h1T\\h01\r\nline two\r\n\r\nline four";
  for (const char* option : {"/AUTO", "/CLEANUP"}) {
    for (std::size_t limit = 0; limit < source.size(); ++limit) {
      Fixture f;
      f.Bytes("/w/s.txt") = source;
      f.files.files["/w/s.txt"].readFailsAt = limit;
      EXPECT_EQ(f.Run({"s.txt", "t.htm", option}), 1) << option << " " << limit;
      EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error writing to t.htm"}) << option << " " << limit;
      EXPECT_EQ(f.host.output.find("lines processed"), std::string::npos);
      EXPECT_EQ(f.Bytes("/w/s.txt"), source);
    }
  }
}

// Failures the program passes over: the configuration file cannot be read
// (the built-in table serves), the source cannot be closed after the run.
TEST(Program, SilentFailuresLeaveTheRunAlone) {
  Fixture unreadableConfiguration;
  unreadableConfiguration.Bytes("/w/TAGLOOM.INI") = "\\i1=<EM>\r\n";
  unreadableConfiguration.files.files["/w/TAGLOOM.INI"].unreadable = true;
  unreadableConfiguration.Bytes("/w/s.txt") = "\\i1x\r\n";
  EXPECT_EQ(unreadableConfiguration.Run({"s.txt", "t.htm"}), 0);
  EXPECT_NE(unreadableConfiguration.Bytes("/w/t.htm").find("\r\n<I>x\r\n"), std::string::npos);

  Fixture sourceCloseFails;
  sourceCloseFails.Bytes("/w/s.txt") = "x\r\n";
  sourceCloseFails.files.files["/w/s.txt"].closeFails = true;
  EXPECT_EQ(sourceCloseFails.Run({"s.txt", "t.htm", "/CLEANUP"}), 0);
  EXPECT_TRUE(sourceCloseFails.host.errors.empty());
  EXPECT_NE(sourceCloseFails.host.output.find("1 lines processed.\r\n"), std::string::npos);

  Fixture createFails;
  createFails.Bytes("/w/s.txt") = "x\r\n";
  createFails.files.createFails = true;
  EXPECT_EQ(createFails.Run({"s.txt", "t.htm"}), 1);
  EXPECT_EQ(createFails.host.errors, std::vector<std::string>{"I cannot create t.htm"});
}

TEST(Program, AFailedCloseOfTheTargetIsReported) {
  Fixture f;
  f.Bytes("/w/s.txt") = "x\r\n";
  f.files.files["/w/t.htm"].closeFails = true;
  EXPECT_EQ(f.Run({"s.txt", "t.htm"}), 1);
  EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error writing to /w/t.htm"});
}

TEST(Program, AReadFailureIsReportedWithTheWriteMessageAndNoProgressMark) {
  Fixture f;
  f.Bytes("/w/s.txt") = "one\r\ntwo\r\n";
  f.files.files["/w/s.txt"].readFailsAt = 6;
  EXPECT_EQ(f.Run({"s.txt", "t.htm"}), 1);
  EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error writing to t.htm"});
  EXPECT_EQ(f.host.output.substr(kBanner.size()),
            "Converting TagLoom source \"s.txt\" to HTML source \"t.htm\"\r\n.");
}

TEST(Program, OptionsAreResolvedInOrder) {
  // /BL+ twice with an unknown option: paragraphs on, the unknown ignored.
  Fixture f;
  f.Bytes("/w/s.txt") = "a\r\n\r\n";
  EXPECT_EQ(f.Run({"s.txt", "t.htm", "/bl+", "/XYZ", "/BL+"}), 0);
  EXPECT_NE(f.Bytes("/w/t.htm").find("\r\na\r\n<P>\r\n"), std::string::npos);
  EXPECT_EQ(f.Bytes("/w/t.htm").find("<HTML>"), std::string::npos);

  // Options are compared on their first 20 characters only.
  Fixture g;
  g.Bytes("/w/s.txt") = "a\r\n";
  EXPECT_EQ(g.Run({"s.txt", "t.htm", "/AUTOFULLxxxxxxxxxxxxxxxxxx"}), 0);
  EXPECT_EQ(g.Bytes("/w/t.htm").find("<HTML>"), std::string::npos);
}

}  // namespace
}  // namespace tagloom
