#include "frontend/program.h"

#include <new>

#include "converter/configuration.h"
#include "converter/document_run.h"
#include "converter/runs.h"
#include "converter/text_ops.h"
#include "frontend/run_console.h"
#include "frontend/texts.h"

namespace tagloom {
namespace {

// An error message completed by a file name, built without the heap.
TextLine Message(std::string_view start, std::string_view name) {
  TextLine message(start);
  message.Append(name);
  return message;
}

constexpr std::size_t kWordLimit = 20;  // commands and options are compared on their first 20 characters

std::string CommandWord(const std::vector<std::string>& parameters, std::size_t index) {
  if (index >= parameters.size()) return "";
  return UpperCaseString(std::string_view(parameters[index]).substr(0, kWordLimit));
}

// A source that gives a pending break its turn at every buffer refill: the
// console only looks at it when it writes, and a line may never end.
class BreakableSource : public ByteSource {
 public:
  BreakableSource(std::unique_ptr<ByteSource> source, Host& host) : source_(std::move(source)), host_(host) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    host_.EndOnBreak();
    const std::ptrdiff_t count = source_->Read(buffer, size);
    host_.EndOnBreak();  // a break also ends a read that was waiting
    return count;
  }
  bool Close() override { return source_->Close(); }

 private:
  std::unique_ptr<ByteSource> source_;
  Host& host_;
};

}  // namespace

std::vector<std::string> SplitParameters(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) {
    std::string word;
    for (char c : argument) {
      if (static_cast<unsigned char>(c) <= 32) {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

Program::Program(Host& host, FileServices& files, PathRules& paths, std::string_view buildWord)
    : host_(host), files_(files), paths_(paths), buildWord_(buildWord) {}

// Running out of memory once the run's files are open ends the program like
// any other failure of that step; the target was created only after all the
// run's buffers were in place. Before that there is no file to speak of.
int Program::Run(const std::vector<std::string>& arguments) {
  try {
    return Dispatch(arguments);
  } catch (const std::bad_alloc&) {
    if (targetFile_) return ErrorExit(Message("Error writing to ", targetName_));
    if (sourceFile_) return ErrorExit(Message("I cannot create ", targetName_));
    throw;
  }
}

int Program::Dispatch(const std::vector<std::string>& arguments) {
  const std::vector<std::string> parameters = SplitParameters(arguments);
  const std::string command = CommandWord(parameters, 0);
  Console& console = host_.Output();

  host_.ApplyWindowSettings();
  if (command == "/LIST") {
    WriteOwnCodeListing(console, table_);  // the configuration file is not loaded yet: built-in rows
    host_.EndOfRunPrompt();
    return kExitSuccess;
  }

  WriteBanner(console, buildWord_);
  LoadConfigurationFile();
  if (command == "/TEMP") {
    WriteTemplate(console, parameters);
    host_.EndOfRunPrompt();
    return kExitSuccess;
  }
  if (command == "/CODE" || command == "/?") {
    WriteCodeListing(console, table_);
    host_.EndOfRunPrompt();
    return kExitSuccess;
  }
  if (parameters.size() < 2) {
    WriteHelpText(console);
    host_.EndOfRunPrompt();
    return kExitFailure;
  }

  if (const int failure = SetUpRun(parameters); failure != kExitSuccess) return failure;

  // A read failure shows as a write failure, at the test after the write.
  const RunFiles files{sourceName_, targetName_, *sourceFile_, *targetFile_};
  ConsoleProgress progress(console);
  if (options_.cleanup) {
    WriteCleanupLine(console, sourceName_, targetName_);
    const DocumentResult result = CleanupRun(files, *stripper_, progress);
    lineCounter_ = result.lines;
    if (result.outcome != DocumentOutcome::kFinished) return ErrorExit(Message("Error writing to ", targetName_));
    WriteCountLine(console, lineCounter_);
    return kExitSuccess;  // no prompt after a cleanup run
  }
  WriteConversionLine(console, sourceName_, targetName_, paths_.NameSeparators(), options_.reverse);
  const DocumentResult result = ConversionRun(files, translator_, options_, progress);
  lineCounter_ = result.lines;
  if (result.outcome != DocumentOutcome::kFinished) return ErrorExit(Message("Error writing to ", targetName_));
  WriteCountLine(console, lineCounter_);
  host_.EndOfRunPrompt();
  return kExitSuccess;
}

int Program::ErrorExit(std::string_view message) {
  if (sourceFile_) sourceFile_->Close();
  if (targetFile_) targetFile_->Close();
  host_.ReportError(TextLine(message));
  return kExitFailure;
}

void Program::LoadConfigurationFile() {
  // In the current folder it is opened by its plain name, as a run's files are.
  const std::string name(kConfigurationFileName);
  std::string expanded = name;
  const std::optional<std::string> found = paths_.FileExistsExpand(expanded) ? name : paths_.FindFile(name);
  if (!found) return;
  // A FIFO or a device would hold every command up: only a regular file is read.
  std::unique_ptr<ByteSource> source = files_.OpenRegularFile(*found);
  if (!source) return;
  LineReader file(std::make_unique<BreakableSource>(std::move(source), host_));
  LoadConfiguration(table_, file);
  file.Close();
}

int Program::SetUpRun(const std::vector<std::string>& parameters) {
  sourceName_ = parameters[0];
  targetName_ = parameters[1];
  // The full names are for the console, the messages and the name
  // comparison. Files are opened by the names as typed, which the system
  // resolves from the current folder however deep it is; a full name may be
  // longer than the system accepts.
  std::string sourceOpenName = sourceName_;
  const std::string targetOpenName = targetName_;

  if (!paths_.FileExistsExpand(sourceName_)) {
    std::optional<std::string> found = paths_.FindFile(sourceName_);
    if (!found) return ErrorExit("I cannot find " + sourceName_);
    sourceName_ = std::move(*found);
    sourceOpenName = sourceName_;  // the hit along PATH
  }
  paths_.FileExistsExpand(targetName_);  // only expands a target that already exists

  // Two names for one file would empty the source before it is read: refuse
  // equal names, and a target that already is the source under another name.
  if (UpperCaseString(targetName_) == UpperCaseString(sourceName_) ||
      files_.SameFile(sourceOpenName, targetOpenName)) {
    return ErrorExit("Same source and target file.");
  }

  std::unique_ptr<ByteSource> source = files_.OpenForReading(sourceOpenName);
  if (!source) return ErrorExit("I cannot open " + sourceName_);
  const ByteSource& openSource = *source;
  sourceFile_ = std::make_unique<LineReader>(std::make_unique<BreakableSource>(std::move(source), host_));

  // Everything the run allocates up front comes before the target is
  // created (and so emptied): a run that cannot start leaves it whole. The
  // options come first, since they choose the run and its tables.
  ParseOptions(parameters);
  ByteBuffer targetBuffer(LineWriter::kWriteBufferSize);
  if (options_.cleanup) {
    stripper_.emplace(table_);
  } else {
    // The translator builds its table pass at its first line: let that be now.
    TextLine firstLine("x");
    translator_.Translate(firstLine);
    translator_.modes().SwitchOff();
  }
  FileServices::Target target = files_.CreateTarget(targetOpenName, openSource);
  if (target.isSource) return ErrorExit("Same source and target file.");
  if (!target.sink) return ErrorExit(Message("I cannot create ", targetName_));
  targetFile_.emplace(std::move(target.sink), std::move(targetBuffer));  // in place: nothing left to allocate
  return kExitSuccess;
}

void Program::ParseOptions(const std::vector<std::string>& parameters) {
  options_.blankLineParagraphs = false;
  options_.cleanup = false;
  options_.lineBreakEachLine = false;
  for (std::size_t i = 2; i < parameters.size(); ++i) {
    const std::string word = CommandWord(parameters, i);
    if (word == "/BL+") options_.blankLineParagraphs = true;
    if (word == "/LB+") options_.lineBreakEachLine = true;
    if (word == "/AUTO") options_.autoHeaders = true;
    if (word == "/AUTOFULL") options_.autoFull = true;
    if (word == "/CLEANUP") options_.cleanup = true;
    if (word == "/REV") options_.reverse = true;
  }

  translator_.modes().SwitchOff();
  if (options_.reverse) options_.autoHeaders = false;
  lineCounter_ = 0;
  if (options_.autoFull) {
    options_.autoHeaders = true;
    options_.blankLineParagraphs = true;
  }
}

}  // namespace tagloom
