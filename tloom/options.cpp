/*
 * Turns the argument list into Settings with CLI11 and then applies the rules that depend on
 * several options together. Options with a value of their own are bound straight to Settings;
 * switches that jointly choose a mode, a frame or a line end land in Flags and are folded in after
 * parsing. CheckCombination has to run after that, since it judges the resolved mode and frame. It
 * reaches ResolveRunOptions through NeedsTitle, so the title rule follows the same flags that the
 * conversion gets. Help, version and errors are returned as a ParseResult, and nothing is printed
 * here.
 */
#include "tloom/options.h"

#include <CLI/CLI.hpp>

namespace tagloom::tloom {
namespace {

constexpr const char* kDescription =
    "Converts text marked up with TAGLOOM's backslash codes (\\b1bold\\b0) into HTML, HTML back into the "
    "codes, or strips every code. With no FILE, or when FILE is -, reads standard input and writes standard "
    "output. Each FILE becomes a target beside it with its extension changed (.htm; .txt with -r and -c), "
    "or in the folder that -o names.";

constexpr const char* kFooter =
    "Exit status: 0 when every file was converted, 1 when some file failed (the others are still converted) "
    "or --check found something, 2 for a wrong command line. Messages go to standard error as "
    "'tloom: FILE[:LINE]: message'; --check findings as 'FILE:LINE: message'.";

// Switches that do not map one to one onto a field of Settings; they live only as long as
// ParseCommandLine.
struct Flags {
  bool reverse = false;
  bool clean = false;
  bool check = false;
  bool html5 = false;
  bool fragment = false;
  bool crlf = false;
  bool lf = false;
  bool version = false;
};

// One line, whatever CLI11 says.
std::string OneLine(std::string text) {
  // Each line break becomes a space, and spaces at the end are dropped: "a\nb\n" comes out as "a
  // b".
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Rules that CLI11's excludes and needs cannot say: they depend on how
// options resolve together.
std::optional<std::string> CheckCombination(const Settings& settings) {
  // With -r --auto the frame is dropped, so a title is refused; with -r --full it is accepted. A
  // title with --check is refused here too, as NeedsTitle is false for that mode.
  if (settings.title && !NeedsTitle(settings)) {
    return "--title needs a document frame: --auto, --full or --html5 (with -r only --full keeps one)";
  }
  if (settings.extension) {
    const std::string& extension = *settings.extension;
    // The leading dot is already gone, so "--ext ." arrives here empty and is refused. A separator
    // or colon would make the extension change the target's folder or drive instead of its ending.
    if (extension.empty() || extension.find_first_of("/\\:") != std::string::npos) {
      return "--ext needs a bare extension such as html";
    }
  }
  return std::nullopt;
}

// CLI11 keeps references to the fields bound here and writes them during parse, so settings and
// flags must outlive that call.
void DefineOptions(CLI::App& app, Settings& settings, Flags& flags) {
  app.add_option("FILE", settings.files, "files to convert; - is standard input");
  app.add_option("-o,--output", settings.output,
                 "the target of one FILE (- is standard output), or the folder for the targets");
  auto* reverse = app.add_flag("-r,--reverse", flags.reverse, "convert HTML back into the codes");
  auto* clean = app.add_flag("-c,--clean", flags.clean, "strip every code of both notations");
  auto* check = app.add_flag("--check", flags.check, "report what would convert badly; write nothing");
  auto* automatic = app.add_flag("--auto", settings.autoHeaders, "write a document frame (tagloom's /AUTO)");
  auto* full = app.add_flag("--full", settings.full, "--auto and -p together (tagloom's /AUTOFULL)");
  auto* paragraphs = app.add_flag("-p,--paragraphs", settings.paragraphs, "blank lines become paragraphs (/BL+)");
  auto* breaks = app.add_flag("-b,--breaks", settings.breaks, "a line break after every line (/LB+)");
  auto* html5 = app.add_flag("--html5", flags.html5, "write a valid HTML5 document");
  auto* fragment = app.add_flag("--fragment", flags.fragment, "write the body lines only, no frame, no comments");
  auto* title = app.add_option("--title", settings.title,
                               "the document's title (default: its first heading, else the file's name)");
  auto* lang = app.add_option("--lang", settings.language, "the language of an --html5 page (default en)");
  auto* charset = app.add_option("--charset", settings.charset, "the character set of an --html5 page (default utf-8)");
  auto* css = app.add_option("--css", settings.stylesheets, "a style sheet of an --html5 page; may be repeated");
  app.add_option("--ext", settings.extension, "the extension of HTML targets (default htm)");
  auto* escape = app.add_flag("--escape", settings.escape, "& < > as text, and \\\\ for a backslash");
  auto* config = app.add_option("--config", settings.configuration, "the code table file (TAGLOOM.INI format)");
  auto* noConfig = app.add_flag("--no-config", settings.noConfiguration, "use the built-in code table only");
  app.add_flag("-v,--verbose", settings.verbose, "name the code table file used");
  auto* crlf = app.add_flag("--crlf", flags.crlf, "end lines with CR LF");
  auto* lf = app.add_flag("--lf", flags.lf, "end lines with LF");
  app.add_option("-j,--jobs", settings.jobs, "files converted at once (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  app.add_flag("-q,--quiet", settings.quiet, "no progress bar");
  app.add_flag("--version", flags.version, "print the version and exit");

  // An exclusion in CLI11 works in both directions, so each pair is named once. Together these
  // lines leave at most one of reverse, clean and check set, which the mode assignments in
  // ParseCommandLine rely on.
  reverse->excludes(clean)->excludes(check);
  clean->excludes(check)->excludes(automatic)->excludes(full)->excludes(paragraphs)->excludes(breaks);
  clean->excludes(html5)->excludes(fragment)->excludes(title)->excludes(escape);
  // This finds the option by its name, so -o must have been added before this point.
  check->excludes("--output");
  html5->excludes(fragment)->excludes(reverse);
  fragment->excludes(automatic)->excludes(full)->excludes(title);
  // Unlike an exclusion, needs goes one way: --lang without --html5 is an error, but --html5
  // without --lang is fine.
  for (CLI::Option* htmlOnly : {lang, charset, css}) htmlOnly->needs(html5);
  crlf->excludes(lf);
  config->excludes(noConfig);
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments, const Defaults& defaults) {
  ParseResult result;
  Settings& settings = result.settings;
  // CLI11 writes a bound variable only when its option is given, so the default has to be in place
  // before parsing.
  settings.jobs = defaults.jobs;
  Flags flags;

  CLI::App app(kDescription, "tloom");
  app.footer(kFooter);
  DefineOptions(app, settings, flags);

  // CLI11 takes the first entry for the program's name and skips it. The other pointers refer into
  // arguments, which stays alive throughout the parse.
  std::vector<const char*> argv = {"tloom"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // CallForHelp derives from ParseError, so its handler must stand first, or a request for help
  // would be reported as a usage error.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    result.kind = ParseResult::Kind::kHelp;
    result.text = app.help();
    return result;
  } catch (const CLI::ParseError& error) {
    result.kind = ParseResult::Kind::kUsageError;
    result.text = OneLine(error.what());
    return result;
  }
  // Reached only when the rest of the line parsed, so --version beside an unknown option is still
  // a usage error.
  if (flags.version) {
    result.kind = ParseResult::Kind::kVersion;
    result.text = kVersionLine;
    return result;
  }

  if (flags.reverse) settings.mode = Mode::kReverse;
  if (flags.clean) settings.mode = Mode::kClean;
  if (flags.check) settings.mode = Mode::kCheck;
  if (flags.html5) settings.frame = Frame::kHtml5;
  if (flags.fragment) settings.frame = Frame::kFragment;
  // --lf is needed to override a default of CR LF: with defaults.crlf true, no flag gives true and
  // --lf gives false. Where the default is LF, only --crlf changes it.
  settings.crlf = flags.crlf || (defaults.crlf && !flags.lf);
  // Accepts ".html" as well as "html". One dot is removed, and before CheckCombination looks at
  // the result.
  if (settings.extension && !settings.extension->empty() && settings.extension->front() == '.') {
    settings.extension->erase(0, 1);
  }
  if (std::optional<std::string> wrong = CheckCombination(settings)) {
    result.kind = ParseResult::Kind::kUsageError;
    result.text = *wrong;
  }
  return result;
}

RunOptions ResolveRunOptions(const Settings& settings) {
  RunOptions options;
  options.reverse = settings.mode == Mode::kReverse;
  options.cleanup = settings.mode == Mode::kClean;
  options.blankLineParagraphs = settings.paragraphs;
  options.lineBreakEachLine = settings.breaks;
  options.autoHeaders = settings.autoHeaders;
  options.autoFull = settings.full;
  // The order matters: reverse first clears the frame that --auto asked for, then --full may set
  // it again. So -r --auto ends with autoHeaders false, and -r --full with it true.
  if (options.reverse) options.autoHeaders = false;
  if (options.autoFull) {
    options.autoHeaders = true;
    options.blankLineParagraphs = true;
  }
  return options;
}

bool NeedsTitle(const Settings& settings) {
  if (settings.mode == Mode::kClean || settings.mode == Mode::kCheck) return false;
  if (settings.frame == Frame::kHtml5) return true;
  // A fragment has no frame and ends up false here; a classic target has one only if autoHeaders
  // survives the resolving.
  return settings.frame == Frame::kClassic && ResolveRunOptions(settings).autoHeaders;
}

}  // namespace tagloom::tloom
