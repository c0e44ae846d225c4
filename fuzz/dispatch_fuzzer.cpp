// The whole program over an arbitrary command line in a scratch directory
// holding a source a.txt and a TAGLOOM.INI, both taken from the input.
// Input: command line, NUL, a.txt's bytes, NUL, TAGLOOM.INI's bytes.
// Files outside the scratch directory can be neither opened nor created, so
// the fuzzer cannot touch the machine. Checked: the exit code is 0 or 1, the
// source is never changed, and no count line follows an error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/posix_paths.h"
#include "frontend/program.h"
#include "platform/posix/posix_files.h"

namespace {

namespace fs = std::filesystem;

fs::path g_scratch;

class ConfinedFiles : public tagloom::FileServices {
 public:
  std::unique_ptr<tagloom::ByteSource> OpenForReading(const std::string& name) override {
    return Inside(name) ? files_.OpenForReading(name) : nullptr;
  }
  std::unique_ptr<tagloom::ByteSink> Create(const std::string& name) override {
    return Inside(name) ? files_.Create(name) : nullptr;
  }
  bool SameFile(const std::string& first, const std::string& second) override {
    return files_.SameFile(first, second);
  }

 private:
  static bool Inside(const std::string& name) {
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(name, error), error);
    if (error) return false;
    const std::string text = full.string();
    return text.rfind(g_scratch.string() + "/", 0) == 0;
  }
  tagloom::PosixFileServices files_;
};

class CapturingHost : public tagloom::Host, public tagloom::Console {
 public:
  std::string output;
  bool reported = false;
  tagloom::Console& Output() override { return *this; }
  void ReportError(std::string_view message) override {
    reported = true;
    output += message;
  }
  void Write(std::string_view text) override { output += text; }
  void ShowProgress() override {}
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/tagloom-fuzz-XXXXXX";
  g_scratch = fs::canonical(mkdtemp(pattern));
  fs::create_directory(g_scratch / "path");
  setenv("PATH", (g_scratch / "path").c_str(), 1);
  if (chdir(g_scratch.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  const std::string commandLine = input.substr(0, first);
  const std::string rest = first == std::string::npos ? "" : input.substr(first + 1);
  const std::size_t second = rest.find('\0');
  const std::string source = rest.substr(0, second);
  const std::string configuration = second == std::string::npos ? "" : rest.substr(second + 1);

  for (const auto& entry : fs::directory_iterator(g_scratch)) {
    if (entry.path().filename() != "path") fs::remove_all(entry.path());
  }
  std::ofstream(g_scratch / "a.txt", std::ios::binary) << source;
  if (second != std::string::npos) std::ofstream(g_scratch / "TAGLOOM.INI", std::ios::binary) << configuration;

  CapturingHost host;
  ConfinedFiles files;
  tagloom::PosixSystem system;
  tagloom::PosixPathRules paths(system);
  tagloom::Program program(host, files, paths, "(Linux");
  const int exitCode = program.Run({commandLine});

  Check(exitCode == 0 || exitCode == 1);
  Check(ReadFile(g_scratch / "a.txt") == source);
  if (host.reported) Check(host.output.find("lines processed.") == std::string::npos && exitCode == 1);
  return 0;
}
