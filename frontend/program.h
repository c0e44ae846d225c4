// The program's path from start to exit: dispatch on the command line,
// listings, run setup, the run itself, and the one error exit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/code_table.h"
#include "converter/runs.h"
#include "converter/text_file.h"
#include "converter/translator.h"
#include "frontend/exit_codes.h"
#include "frontend/services.h"

namespace tagloom {

// The command line as blank-separated words: any character 0 to 32 separates
// words and there is no quoting, whatever the shell passed as arguments.
std::vector<std::string> SplitParameters(const std::vector<std::string>& arguments);

class Program {
 public:
  Program(Host& host, FileServices& files, PathRules& paths, std::string_view buildWord);

  // Runs one invocation; arguments exclude the program's own name. Returns the exit code.
  int Run(const std::vector<std::string>& arguments);

 private:
  int Dispatch(const std::vector<std::string>& arguments);
  // Closes both files, reports message (cut at 255) and gives exit code 1.
  int ErrorExit(std::string_view message);
  void LoadConfigurationFile();
  // Finds, checks and opens source and target; on failure the exit code of ErrorExit.
  int SetUpRun(const std::vector<std::string>& parameters);
  void ParseOptions(const std::vector<std::string>& parameters);

  Host& host_;
  FileServices& files_;
  PathRules& paths_;
  std::string buildWord_;

  CodeTable table_;
  RunOptions options_;
  LineTranslator translator_{table_, options_};
  std::optional<LineStripper> stripper_;
  std::int64_t lineCounter_ = 0;
  std::string sourceName_;
  std::string targetName_;
  std::unique_ptr<LineReader> sourceFile_;
  std::optional<LineWriter> targetFile_;
};

}  // namespace tagloom
