// From the command line to the jobs: which input goes to which target, and
// the runs refused before anything is written (a target that is an input,
// two inputs for one target).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tloom/options.h"
#include "platform/file_system.h"

namespace tagloom::tloom {

inline constexpr const char* kStandardName = "-";  // standard input and output in messages

struct Job {
  enum class Output { kNone, kStandardOutput, kFile };
  std::string input;  // as named; "-" is standard input
  Output output = Output::kNone;
  std::string target;  // as named, for messages
  NodeInfo targetNode;  // what the target's name stood for when the run was planned
};

struct Plan {
  std::vector<Job> jobs;
  std::optional<std::string> folderToMake;  // the folder of -o, when it is missing
  std::vector<std::string> refusals;        // whole messages; with any, nothing is written
  std::optional<std::string> usageError;    // a command line that names no possible run
};

// The extension that targets get: --ext, else htm forward, txt back and cleaned.
std::string TargetExtension(const Settings& settings);

Plan MakePlan(const Settings& settings, System& system);

}  // namespace tagloom::tloom
