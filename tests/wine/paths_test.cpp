// The Windows file-name rules of tagloom.exe against real drives under wine:
// drive letters mapped to scratch directories through the prefix's
// dosdevices links, a per-drive current directory set by cmd, UNC names
// served from dosdevices/unc/SERVER/SHARE, and PATH through WINEPATH.
// A /CLEANUP run shows both names whole: "Decoding from SOURCE to TARGET".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "target.h"

namespace tagloom::e2e {
namespace {

const Target& kTarget = TheTarget();

// A drive letter or a UNC share of the wine prefix pointing at a directory,
// for as long as the object lives. link is relative to dosdevices: "d:" or
// "unc/server/share".
class WineLink {
 public:
  WineLink(const std::string& link, const std::string& directory) : path_(WineDosDevices() + "/" + link) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::filesystem::remove(path_);
    std::filesystem::create_directory_symlink(directory, path_);
  }
  ~WineLink() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::string path_;
};

// The lines after the banner's four.
std::string AfterBanner(const std::string& output) {
  std::size_t at = 0;
  for (int line = 0; line < 4 && at != std::string::npos; ++line) at = output.find("\r\n", at) + 2;
  return output.substr(at);
}

std::string CleanupLines(const std::string& source, const std::string& target, int lines) {
  return "Decoding from " + source + " to " + target + "\r\n" + std::string(static_cast<std::size_t>(lines), '.') +
         "\r\n" + std::to_string(lines) + " lines processed.\r\n";
}

// Runs a command line under wine's cmd, so that cd /d can set the current
// directory of more than one drive before the program starts.
ProcessResult RunUnderCmd(const std::string& commandLine, const std::string& directory) {
  ProcessOptions options;
  options.directory = directory;
  options.path = "/usr/bin:/bin";
  options.environment = WineEnvironment();
  return RunProcess(TAGLOOM_WINE, {"cmd", "/c", commandLine}, options);
}

TEST(WinePaths, DriveRelativeNameUsesThatDrivesCurrentDirectory) {
  ScratchDirectory dir;
  dir.Write("d/a.txt", "root\r\n");
  dir.Write("d/work/a.txt", "work\r\n");
  dir.Write("here/.keep", "");
  WineLink drive("d:", dir / "d");

  // D: has not been visited: its current directory is its root.
  ProcessResult result = kTarget.Run({"D:a.txt", "out.txt", "/CLEANUP"}, dir / "here");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output), CleanupLines("D:\\a.txt", "out.txt", 1));
  EXPECT_EQ(dir.Read("here/out.txt"), "root\r\n");

  // cd /d D:\work, then back to the scratch directory on Z:.
  const std::string here = kTarget.NameOf(dir / "here");
  result = RunUnderCmd("cd /d D:\\work & cd /d " + here + " & " + kTarget.NameOf(TAGLOOM_BINARY) +
                           " D:a.txt out2.txt /CLEANUP",
                       dir.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output), CleanupLines("D:\\work\\a.txt", "out2.txt", 1));
  EXPECT_EQ(dir.Read("here/out2.txt"), "work\r\n");
}

TEST(WinePaths, RootRelativeNameIsOnTheCurrentDrive) {
  ScratchDirectory dir;
  dir.Write("r/top.txt", "top\r\n");
  dir.Write("r/deep/er/.keep", "");
  WineLink drive("r:", dir / "r");

  // Started in a directory under R:, the program's current directory is R:\deep\er.
  const ProcessResult result = kTarget.Run({"\\top.txt", "out.txt", "/CLEANUP"}, dir / "r/deep/er");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output), CleanupLines("R:\\top.txt", "out.txt", 1));
  EXPECT_EQ(dir.Read("r/deep/er/out.txt"), "top\r\n");
}

TEST(WinePaths, UncNamesAreUsedUnchanged) {
  ScratchDirectory dir;
  dir.Write("share/Sub/a.txt", "\\b1unc\\b0\r\n");
  dir.Write("share/old.htm", "to be replaced\r\n");
  dir.Write("here/.keep", "");
  WineLink share("unc/tagsrv/docs", dir / "share");

  // An existing UNC target is not expanded either.
  ProcessResult result = kTarget.Run({"\\\\tagsrv\\docs\\Sub\\a.txt", "\\\\tagsrv\\docs\\old.htm", "/CLEANUP"},
                                     dir / "here");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output),
            CleanupLines("\\\\tagsrv\\docs\\Sub\\a.txt", "\\\\tagsrv\\docs\\old.htm", 1));
  EXPECT_EQ(dir.Read("share/old.htm"), "unc\r\n");

  result = kTarget.Run({"\\\\tagsrv\\docs\\Sub\\a.txt", "out.htm"}, dir / "here");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output),
            "Converting TagLoom source \"a.txt\" to HTML source \"out.htm\"\r\n.\r\n1 lines processed.\r\n");
  EXPECT_EQ(dir.Read("here/out.htm").substr(0, 46), "<! HTML source for \\\\TAGSRV\\DOCS\\SUB\\A.TXT >\r\n");

  result = kTarget.Run({"\\\\tagsrv\\docs\\none.txt", "out.htm"}, dir / "here");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot find \\\\tagsrv\\docs\\none.txt\r\n");
}

TEST(WinePaths, SearchMatchesPlainFilesOfAnyAttributeAndKeepsWildcards) {
  ScratchDirectory dir;
  dir.Write("a.txt", "a\r\n");
  dir.Write("b.txt", "b\r\n");
  dir.Write(".hidden.txt", "hidden\r\n");  // wine shows names starting with '.' as hidden
  dir.Write("ro.txt", "read-only\r\n");
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  dir.Write("subdir/x", "");
  const std::string full = kTarget.NameOf(dir.path()) + "\\";

  // Found, expanded with the wildcard kept, and then not openable.
  ProcessResult result = kTarget.Run({"*.TXT", "out.htm"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot open " + full + "*.TXT\r\n");
  EXPECT_FALSE(dir.Exists("out.htm"));

  // A pattern that only a directory matches finds nothing.
  result = kTarget.Run({"subd?r", "out.htm"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot find subd?r\r\n");

  for (const std::string name : {".hidden.txt", "ro.txt"}) {
    result = kTarget.Run({name, name + ".out", "/CLEANUP"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << name;
    EXPECT_EQ(AfterBanner(result.output), CleanupLines(full + name, name + ".out", 1));
    EXPECT_EQ(dir.Read(name + ".out"), dir.Read(name));
  }
}

TEST(WinePaths, SourceFoundAlongPathShowsUpperCased) {
  ScratchDirectory dir;
  dir.Write("Tools/Notes.txt", "\\i1notes\\i0\r\n");
  dir.Write("work/.keep", "");
  WineLink drive("t:", dir / "Tools");

  ProcessResult result =
      kTarget.Run({"Notes.txt", "out.txt", "/CLEANUP"}, dir / "work", {"C:\\nowhere", kTarget.NameOf(dir / "Tools")});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output),
            CleanupLines(UpperCased(kTarget.NameOf(dir.path())) + "\\TOOLS\\NOTES.TXT", "out.txt", 1));
  EXPECT_EQ(dir.Read("work/out.txt"), "notes\r\n");

  // An entry that ends with a colon gets no backslash: T: and the name make T:Notes.txt.
  result = kTarget.Run({"Notes.txt", "out.htm"}, dir / "work", {"T:"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output),
            "Converting TagLoom source \"NOTES.TXT\" to HTML source \"out.htm\"\r\n.\r\n1 lines processed.\r\n");
  EXPECT_EQ(dir.Read("work/out.htm").substr(0, 36), "<! HTML source for T:\\NOTES.TXT >\r\n<");

  result = kTarget.Run({"Notes.txt", "out.htm"}, dir / "work");  // not along the usual PATH
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot find Notes.txt\r\n");
}

TEST(WinePaths, ExistingTargetIsExpandedAndANewOneKeptAsTyped) {
  ScratchDirectory dir;
  dir.Write("a.txt", "a\r\n");
  dir.Write("Old.txt", "old\r\n");
  const std::string full = kTarget.NameOf(dir.path()) + "\\";

  ProcessResult result = kTarget.Run({"a.txt", "old.txt", "/CLEANUP"}, dir.path());
  EXPECT_EQ(AfterBanner(result.output), CleanupLines(full + "a.txt", full + "old.txt", 1));
  result = kTarget.Run({"a.txt", "New.txt", "/CLEANUP"}, dir.path());
  EXPECT_EQ(AfterBanner(result.output), CleanupLines(full + "a.txt", "New.txt", 1));
  EXPECT_EQ(dir.Read("New.txt"), "a\r\n");

  result = kTarget.Run({"a.txt", "no\\such\\New.htm"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot create no\\such\\New.htm\r\n");

  // A drive letter with nothing behind it fails at once with the program's own message.
  WineLink missing("q:", dir / "not-there");
  result = kTarget.Run({"a.txt", "Q:\\out.htm"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot create Q:\\out.htm\r\n");
}

// A second drive letter for the same directory: the program must never empty
// the source. Windows gives both names the volume's serial number and the
// check says "Same source and target file."; wine numbers each drive letter
// apart, and then the source's deny-write sharing makes the create fail.
TEST(WinePaths, SourceUnderASecondDriveLetterIsNeverEmptied) {
  ScratchDirectory dir;
  dir.Write("a.txt", "keep\r\n");
  WineLink drive("s:", dir.path());
  WineLink other("u:", dir.path());

  const ProcessResult result = kTarget.Run({"S:\\a.txt", "U:\\a.txt"}, "/");
  EXPECT_EQ(result.exitCode, 1);
  const std::string message = AfterBanner(result.output);
  EXPECT_TRUE(message == "Same source and target file.\r\n" || message == "I cannot create U:\\a.txt\r\n") << message;
  EXPECT_EQ(dir.Read("a.txt"), "keep\r\n");
}

// Windows hands the program its command line as one string, which the
// program splits at blanks itself: quotes are ordinary characters there.
TEST(WineCommandLine, QuotesAreOrdinaryCharacters) {
  ScratchDirectory dir;
  dir.Write("a.txt", "a\r\n");
  // wine passes this one argument, which holds a blank, as "a.txt out.txt".
  const ProcessResult result = kTarget.Run({"a.txt out.txt", "/CLEANUP"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result.output), "I cannot find \"a.txt\r\n");
}

}  // namespace
}  // namespace tagloom::e2e
