// The DOS and Windows file-name rules against a fake set of drives.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "converter/text_ops.h"
#include "frontend/dos_paths.h"

namespace tagloom {
namespace {

// Drives with a current directory each, and files by upper-cased full name.
class FakeDrives : public DosFileSystem {
 public:
  // The drive that number 0 stands for in CurrentDirectory, and the letter put before
  // root-relative names such as "\A.TXT".
  char currentDrive = 'C';
  std::map<char, std::string> currentDirectories = {{'C', "C:\\DOCS"}, {'D', "D:\\WORK\\SUB"}};
  // Entries need upper case and no "." or ".." parts, because FindsPlainFile compares them exactly
  // with a name that ExpandFullName has resolved and upper-cased.
  std::set<std::string> files;  // e.g. "C:\DOCS\A.TXT", "\\SRV\SHARE\X.TXT"
  std::optional<std::string> path;

  // Drive 0 is the current drive, 1 is A:, 2 is B: and so on. A drive with no entry counts as
  // being at its root, so 5 gives "E:\".
  std::string CurrentDirectory(int drive) override {
    const char letter = drive == 0 ? currentDrive : static_cast<char>('A' + drive - 1);
    const auto it = currentDirectories.find(letter);
    return it == currentDirectories.end() ? std::string(1, letter) + ":\\" : it->second;
  }
  bool FindsPlainFile(const std::string& name) override {
    const std::string wanted = ExpandFullName(name);
    for (const std::string& file : files) {
      if (Matches(wanted, file)) return true;
    }
    return false;
  }
  // The branches run from the most specific form to the least: UNC, absolute, drive-relative,
  // root-relative, plain. "C:\X" would also pass the drive-relative test, so the absolute test has
  // to come first. With D: in \WORK\SUB, "d:..\a.txt" first becomes "D:\WORK\SUB\..\a.txt" and
  // ends as "D:\WORK\A.TXT".
  std::string ExpandFullName(const std::string& name) override {
    std::string full;
    if (name.size() > 1 && name[0] == '\\' && name[1] == '\\') {
      full = name;
    } else if (name.size() > 2 && name[1] == ':' && name[2] == '\\') {
      full = name;
    } else if (name.size() > 1 && name[1] == ':') {
      const int drive = UpperCase(name[0]) - 'A' + 1;
      full = DosPathRules::AddBackslash(CurrentDirectory(drive)) + name.substr(2);
    } else if (!name.empty() && name[0] == '\\') {
      full = std::string(1, currentDrive) + ":" + name;
    } else {
      full = DosPathRules::AddBackslash(CurrentDirectory(0)) + name;
    }
    // Resolve "." and ".." parts after the root: "X:\" or "\\server\share\".
    std::size_t rootEnd = 3;
    if (full.rfind("\\\\", 0) == 0) {
      // The first search from position 2 finds the end of the server name, the second the end of
      // the share. In "\\SRV\SHARE\U.TXT" these are 5 and 11, so the root is the first 12
      // characters and ".." can't remove any of it.
      const std::size_t share = full.find('\\', full.find('\\', 2) + 1);
      rootEnd = share == std::string::npos ? full.size() : share + 1;
    }
    std::vector<std::string> parts;
    std::size_t start = rootEnd;
    while (start <= full.size()) {
      std::size_t end = full.find('\\', start);
      if (end == std::string::npos) end = full.size();
      const std::string part = full.substr(start, end - start);
      if (part == "..") {
        // A ".." at the root is dropped, so "C:\..\A.TXT" gives "C:\A.TXT".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    std::string result = full.substr(0, rootEnd);
    // The root already ends in a backslash when parts follow it, so a separator goes only before
    // the second and later parts.
    for (std::size_t i = 0; i < parts.size(); ++i) result += (i ? "\\" : "") + parts[i];
    return UpperCaseString(result);
  }
  std::optional<std::string> PathVariable() override { return path; }

 private:
  // '*' and '?' match within the last name part only.
  static bool Matches(const std::string& pattern, const std::string& name) {
    // Greedy matching with one point of return: star is the place of the last '*' in the pattern,
    // mark the place in the name where its match ends for now. On a mismatch the '*' takes one
    // more character and matching resumes behind it. For "*.TXT" against "A.TXT", '.' fails on
    // 'A', mark moves to 1 and the rest matches.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string::npos;
    std::size_t mark = 0;
    while (n < name.size()) {
      // A backslash is kept out here so that '?' can't match one; the last matching branch accepts
      // it literally, once no '*' can be extended.
      if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n]) && name[n] != '\\') {
        ++p;
        ++n;
      } else if (p < pattern.size() && pattern[p] == '*') {
        star = p++;
        mark = n;
      } else if (star != std::string::npos && name[mark] != '\\') {
        p = star + 1;
        n = ++mark;
      } else if (p < pattern.size() && pattern[p] == name[n]) {
        ++p;
        ++n;
      } else {
        return false;
      }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so pattern characters still left, other than '*', mean no match. Giving
    // a '*' more characters could not help.
    return p == pattern.size();
  }
};

TEST(DosPaths, UncNamesAndBackslashes) {
  EXPECT_TRUE(DosPathRules::IsUncName("\\\\srv\\share\\a.txt"));
  EXPECT_FALSE(DosPathRules::IsUncName("\\\\a"));  // not longer than 3 characters
  EXPECT_FALSE(DosPathRules::IsUncName("\\a\\b"));
  EXPECT_EQ(DosPathRules::AddBackslash(""), "");
  // "C:" must stay as it is: a backslash would turn the drive's current directory into its root.
  EXPECT_EQ(DosPathRules::AddBackslash("C:"), "C:");
  EXPECT_EQ(DosPathRules::AddBackslash("C:\\"), "C:\\");
  EXPECT_EQ(DosPathRules::AddBackslash("C:\\DOCS"), "C:\\DOCS\\");
}

TEST(DosPaths, FullPathRulesInOrder) {
  FakeDrives drives;
  DosPathRules rules(drives);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\\\srv\\share\\a.txt", "\\\\srv\\share\\a.txt"},  // UNC: unchanged
      {"e:\\x\\..\\a.txt", "e:\\x\\..\\a.txt"},            // absolute: unchanged, nothing resolved
      {"D:a.txt", "D:\\WORK\\SUB\\a.txt"},                 // drive-relative: that drive's directory
      {"d:..\\a.txt", "D:\\WORK\\SUB\\..\\a.txt"},
      {"1:a.txt", "C:\\DOCS\\a.txt"},                      // no letter: the current drive
      {"E:a.txt", "E:\\a.txt"},                            // at the root of E:
      {"\\notes\\a.txt", "C:\\notes\\a.txt"},              // root-relative
      {"a.txt", "C:\\DOCS\\a.txt"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(rules.FullPath(name), expected) << name;

  // The directory changes after rules was built, so this also checks that it is looked up anew. A
  // root already ends in a backslash and must not get a second one.
  drives.currentDirectories['C'] = "C:\\";
  EXPECT_EQ(rules.FullPath("a.txt"), "C:\\a.txt");

  // In a folder of a network share, a root-relative name is at the share's root.
  for (const char* current : {"\\\\srv\\share\\dir\\sub", "\\\\srv\\share"}) {
    drives.currentDirectories['C'] = current;
    EXPECT_EQ(rules.FullPath("\\a.txt"), "\\\\srv\\share\\a.txt") << current;
  }
}

TEST(DosPaths, FileExistsExpandMatchesPlainFilesAndKeepsWildcards) {
  FakeDrives drives;
  drives.files = {"C:\\DOCS\\A.TXT", "C:\\DOCS\\B.TXT", "\\\\SRV\\SHARE\\U.TXT"};
  DosPathRules rules(drives);

  std::string name = "a.txt";
  EXPECT_TRUE(rules.FileExistsExpand(name));
  EXPECT_EQ(name, "C:\\DOCS\\a.txt");  // full path, case as typed

  name = "*.TXT";
  EXPECT_TRUE(rules.FileExistsExpand(name));
  EXPECT_EQ(name, "C:\\DOCS\\*.TXT");

  name = "\\\\srv\\share\\u.txt";
  EXPECT_TRUE(rules.FileExistsExpand(name));
  EXPECT_EQ(name, "\\\\srv\\share\\u.txt");

  for (std::string missing : {"sub", "c.txt", ""}) {
    // FileExistsExpand may rewrite its argument, so a copy is kept to show that a failed search
    // leaves the name as typed.
    const std::string typed = missing;
    EXPECT_FALSE(rules.FileExistsExpand(missing)) << typed;
    EXPECT_EQ(missing, typed);
  }
}

TEST(DosPaths, FindFileSearchesPathAndExpandsToUpperCase) {
  FakeDrives drives;
  drives.files = {"D:\\TOOLS\\TAGLOOM.INI", "E:\\TAGLOOM.INI", "C:\\DOCS\\LOCAL.TXT"};
  DosPathRules rules(drives);
  EXPECT_EQ(rules.FindFile("tagloom.ini"), std::nullopt);  // no PATH variable

  // The empty entry between the semicolons must not end the search, and the ".." is resolved in
  // the result. D:\TOOLS comes before E:, so its copy wins although both drives hold the file.
  drives.path = "C:\\BIN;;d:\\work\\..\\tools;E:";
  EXPECT_EQ(rules.FindFile("tagloom.ini"), "D:\\TOOLS\\TAGLOOM.INI");
  drives.path = "E:;D:\\TOOLS";
  EXPECT_EQ(rules.FindFile("tagloom.ini"), "E:\\TAGLOOM.INI");  // no backslash added after a colon
  EXPECT_EQ(rules.FindFile("local.txt"), "C:\\DOCS\\local.txt");  // the current directory first, as typed
  EXPECT_EQ(rules.FindFile("nothing.txt"), std::nullopt);
  EXPECT_EQ(rules.FindFile(""), std::nullopt);
}

// Names are never cut short: a cut name would be another file's, which the
// run would read, or create and so empty.
TEST(DosPaths, LongNamesAreUsedWhole) {
  FakeDrives drives;
  // The folder has 253 characters, so a buffer of 255 would hold it but not the file name added to
  // it.
  const std::string folder = "D:\\" + std::string(250, 'P');
  drives.files = {folder + "\\TAGLOOM.INI", "C:\\DOCS\\" + std::string(250, 'L') + ".TXT"};
  drives.path = folder;
  DosPathRules rules(drives);
  EXPECT_EQ(rules.FindFile("tagloom.ini"), folder + "\\TAGLOOM.INI");  // 265 characters

  // Expanded, this is 8 + 250 + 4 = 262 characters. The stored file is in upper case, while the
  // result keeps the typed lower case.
  std::string existing = std::string(250, 'l') + ".txt";
  EXPECT_TRUE(rules.FileExistsExpand(existing));
  EXPECT_EQ(existing, "C:\\DOCS\\" + std::string(250, 'l') + ".txt");

  EXPECT_EQ(rules.FullPath("D:" + std::string(150, 'x')), "D:\\WORK\\SUB\\" + std::string(150, 'x'));
  EXPECT_EQ(rules.FullPath("\\" + std::string(300, 'y')), "C:\\" + std::string(300, 'y'));
}

}  // namespace
}  // namespace tagloom
