#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "frontend/posix_paths.h"

namespace tagloom {
namespace {

class FakeFileSystem : public PosixFileSystem {
 public:
  std::string cwd = "/home/ann";
  std::set<std::string> existingFiles;  // as they would be looked up
  std::map<std::string, std::string> resolved;
  std::optional<std::string> path;

  std::string CurrentDirectory() override { return cwd; }
  bool IsExistingFile(const std::string& name) override { return existingFiles.count(name) != 0; }
  std::optional<std::string> ResolvedPath(const std::string& name) override {
    const auto it = resolved.find(name);
    if (it == resolved.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> PathVariable() override { return path; }
};

TEST(PosixPaths, FullPathJoinsRelativeNamesToTheCurrentDirectory) {
  FakeFileSystem system;
  PosixPathRules rules(system);
  EXPECT_EQ(rules.FullPath("a.txt"), "/home/ann/a.txt");
  EXPECT_EQ(rules.FullPath("../b/./c.txt"), "/home/ann/../b/./c.txt");  // nothing resolved
  EXPECT_EQ(rules.FullPath("/etc/x"), "/etc/x");
  system.cwd = "/";
  EXPECT_EQ(rules.FullPath("A.TXT"), "/A.TXT");  // case kept, no double slash
  EXPECT_EQ(PosixPathRules::AddSlash(""), "");
  EXPECT_EQ(PosixPathRules::AddSlash("/x/"), "/x/");
}

TEST(PosixPaths, FileExistsExpandOnlyExpandsExistingFiles) {
  FakeFileSystem system;
  system.existingFiles = {"a.txt"};
  PosixPathRules rules(system);
  std::string name = "a.txt";
  EXPECT_TRUE(rules.FileExistsExpand(name));
  EXPECT_EQ(name, "/home/ann/a.txt");
  name = "missing.txt";
  EXPECT_FALSE(rules.FileExistsExpand(name));
  EXPECT_EQ(name, "missing.txt");
  name = "";
  EXPECT_FALSE(rules.FileExistsExpand(name));
}

TEST(PosixPaths, FindFileLooksInTheCurrentDirectoryThenAlongPath) {
  FakeFileSystem system;
  PosixPathRules rules(system);
  system.existingFiles = {"/opt/b/TAGLOOM.INI", "/usr/c/TAGLOOM.INI"};
  system.resolved = {{"/opt/b/TAGLOOM.INI", "/opt/real/TAGLOOM.INI"}};
  EXPECT_EQ(rules.FindFile("TAGLOOM.INI"), std::nullopt);  // no PATH variable

  system.path = "/opt/a::/opt/b/:/usr/c";
  EXPECT_EQ(rules.FindFile("TAGLOOM.INI"), "/opt/real/TAGLOOM.INI");  // first hit, resolved

  system.existingFiles.insert("TAGLOOM.INI");
  EXPECT_EQ(rules.FindFile("TAGLOOM.INI"), "/home/ann/TAGLOOM.INI");  // current directory first

  EXPECT_EQ(rules.FindFile(""), std::nullopt);
  EXPECT_EQ(rules.FindFile("other"), std::nullopt);
}

}  // namespace
}  // namespace tagloom
