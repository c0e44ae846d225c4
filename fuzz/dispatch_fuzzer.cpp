// The whole program over an arbitrary command line in a scratch directory
// holding a source a.txt and a TAGLOOM.INI, both taken from the input.
// Input: command line, NUL, a.txt's bytes, NUL, TAGLOOM.INI's bytes.
// Files outside the scratch directory can be neither opened nor created, so
// the fuzzer cannot touch the machine. Checked: the exit code is 0 or 1, no
// file is created while it is open for reading, a.txt is changed only when
// the command line names it as the target, and no count line follows an error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "check.h"
#include "frontend/posix_paths.h"
#include "frontend/program.h"
#include "platform/posix/posix_files.h"

namespace {

using tagloom::fuzzing::Check;

namespace fs = std::filesystem;

fs::path g_scratch;

// The file services of the machine, confined to the scratch directory, that
// also keep track of which files are open for reading and which were created.
class ConfinedFiles : public tagloom::FileServices {
 public:
  std::set<std::string> created;

  std::unique_ptr<tagloom::ByteSource> OpenForReading(const std::string& name) override {
    const std::string full = Confined(name);
    if (full.empty()) return nullptr;
    std::unique_ptr<tagloom::ByteSource> source = files_.OpenForReading(name);
    if (!source) return nullptr;
    return std::make_unique<TrackedSource>(std::move(source), full, openForReading_);
  }
  std::unique_ptr<tagloom::ByteSink> Create(const std::string& name) override {
    const std::string full = Confined(name);
    if (full.empty()) return nullptr;
    Check(openForReading_.count(full) == 0);  // creating it would empty a file being read
    created.insert(full);
    return files_.Create(name);
  }
  // The machine's target creation, which compares the target with the open
  // source before emptying it: a name that reaches the source only once it
  // is open (/dev/fd/3, a link to it) must leave it untouched.
  Target CreateTarget(const std::string& name, const tagloom::ByteSource& source) override {
    const std::string full = Confined(name);
    if (full.empty()) return {};
    const auto* tracked = dynamic_cast<const TrackedSource*>(&source);
    Target target = files_.CreateTarget(name, tracked != nullptr ? tracked->inner() : source);
    if (target.sink) {
      Check(openForReading_.count(full) == 0);  // it was emptied while being read
      created.insert(full);
    }
    return target;
  }
  bool SameFile(const std::string& first, const std::string& second) override {
    return files_.SameFile(first, second);
  }

 private:
  // A source that leaves the set of open names when it is closed.
  class TrackedSource : public tagloom::ByteSource {
   public:
    TrackedSource(std::unique_ptr<tagloom::ByteSource> source, std::string name, std::multiset<std::string>& open)
        : source_(std::move(source)), name_(std::move(name)), open_(open) {
      open_.insert(name_);
    }
    ~TrackedSource() override { Close(); }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override { return source_->Read(buffer, size); }
    const tagloom::ByteSource& inner() const { return *source_; }
    bool Close() override {
      if (!closed_) open_.erase(open_.find(name_));
      closed_ = true;
      return source_->Close();
    }

   private:
    std::unique_ptr<tagloom::ByteSource> source_;
    std::string name_;
    std::multiset<std::string>& open_;
    bool closed_ = false;
  };

  // The canonical name when it lies inside the scratch directory, else empty.
  static std::string Confined(const std::string& name) {
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(name, error), error);
    if (error) return "";
    const std::string text = full.string();
    return text.rfind(g_scratch.string() + "/", 0) == 0 ? text : "";
  }

  tagloom::PosixFileServices files_;
  std::multiset<std::string> openForReading_;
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
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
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
  if (files.created.count((g_scratch / "a.txt").string()) == 0) Check(ReadFile(g_scratch / "a.txt") == source);
  if (host.reported) Check(host.output.find("lines processed.") == std::string::npos && exitCode == 1);
  return 0;
}
