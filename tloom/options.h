// tloom's command line: what it asks for, read with CLI11 and checked for
// options that contradict each other.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "converter/translator.h"

namespace tagloom::tloom {

enum class Mode { kForward, kReverse, kClean, kCheck };
enum class Frame { kClassic, kHtml5, kFragment };

struct Settings {
  std::vector<std::string> files;  // "-" is standard input
  std::optional<std::string> output;
  Mode mode = Mode::kForward;
  bool autoHeaders = false;  // --auto
  bool full = false;         // --full
  bool paragraphs = false;   // -p
  bool breaks = false;       // -b
  Frame frame = Frame::kClassic;
  std::optional<std::string> title;
  std::string language = "en";
  std::string charset = "utf-8";
  std::vector<std::string> stylesheets;
  std::optional<std::string> extension;  // without its dot
  bool escape = false;
  std::optional<std::string> configuration;
  bool noConfiguration = false;
  bool verbose = false;
  bool crlf = false;
  unsigned jobs = 1;
  bool quiet = false;
};

struct Defaults {
  unsigned jobs;  // the number of cores
  bool crlf;      // the system's line end
};

struct ParseResult {
  enum class Kind { kRun, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kRun;
  std::string text;  // the help text, the version line, or what is wrong (one line)
  Settings settings;
};

// arguments exclude the program's own name.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments, const Defaults& defaults);

// The flags of tagloom's options that these settings stand for, resolved by
// tagloom's rules: a reverse run drops the frame unless --full asks for it,
// and --full means --auto and -p.
RunOptions ResolveRunOptions(const Settings& settings);

// Whether the target gets a document frame that names a title.
bool NeedsTitle(const Settings& settings);

inline constexpr const char* kVersionLine = "tloom 1.0 (TAGLOOM 1.0 notation)";

}  // namespace tagloom::tloom
