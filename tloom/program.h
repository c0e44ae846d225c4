// tloom from start to exit: the command line, the code table, the plan,
// the jobs, and the exit code.
#pragma once

#include <string>
#include <vector>

#include "tloom/options.h"
#include "platform/file_system.h"

namespace tagloom::tloom {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // some file failed, or --check found something
inline constexpr int kExitUsage = 2;    // a wrong command line

class TloomProgram {
 public:
  explicit TloomProgram(System& system) : system_(system) {}

  // arguments exclude the program's own name. Returns the exit code.
  int Run(const std::vector<std::string>& arguments, const Defaults& defaults);

 private:
  int UsageError(const std::string& text);
  // The exit code of a configuration that cannot be used, or 0.
  int LoadCodeTable(const Settings& settings, CodeTable& table);

  System& system_;
};

}  // namespace tagloom::tloom
