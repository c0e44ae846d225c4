/*
 * Takes the program from its arguments to an exit code. Run parses the command line, expands the
 * file names, loads the code table, makes the plan and creates a missing output folder, and only
 * then starts the jobs; a failure at one of these stages ends the run before the next. RunJobs
 * gives all jobs one read-only setup, one message board and one progress record, and turns their
 * results into a single exit code.
 */
#include "tloom/program.h"

#include <optional>
#include <thread>

#include "converter/code_table.h"
#include "converter/configuration.h"
#include "tloom/jobs.h"
#include "tloom/messages.h"
#include "tloom/plan.h"
#include "tloom/streams.h"

namespace tagloom::tloom {
namespace {

// A single file this large shows the progress bar.
constexpr std::uint64_t kLargeInput = 4 * 1024 * 1024;

// Notes whether reading ever failed; the configuration loader itself stops
// at a failure without a word.
class FailureWatch : public ByteSource {
 public:
  explicit FailureWatch(ByteSource& source) : source_(source) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    const std::ptrdiff_t count = source_.Read(buffer, size);
    if (count < 0) failed = true;
    return count;
  }
  // Leaves the source open; LoadCodeTable closes the file itself.
  bool Close() override { return true; }
  bool failed = false;

 private:
  ByteSource& source_;
};

std::optional<std::uint64_t> InputSize(const Job& job, System& system) {
  if (job.input == kStandardName) return system.StandardInput()->Size();
  return system.Inspect(job.input).size;
}

// Expects a plan with at least one job, as a plan without several jobs is judged by its first. A
// single input of unknown size gets no bar, nor does one of exactly kLargeInput bytes.
bool ShowsProgressBar(const Plan& plan, const Settings& settings, System& system) {
  if (settings.quiet || !system.StandardErrorIsTerminal()) return false;
  if (plan.jobs.size() > 1) return true;
  const std::optional<std::uint64_t> size = InputSize(plan.jobs.front(), system);
  return size && *size > kLargeInput;
}

int RunJobs(const Plan& plan, const Settings& settings, const CodeTable& table, System& system) {
  Progress progress;
  progress.totalFiles = plan.jobs.size();
  MessageBoard board(system, plan.jobs.size());
  const bool bar = ShowsProgressBar(plan, settings, system);
  // By bytes when every input's size is known, else by files.
  for (const Job& job : plan.jobs) {
    if (!bar) break;
    const std::optional<std::uint64_t> size = InputSize(job, system);
    if (!size) {
      progress.totalBytes = 0;
      break;
    }
    progress.totalBytes += *size;
  }
  JobSetup setup{settings, table, ResolveRunOptions(settings), system, progress};
  setup.ahead = AheadFor(WorkersFor(plan.jobs.size(), settings.jobs), std::thread::hardware_concurrency());
  // Holds char and not bool: vector<bool> packs its elements into shared bits, so workers writing
  // neighbouring results at once would race. With char each job has a memory location of its own.
  std::vector<char> failed(plan.jobs.size(), 0);
  {
    std::optional<ProgressBar> progressBar;
    if (bar) progressBar.emplace(board, progress);
    // Sized by the same WorkersFor call that RunInParallel makes, so each worker number has its
    // entry, and no two threads share a stripper.
    std::vector<JobTools> tools(WorkersFor(plan.jobs.size(), settings.jobs));
    RunInParallel(plan.jobs.size(), settings.jobs, [&](std::size_t i, std::size_t worker) {
      const Say say = [&board, i](std::string line) { board.Say(i, std::move(line)); };
      const bool done = settings.mode == Mode::kCheck ? CheckJob(plan.jobs[i], setup, say)
                                                      : ConvertJob(plan.jobs[i], setup, tools[worker], say);
      failed[i] = done ? 0 : 1;
      progress.filesDone.fetch_add(1);
      // Must come after the job's last message, because it lets the messages kept for later jobs
      // out.
      board.Done(i);
    });
  }
  for (char failure : failed) {
    if (failure) return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

int TloomProgram::UsageError(const std::string& text) {
  system_.WriteStandardError("tloom: " + text + " (try 'tloom --help')\n");
  return kExitUsage;
}

// Only a file named in the settings is required. If the default one is missing, the built-in table
// is used, with a word about it only under verbose; if it cannot be opened or read, a warning is
// given and the run goes on. The same troubles with a named file end the run with kExitUsage.
int TloomProgram::LoadCodeTable(const Settings& settings, CodeTable& table) {
  const auto say = [this](const std::string& text) { system_.WriteStandardError("tloom: " + text + "\n"); };
  if (settings.noConfiguration) {
    if (settings.verbose) say("built-in code table used (--no-config)");
    return kExitSuccess;
  }
  const bool named = settings.configuration.has_value();
  const std::string name = named ? *settings.configuration : std::string(kConfigurationFileName);
  ConfigurationOpen status;
  std::string error;
  std::unique_ptr<InputFile> file = system_.OpenConfiguration(name, status, error);
  if (status == ConfigurationOpen::kMissing && !named) {
    if (settings.verbose) say("no " + name + " here; built-in code table used");
    return kExitSuccess;
  }
  if (status == ConfigurationOpen::kNotRegular) error = "not a regular file";
  if (file) {
    FailureWatch watch(*file);
    LineReader reader(std::make_unique<BorrowedSource>(watch));
    LoadConfiguration(table, reader);
    file->Close();
    if (!watch.failed) {
      if (settings.verbose) say(name + ": code table file used");
      return kExitSuccess;
    }
    error = "read error: " + file->ErrorText();
    // Rows loaded before the read error are dropped, so the run uses the whole built-in table and
    // not a mixture.
    table = CodeTable();
  }
  if (named) {
    say(name + ": " + error);
    return kExitUsage;
  }
  say(name + ": " + error + "; built-in code table used");
  return kExitSuccess;
}

int TloomProgram::Run(const std::vector<std::string>& arguments, const Defaults& defaults) {
  ParseResult parsed = ParseCommandLine(arguments, defaults);
  if (parsed.kind == ParseResult::Kind::kUsageError) return UsageError(parsed.text);
  if (parsed.kind != ParseResult::Kind::kRun) {
    std::unique_ptr<OutputStream> out = system_.StandardOutput();
    std::string text = parsed.text;
    if (text.empty() || text.back() != '\n') text += '\n';
    // Success needs both the write and the close to work, so an error that shows only on closing
    // still changes the exit code.
    if (out->Write(text.data(), text.size()) && out->Close()) return kExitSuccess;
    system_.WriteStandardError("tloom: -: write error: " + out->ErrorText() + "\n");
    return kExitFailure;
  }

  Settings& settings = parsed.settings;
  std::vector<std::string> files;
  // One argument may expand to several names. This is done before planning, so that MakePlan sees
  // the final list.
  for (const std::string& file : settings.files) {
    for (std::string& name : system_.ExpandFileArgument(file)) files.push_back(std::move(name));
  }
  settings.files = std::move(files);

  CodeTable table;
  if (const int failure = LoadCodeTable(settings, table); failure != kExitSuccess) return failure;

  const Plan plan = MakePlan(settings, system_);
  if (plan.usageError) return UsageError(*plan.usageError);
  // All refusals are printed before the run ends, and the folder is made only when there are none.
  for (const std::string& refusal : plan.refusals) system_.WriteStandardError(refusal + "\n");
  if (!plan.refusals.empty()) return kExitFailure;
  if (plan.folderToMake) {
    std::string error;
    if (!system_.MakeDirectories(*plan.folderToMake, error)) {
      system_.WriteStandardError("tloom: " + *plan.folderToMake + ": cannot create the folder: " + error + "\n");
      return kExitFailure;
    }
  }
  return RunJobs(plan, settings, table, system_);
}

}  // namespace tagloom::tloom
