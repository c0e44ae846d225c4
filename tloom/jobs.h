// One planned job: convert one input into its target, or check it; and
// many jobs on several threads.
#pragma once

#include <functional>
#include <string>

#include "converter/code_table.h"
#include "converter/translator.h"
#include "tloom/messages.h"
#include "tloom/options.h"
#include "tloom/plan.h"
#include "platform/file_system.h"

namespace tagloom::tloom {

struct JobSetup {
  const Settings& settings;
  const CodeTable& table;  // read only while jobs run
  RunOptions options;
  System& system;
  Progress& progress;
};

// Says one whole message line of the job.
using Say = std::function<void(std::string)>;

// Each returns false when the job failed or, for a check, found something.
bool ConvertJob(const Job& job, const JobSetup& setup, const Say& say);
bool CheckJob(const Job& job, const JobSetup& setup, const Say& say);

// Calls work for 0 to count - 1, on up to threads threads at once, taking
// the numbers in order as threads come free.
void RunInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace tagloom::tloom
