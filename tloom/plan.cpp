/*
 * Pairs inputs with targets and looks for collisions before anything is written. MakePlan settles
 * the list of inputs, Route decides once for the whole run where targets go, and TargetOf applies
 * that to one input at a time. When the jobs are complete, RefuseConflicts compares their targets
 * with the inputs and with each other, by file identity where there is one, so two names for one
 * file are recognised. Impossible command lines end in usageError, collisions in refusals; the
 * caller must check both before running the jobs.
 */
#include "tloom/plan.h"

#include <algorithm>
#include <map>

#include "platform/file_names.h"

namespace tagloom::tloom {
namespace {

// At most one member is set. With none, a target is placed beside its input.
struct Routing {
  bool toStandardOutput = false;
  std::optional<std::string> folder;  // the targets go into it
  std::optional<std::string> file;    // the one target
};

// Where -o (or its absence) sends the targets; a usage error when the
// command line asks for something impossible.
std::optional<std::string> Route(const Settings& settings, const std::vector<std::string>& inputs, System& system,
                                 Routing& routing, Plan& plan) {
  const bool several = inputs.size() > 1;
  // Needs at least one input, which MakePlan ensures by putting in "-" for an empty list.
  const bool standardInput = inputs.front() == kStandardName;
  if (!settings.output) {
    routing.toStandardOutput = standardInput;
    return std::nullopt;
  }
  const std::string& output = *settings.output;
  if (output == kStandardName) {
    if (several) return "-o - takes one FILE: several files make several targets (give -o a folder)";
    routing.toStandardOutput = true;
    return std::nullopt;
  }
  const NodeInfo node = system.Inspect(output);
  // A single input with "-o out" makes a file named out, unless out is an existing folder; "-o
  // out/" means a folder even when it is missing. With several inputs, a missing out is taken for
  // a folder.
  if (!several && node.kind != NodeKind::kDirectory && !EndsWithSeparator(output, system.Style())) {
    routing.file = output;
    return std::nullopt;
  }
  if (node.kind != NodeKind::kDirectory && node.kind != NodeKind::kMissing) {
    return "-o " + output + " is no folder: several files make several targets";
  }
  if (standardInput) return "standard input has no name to give a target in a folder: give -o a file or -";
  // Only noted here. The folder is made after the refusals have been checked, so a refused run
  // leaves no empty folder behind.
  if (node.kind == NodeKind::kMissing) plan.folderToMake = output;
  routing.folder = output;
  return std::nullopt;
}

std::string TargetOf(const std::string& input, const Routing& routing, const std::string& extension,
                     const PathStyle& style) {
  if (routing.file) return *routing.file;
  const std::string beside = WithExtension(input, extension, style);
  // Only the name part is kept: a/x.txt and b/x.txt with "-o out" both lead to x.htm in out, which
  // RefuseConflicts then catches.
  if (routing.folder) return InFolder(*routing.folder, NamePart(beside, style), style);
  return beside;
}

struct InputIdentity {
  std::string input;
  FileIdentity identity;
};

// The inputs' identities by name: a FIFO opened here and closed again would
// leave its writer without a reader. Each job checks again on the input it
// has opened (see OpenTarget).
std::vector<InputIdentity> IdentitiesOf(const std::vector<Job>& jobs, System& system) {
  std::vector<InputIdentity> identities;
  for (const Job& job : jobs) {
    const std::optional<FileIdentity> identity =
        job.input == kStandardName ? system.StandardInput()->Identity() : system.Inspect(job.input).identity;
    // Inputs without an identity, such as names that cannot be found, are left out; they cannot
    // match a target.
    if (identity) identities.push_back({job.input, *identity});
  }
  return identities;
}

const InputIdentity* InputWithIdentity(const std::vector<InputIdentity>& identities,
                                       const std::optional<FileIdentity>& identity) {
  // A target that does not exist yet has no identity, so it cannot be an input.
  if (!identity) return nullptr;
  for (const InputIdentity& input : identities) {
    if (input.identity == *identity) return &input;
  }
  return nullptr;
}

// One text for each place a target can be: the file it is, else the folder
// and name it would get, else its name.
std::string PlaceOf(const NodeInfo& node, const PathStyle& style) {
  // The leading word keeps the three forms apart. An existing target with device 5 and file 77
  // gives "file 5:77" under whatever name it was reached; a new x.htm in folder 5:12 gives "in
  // 5:12/" and its comparable name, so different spellings of the folder's path still meet.
  if (node.identity) return "file " + std::to_string(node.identity->device) + ":" + std::to_string(node.identity->file);
  const std::string name = ComparableName(NamePart(node.path, style), style);
  if (node.folder) {
    return "in " + std::to_string(node.folder->device) + ":" + std::to_string(node.folder->file) + "/" + name;
  }
  return "name " + ComparableName(node.path, style);
}

void RefuseConflicts(Plan& plan, System& system) {
  // Collected before the loop, so a target is compared with later inputs as well as earlier ones.
  const std::vector<InputIdentity> inputs = IdentitiesOf(plan.jobs, system);
  // Holds pointers into plan.jobs, which must not grow or shrink while this map is in use.
  std::map<std::string, const Job*> places;
  for (Job& job : plan.jobs) {
    if (job.output == Job::Output::kStandardOutput) {
      if (const InputIdentity* input = InputWithIdentity(inputs, system.StandardOutputIdentity())) {
        plan.refusals.push_back("tloom: -: standard output is the input " + input->input);
      }
      continue;
    }
    job.targetNode = system.Inspect(job.target);
    if (const InputIdentity* input = InputWithIdentity(inputs, job.targetNode.identity)) {
      plan.refusals.push_back(
          input->input == job.input
              ? "tloom: " + job.target + ": the target of " + job.input + " would be the file itself; name another with -o"
              : "tloom: " + job.target + ": the target of " + job.input + " would overwrite the input " + input->input);
      // A refused target claims no place, so one job adds at most one refusal.
      continue;
    }
    // emplace keeps the first job at a place: if three inputs share a target, the second and the
    // third are each reported against the first.
    const auto [place, isNew] = places.emplace(PlaceOf(job.targetNode, system.Style()), &job);
    if (!isNew) {
      plan.refusals.push_back("tloom: " + job.target + ": the target of both " + place->second->input + " and " +
                              job.input);
    }
  }
}

}  // namespace

std::string TargetExtension(const Settings& settings) {
  if (settings.extension) return *settings.extension;
  return settings.mode == Mode::kForward ? "htm" : "txt";
}

Plan MakePlan(const Settings& settings, System& system) {
  Plan plan;
  std::vector<std::string> inputs = settings.files;
  if (inputs.empty()) inputs.push_back(kStandardName);
  // This also refuses "-" given twice. From here on, a first input of "-" means that it is the
  // only one.
  if (inputs.size() > 1 && std::count(inputs.begin(), inputs.end(), kStandardName) > 0) {
    plan.usageError = "standard input (-) is a FILE of its own: give it alone";
    return plan;
  }
  // A check writes nothing, so its jobs keep Output::kNone and need neither routing nor a search
  // for conflicts.
  if (settings.mode == Mode::kCheck) {
    for (const std::string& input : inputs) {
      Job job;
      job.input = input;
      plan.jobs.push_back(std::move(job));
    }
    return plan;
  }

  Routing routing;
  if (std::optional<std::string> wrong = Route(settings, inputs, system, routing, plan)) {
    plan.usageError = std::move(wrong);
    return plan;
  }
  const std::string extension = TargetExtension(settings);
  for (const std::string& input : inputs) {
    Job job;
    job.input = input;
    if (routing.toStandardOutput) {
      job.output = Job::Output::kStandardOutput;
      job.target = kStandardName;
    } else {
      job.output = Job::Output::kFile;
      job.target = TargetOf(input, routing, extension, system.Style());
    }
    plan.jobs.push_back(std::move(job));
  }
  RefuseConflicts(plan, system);
  return plan;
}

}  // namespace tagloom::tloom
