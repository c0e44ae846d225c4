// From the command line to the jobs: file names in both systems' styles,
// where each input's target goes, and the runs refused before anything is
// written; then a target written whole or not at all whatever fails.
#include "tloom/plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "tloom/target.h"
#include "tloom_memory_system.h"

namespace tagloom::tloom {
namespace {

using testing_support::MemorySystem;

// Runs command lines through ParseCommandLine and MakePlan and compares the jobs, refusals and
// folder with what each table row expects, after a first check of the path functions. The tests
// from AtomicTarget on build a Job by hand and take a target through OpenTarget, Write and Close
// to Commit, or to Abandon when a step fails. They then compare the bytes and file names left
// behind. Files, links, devices and faults come from a MemorySystem that each of these tests makes
// anew, so nothing carries over between them.
const PathStyle kPosix{"/", '/', false};
// The colon counts as a separator here, so C:a.txt has the folder part C:, while the same name has
// none under kPosix. The flag makes names that differ in case alone compare as equal.
const PathStyle kWindows{"\\/:", '\\', true};

TEST(FileNames, InBothStyles) {
  EXPECT_EQ(FolderPart("docs/a.txt", kPosix), "docs/");
  EXPECT_EQ(FolderPart("a.txt", kPosix), "");
  EXPECT_EQ(FolderPart("C:a.txt", kWindows), "C:");
  EXPECT_EQ(FolderPart("C:\\x/y\\a.txt", kWindows), "C:\\x/y\\");
  EXPECT_EQ(FolderPart("C:a.txt", kPosix), "");
  EXPECT_EQ(StemOf("docs/a.b.txt", kPosix), "a.b");
  // The dot in docs.d belongs to the folder, so README has no extension to lose. A leading dot, as
  // in .profile, starts none either.
  EXPECT_EQ(StemOf("docs.d/README", kPosix), "README");
  EXPECT_EQ(StemOf(".profile", kPosix), ".profile");
  // With no extension to replace, the new one is appended; page.HTM below has one and loses it.
  EXPECT_EQ(WithExtension("docs.d/README", "htm", kPosix), "docs.d/README.htm");
  EXPECT_EQ(WithExtension("x\\page.HTM", "txt", kWindows), "x\\page.txt");
  EXPECT_EQ(WithExtension(".profile", "htm", kPosix), ".profile.htm");
  EXPECT_EQ(InFolder("out", "a.htm", kPosix), "out/a.htm");
  EXPECT_EQ(InFolder("out/", "a.htm", kPosix), "out/a.htm");
  // A drive counts as already ended by its colon: D:\\a.htm would name the root of the drive
  // instead of its current folder.
  EXPECT_EQ(InFolder("D:", "a.htm", kWindows), "D:a.htm");
  EXPECT_EQ(ComparableName("A.htm", kWindows), ComparableName("a.HTM", kWindows));
  EXPECT_NE(ComparableName("A.htm", kPosix), ComparableName("a.htm", kPosix));
}

// One command line with its outcome. A refused run still lists its jobs, so a row can fill both
// lists; a row with a usageError is compared on that text alone.
struct PlanCase {
  // Also becomes part of the gtest name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::function<void(MemorySystem&)> prepare;
  std::vector<std::string> arguments;
  std::vector<std::string> jobs;      // "input > target", "-" for standard input and output
  std::vector<std::string> refusals;  // whole messages
  std::string usageError = "";        // a part of it
  std::string folderToMake = "";
};

// gtest finds this through the argument's namespace and shows the row's name when a case fails,
// instead of its raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Planning : public testing::TestWithParam<PlanCase> {};

TEST_P(Planning, GivesTheJobsOrRefuses) {
  const PlanCase& c = GetParam();
  MemorySystem system;
  // Rows with nullptr run on an empty system; calling an empty std::function would throw.
  if (c.prepare) c.prepare(system);
  const ParseResult parsed = ParseCommandLine(c.arguments, Defaults{1, false});
  // Usage errors expected by the table come from MakePlan, so each row must get through the parser
  // first.
  ASSERT_EQ(parsed.kind, ParseResult::Kind::kRun) << parsed.text;
  const Plan plan = MakePlan(parsed.settings, system);

  if (!c.usageError.empty()) {
    ASSERT_TRUE(plan.usageError);
    EXPECT_NE(plan.usageError->find(c.usageError), std::string::npos) << *plan.usageError;
    // With a usage error the plan's other parts are not compared.
    return;
  }
  // The message is streamed only when the assertion fails, which is when usageError holds a value
  // to read.
  ASSERT_FALSE(plan.usageError) << *plan.usageError;
  std::vector<std::string> jobs;
  // A --check job has an empty target, which gives "a.txt > " with nothing after the sign.
  for (const Job& job : plan.jobs) jobs.push_back(job.input + " > " + job.target);
  EXPECT_EQ(jobs, c.jobs);
  EXPECT_EQ(plan.refusals, c.refusals);
  EXPECT_EQ(plan.folderToMake.value_or(""), c.folderToMake);
}

// One file lies in a folder and one does not, so rows can show that -o with a folder drops an
// input's own folder: docs/b.txt goes to site/b.htm.
void TwoTexts(MemorySystem& system) {
  system.AddFolder("docs");
  system.AddFile("a.txt", "a");
  system.AddFile("docs/b.txt", "b");
}

// How -o is read depends on the system and the inputs. For one file, docs is an existing folder
// and gives docs/a.htm, x/y.htm is taken as a file, and new/ asks for a folder because of its
// trailing slash. With two inputs site is a folder even without the slash.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Planning,
    testing::Values(
        PlanCase{"StandardInputToStandardOutput", nullptr, {}, {"- > -"}, {}},
        PlanCase{"DashAlone", nullptr, {"-"}, {"- > -"}, {}},
        PlanCase{"StandardInputToAFile", nullptr, {"-o", "out.htm"}, {"- > out.htm"}, {}},
        PlanCase{"FilesBesideThemselves", TwoTexts, {"a.txt", "docs/b.txt"}, {"a.txt > a.htm", "docs/b.txt > docs/b.htm"}, {}},
        PlanCase{"ReverseAndCleanGiveText", TwoTexts, {"-c", "a.txt"}, {"a.txt > a.txt"},
                 {"tloom: a.txt: the target of a.txt would be the file itself; name another with -o"}},
        PlanCase{"ChosenExtension", TwoTexts, {"--ext", "html", "a.txt"}, {"a.txt > a.html"}, {}},
        PlanCase{"OneFileToStandardOutput", TwoTexts, {"a.txt", "-o", "-"}, {"a.txt > -"}, {}},
        PlanCase{"OneFileToAFile", TwoTexts, {"a.txt", "-o", "x/y.htm"}, {"a.txt > x/y.htm"}, {}},
        PlanCase{"OneFileIntoAFolder", TwoTexts, {"a.txt", "-o", "docs"}, {"a.txt > docs/a.htm"}, {}},
        PlanCase{"OneFileIntoANewFolder", TwoTexts, {"a.txt", "-o", "new/"}, {"a.txt > new/a.htm"}, {}, "", "new/"},
        PlanCase{"SeveralIntoANewFolder", TwoTexts, {"a.txt", "docs/b.txt", "-o", "site"},
                 {"a.txt > site/a.htm", "docs/b.txt > site/b.htm"}, {}, "", "site"},
        PlanCase{"CheckHasNoTargets", TwoTexts, {"--check", "a.txt", "docs/b.txt"}, {"a.txt > ", "docs/b.txt > "}, {}},
        PlanCase{"PageWithoutOutput",
                 [](MemorySystem& s) { s.AddFile("page.htm", "x"); },
                 {"page.htm"},
                 {"page.htm > page.htm"},
                 {"tloom: page.htm: the target of page.htm would be the file itself; name another with -o"}},
        PlanCase{"TargetIsAnotherInput",
                 [](MemorySystem& s) {
                   // Both inputs lead to a.htm, yet each gets its own refusal: for a.txt it is
                   // another input, for a.htm it is itself.
                   s.AddFile("a.txt", "a");
                   s.AddFile("a.htm", "h");
                 },
                 {"a.txt", "a.htm"},
                 {"a.txt > a.htm", "a.htm > a.htm"},
                 {"tloom: a.htm: the target of a.txt would overwrite the input a.htm",
                  "tloom: a.htm: the target of a.htm would be the file itself; name another with -o"}},
        PlanCase{"TargetIsALinkToAnInput",
                 [](MemorySystem& s) {
                   s.AddFile("a.txt", "a");
                   // The names differ, but writing to a.htm would reach a.txt, so comparing names
                   // is not enough to find this.
                   s.AddLink("a.htm", "a.txt");
                 },
                 {"a.txt"},
                 {"a.txt > a.htm"},
                 {"tloom: a.htm: the target of a.txt would be the file itself; name another with -o"}},
        PlanCase{"TargetIsAHardLinkOfAnInput",
                 [](MemorySystem& s) {
                   s.AddFile("a.txt", "a");
                   // The third argument makes a.htm a second name of the file a.txt, with no link
                   // to follow.
                   s.AddFile("a.htm", "", "a.txt");
                 },
                 {"a.txt"},
                 {"a.txt > a.htm"},
                 {"tloom: a.htm: the target of a.txt would be the file itself; name another with -o"}},
        PlanCase{"TwoInputsOneTarget", TwoTexts, {"a.txt", "docs/b.txt", "a.txt", "-o", "docs"},
                 {"a.txt > docs/a.htm", "docs/b.txt > docs/b.htm", "a.txt > docs/a.htm"},
                 {"tloom: docs/a.htm: the target of both a.txt and a.txt"}},
        PlanCase{"TwoNamesOfOneNewTarget",
                 [](MemorySystem& s) {
                   s.AddFile("a.txt", "a");
                   // a.htm does not exist yet, so the clash has to be found from the target names
                   // alone.
                   s.AddFile("a.md", "a");
                 },
                 {"a.txt", "a.md"},
                 {"a.txt > a.htm", "a.md > a.htm"},
                 {"tloom: a.htm: the target of both a.txt and a.md"}},
        PlanCase{"StandardOutputIsTheInput",
                 [](MemorySystem& s) {
                   s.AddFile("a.txt", "a");
                   // Stands for output redirected onto the input, which would destroy a.txt while
                   // it is being read.
                   s.standardOutputFile = "a.txt";
                 },
                 {"a.txt", "-o", "-"},
                 {"a.txt > -"},
                 {"tloom: -: standard output is the input a.txt"}},
        PlanCase{"StandardInputIsTheTarget",
                 [](MemorySystem& s) {
                   s.AddFile("a.htm", "a");
                   s.standardInputFile = "a.htm";
                 },
                 {"-o", "a.htm"},
                 {"- > a.htm"},
                 {"tloom: a.htm: the target of - would be the file itself; name another with -o"}},
        PlanCase{"DashAmongFiles", TwoTexts, {"a.txt", "-"}, {}, {}, "standard input (-)"},
        PlanCase{"SeveralToStandardOutput", TwoTexts, {"a.txt", "docs/b.txt", "-o", "-"}, {}, {}, "-o - takes one FILE"},
        PlanCase{"SeveralIntoAFile",
                 [](MemorySystem& s) {
                   TwoTexts(s);
                   // An existing plain file cannot take two targets, which is a usage error and
                   // leaves no jobs to compare.
                   s.AddFile("out", "");
                 },
                 {"a.txt", "docs/b.txt", "-o", "out"},
                 {},
                 {},
                 "is no folder"},
        PlanCase{"StandardInputIntoAFolder", TwoTexts, {"-o", "docs"}, {}, {}, "standard input has no name"}),
    [](const auto& test) { return std::string(test.param.name); });

// A target under faults: the old bytes stay, or the new ones are all there;
// no temporary file is ever left behind.
struct TargetFault {
  const char* name;
  std::function<void(MemorySystem::WriteFaults&)> fault;
};

void PrintTo(const TargetFault& c, std::ostream* os) { *os << c.name; }

// The TEST_P cases run under the suite name Faults/AtomicTarget, so the plain TESTs below can use
// AtomicTarget without this fixture.
class AtomicTarget : public testing::TestWithParam<TargetFault> {};

TEST_P(AtomicTarget, LeavesTheOldTargetWhenAnythingFails) {
  MemorySystem system;
  system.AddFile("a.htm", "old");
  // Faults are filed under the final target's name and must be set before OpenTarget, where a
  // failed creation already shows.
  GetParam().fault(system.faults["a.htm"]);
  Job job;
  job.input = "a.txt";
  job.output = Job::Output::kFile;
  job.target = "a.htm";
  const std::string text(100, 'n');

  // failsAt is just the place where the text is cut into two writes, from 0 and 100 up to 100 and
  // 0; whether a write fails is decided by the fault.
  for (std::size_t failsAt = 0; failsAt <= text.size(); failsAt += 10) {
    std::string error;
    std::unique_ptr<Target> target = OpenTarget(system, job, std::nullopt, error);
    if (!target) {
      EXPECT_EQ(error, "cannot create a file in its folder: Permission denied");
    } else {
      // A failed first write skips the second, and the target is then abandoned.
      const bool written = target->Write(text.data(), failsAt) && target->Write(text.data() + failsAt, 100 - failsAt);
      if (written && target->Close()) {
        // No Abandon follows a failed Commit, so Commit itself has to leave no temporary file, as
        // the check of the names below demands.
        if (!target->Commit(error)) {
          EXPECT_NE(error, "");
        }
      } else {
        target->Abandon();
      }
    }
    const std::string now = *system.Read("a.htm");
    // A mixture or a shortened text fails here, whichever step broke.
    EXPECT_TRUE(now == "old" || now == text) << now;
    EXPECT_EQ(system.FileNames(), std::set<std::string>{"a.htm"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AtomicTarget,
    testing::Values(TargetFault{"WriteAtEveryTenthByte", [](auto& f) { f.writeFailsAt = 37; }},
                    TargetFault{"DiskFullAtOnce", [](auto& f) { f.writeFailsAt = 0; }},
                    TargetFault{"Close", [](auto& f) { f.closeFails = true; }},
                    TargetFault{"Rename", [](auto& f) { f.renameFails = true; }},
                    TargetFault{"Create", [](auto& f) { f.createFails = true; }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AtomicTarget, TakesNothingOnceAbandoned) {
  MemorySystem system;
  system.AddFile("a.htm", "old");
  Job job;
  job.output = Job::Output::kFile;
  job.target = "a.htm";
  std::string error;
  std::unique_ptr<Target> target = OpenTarget(system, job, std::nullopt, error);
  ASSERT_TRUE(target && target->Write("new", 3));
  target->Abandon();
  EXPECT_FALSE(target->Write("late", 4));  // a line writer flushing as it goes
  EXPECT_EQ(system.FileNames(), std::set<std::string>{"a.htm"});
  // Bytes sent to standard output cannot be taken back, so "part" stays, but nothing may follow it
  // after Abandon.
  job.output = Job::Output::kStandardOutput;
  std::unique_ptr<Target> output = OpenTarget(system, job, std::nullopt, error);
  ASSERT_TRUE(output->Write("part", 4));
  output->Abandon();
  EXPECT_FALSE(output->Write("late", 4));
  EXPECT_EQ(system.standardOutput, "part");
}

TEST(AtomicTarget, IsNeverTheOpenInput) {
  MemorySystem system;
  system.AddFile("a.txt", "a");
  system.AddLink("a.htm", "a.txt");
  Job job;
  job.input = "a.txt";
  job.output = Job::Output::kFile;
  job.target = "a.htm";
  std::string error;
  // MakePlan is not involved here: OpenTarget compares the identity of the input already open with
  // the file that the target's link leads to.
  std::unique_ptr<InputFile> input = system.OpenInput("a.txt", error);
  EXPECT_FALSE(OpenTarget(system, job, input->Identity(), error));
  EXPECT_EQ(error, "is the input a.txt itself");
  EXPECT_EQ(system.FileNames(), std::set<std::string>{"a.txt"});
}

TEST(AtomicTarget, ReplacesTheOldTargetWhenComplete) {
  MemorySystem system;
  system.AddFile("a.htm", "old");
  Job job;
  job.output = Job::Output::kFile;
  job.target = "a.htm";
  std::string error;
  std::unique_ptr<Target> target = OpenTarget(system, job, std::nullopt, error);
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->Write("new", 3));
  EXPECT_EQ(*system.Read("a.htm"), "old");  // the old target stays until the new one is complete
  // Closing can still fail, so it comes before Commit, while the old file is there to keep.
  ASSERT_TRUE(target->Close());
  ASSERT_TRUE(target->Commit(error));
  EXPECT_EQ(*system.Read("a.htm"), "new");
  EXPECT_EQ(system.FileNames(), std::set<std::string>{"a.htm"});
}

TEST(AtomicTarget, ALinkKeepsLeadingToTheNewFile) {
  MemorySystem system;
  system.AddFolder("real");
  system.AddFile("real/a.htm", "old");
  system.AddLink("a.htm", "real/a.htm");
  Job job;
  job.output = Job::Output::kFile;
  job.target = "a.htm";
  std::string error;
  std::unique_ptr<Target> target = OpenTarget(system, job, std::nullopt, error);
  ASSERT_TRUE(target && target->Write("new", 3) && target->Close() && target->Commit(error));
  // Had the link itself been replaced, real/a.htm would still hold "old" and a.htm would be listed
  // as a file of its own.
  EXPECT_EQ(*system.Read("real/a.htm"), "new");
  EXPECT_EQ(system.FileNames(), std::set<std::string>{"real/a.htm"});
}

TEST(AtomicTarget, DevicesAreWrittenInPlaceAndFoldersNotAtAll) {
  MemorySystem system;
  system.AddDevice("dev");
  system.AddFolder("dir");
  Job job;
  job.output = Job::Output::kFile;
  job.target = "dev";
  std::string error;
  std::unique_ptr<Target> device = OpenTarget(system, job, std::nullopt, error);
  ASSERT_TRUE(device && device->Write("x", 1));
  // The byte is there before any Close or Commit, and no temporary file stands beside the device.
  EXPECT_EQ(*system.Read("dev"), "x");
  EXPECT_EQ(system.FileNames(), std::set<std::string>{"dev"});
  job.target = "dir";
  EXPECT_FALSE(OpenTarget(system, job, std::nullopt, error));
  EXPECT_EQ(error, "is a folder");
}

}  // namespace
}  // namespace tagloom::tloom
