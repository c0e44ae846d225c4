// One planned job: convert one input into its target, or check it; and
// many jobs on several threads.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "converter/code_table.h"
#include "converter/runs.h"
#include "converter/text_file.h"
#include "converter/translator.h"
#include "platform/file_system.h"
#include "tloom/messages.h"
#include "tloom/options.h"
#include "tloom/plan.h"

namespace tagloom::tloom {

struct JobSetup {
  const Settings& settings;
  const CodeTable& table;  // read only while jobs run
  RunOptions options;
  System& system;
  Progress& progress;
  // Whether a job's reader works ahead on threads of its own (see
  // LineReader::PrepareAhead): not where the jobs at once already keep the
  // processors busy.
  LineReader::Ahead ahead = LineReader::Ahead::kOn;
};

// How a job's reader works ahead where workers jobs run at once on a
// machine of processors: each may take up to three threads.
LineReader::Ahead AheadFor(std::size_t workers, unsigned processors);

// Says one whole message line of the job.
using Say = std::function<void(std::string)>;

// What one thread's jobs build once and use again, one after the other:
// a stripper costs more to build than a small file takes to strip.
struct JobTools {
  std::optional<LineStripper> stripper;
};

// Each returns false when the job failed or, for a check, found something.
bool ConvertJob(const Job& job, const JobSetup& setup, JobTools& tools, const Say& say);
bool CheckJob(const Job& job, const JobSetup& setup, const Say& say);

// The number of threads RunInParallel takes for count jobs on up to threads.
std::size_t WorkersFor(std::size_t count, unsigned threads);
// Calls work for 0 to count - 1, on up to threads threads at once, taking
// the numbers in order as threads come free; worker: which of them (0 to
// WorkersFor - 1) calls it.
void RunInParallel(std::size_t count, unsigned threads,
                   const std::function<void(std::size_t job, std::size_t worker)>& work);

}  // namespace tagloom::tloom
