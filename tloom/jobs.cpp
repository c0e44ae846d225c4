/*
 * Carries out one planned job, a conversion or a notation check, and spreads many jobs over
 * several threads. A conversion opens its input, looks for a title when the frame needs one and
 * the settings give none, then runs the body line by line into a target that is committed at the
 * end or abandoned when the run fails. A check reads its input once and only reports. Messages
 * leave through the say callback, failure comes back as false, and the jobs of one worker share
 * its JobTools.
 */
#include "tloom/jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "converter/document_run.h"
#include "converter/notation_check.h"
#include "platform/file_names.h"
#include "tloom/streams.h"
#include "tloom/target.h"

namespace tagloom::tloom {
namespace {

std::string Message(const std::string& file, const std::string& text) { return "tloom: " + file + ": " + text; }

std::unique_ptr<InputFile> OpenJobInput(const Job& job, System& system, std::string& error) {
  if (job.input == kStandardName) return system.StandardInput();
  return system.OpenInput(job.input, error);
}

// Cleaning gives the body alone whatever frame was asked for, even HTML5. The title is left unset
// here, since it may take a look into the input; ConvertJob adds it.
DocumentFrame FrameOf(const Job& job, const JobSetup& setup) {
  DocumentFrame frame;
  const Settings& settings = setup.settings;
  if (settings.frame == Frame::kFragment || settings.mode == Mode::kClean) {
    frame.kind = FrameKind::kBodyOnly;
  } else if (settings.frame == Frame::kHtml5) {
    frame.kind = FrameKind::kHtml5;
  }
  frame.reverse = setup.options.reverse;
  frame.skeleton = setup.options.autoHeaders;
  frame.sourceName = HtmlFromPlainText(job.input);
  frame.language = settings.language;
  frame.charset = settings.charset;
  frame.stylesheets = settings.stylesheets;
  return frame;
}

// What the body is read from once the title has been looked for: the input
// again from its start, or, for an input that cannot go back (a pipe), what
// was kept of it in a spool file followed by the rest.
struct TitledInput {
  std::optional<std::string> heading;
  std::unique_ptr<SpoolFile> spool;
  // Declared after spool, so it is destroyed first, while the spool it reads back still exists.
  std::unique_ptr<ByteSource> chain;
};

// Leaves the body readable from its first byte whatever the search consumed. An input that can
// rewind is set back and titled.chain stays null; otherwise the chain replays the spool and goes
// on with the input. Finding no heading is not a failure: TitleOf then falls back on the input's
// name.
bool FindHeading(InputFile& input, const JobSetup& setup, TitledInput& titled, std::string& error) {
  const bool reverse = setup.options.reverse;
  if (input.CanRewind()) {
    LineReader reader(std::make_unique<BorrowedSource>(input));
    titled.heading = FirstHeadingText(reader, setup.table, reverse);
    if (input.Rewind()) return true;
    error = "cannot read it again: " + input.ErrorText();
    return false;
  }
  titled.spool = setup.system.CreateSpool(error);
  if (!titled.spool) {
    error = "cannot keep it for a second reading: " + error;
    return false;
  }
  TeeSource tee(input, *titled.spool);
  {
    LineReader reader(std::make_unique<BorrowedSource>(tee));
    titled.heading = FirstHeadingText(reader, setup.table, reverse);
  }
  // An incomplete copy would lose part of the body, so the job ends here, before a target is
  // opened.
  if (tee.CopyFailed()) {
    error = "cannot keep it for a second reading: " + titled.spool->ErrorText();
    return false;
  }
  titled.chain = std::make_unique<ChainSource>(titled.spool->ReadBack(), input);
  return true;
}

std::string TitleOf(const Job& job, const JobSetup& setup, const std::optional<std::string>& heading) {
  if (setup.settings.title) return HtmlFromPlainText(*setup.settings.title);
  // With --escape a source's heading is text, & included; a page's heading
  // (-r) is HTML either way.
  const bool plainHeading = setup.settings.escape && !setup.options.reverse;
  if (heading) return plainHeading ? HtmlFromPlainText(*heading) : HtmlFromMarkupText(*heading);
  return HtmlFromPlainText(StemOf(job.input, setup.system.Style()));
}

// tloom carries lines whole, so nothing is cut and nothing is to be said
// of each line.
class QuietReport : public RunReport {
 public:
  void LineRead(std::int64_t) override {}
};

// Runs the document into an opened target and puts it in place.
bool WriteDocument(const Job& job, const JobSetup& setup, JobTools& tools, LineReader& reader,
                   const DocumentFrame& frame, InputFile& input, const Say& say) {
  std::string error;
  std::unique_ptr<Target> target = OpenTarget(setup.system, job, input.Identity(), error);
  if (!target) {
    say(Message(job.target, error));
    return false;
  }
  LineWriter writer(std::make_unique<BorrowedSink>(*target));
  if (!setup.settings.crlf) writer.UseLineEnd("\n");

  LineTranslator translator(setup.table, setup.options);
  TranslateStep<LongLine> translate(translator);
  std::optional<StripStep<LongLine>> strip;
  if (setup.options.cleanup) {
    // Built by the worker's first cleaning job and kept for its later ones. Nothing guards this,
    // so tools must belong to one worker alone.
    if (!tools.stripper) tools.stripper.emplace(setup.table);  // the table stays the same while jobs run
    strip.emplace(*tools.stripper);
  }
  // Stripping replaces translation instead of adding to it. With cleanup and escape both set, the
  // escaping step is built on strip, and translate is not used.
  LineStep<LongLine>& plainStep = strip ? static_cast<LineStep<LongLine>&>(*strip) : translate;
  std::optional<EscapingStep<LongLine>> escaping;
  if (setup.settings.escape) escaping.emplace(plainStep, setup.table, setup.options.reverse);
  LineStep<LongLine>& step = escaping ? static_cast<LineStep<LongLine>&>(*escaping) : plainStep;
  QuietReport report;
  const DocumentResult result = RunDocument(reader, writer, frame, step, report);

  if (result.outcome == DocumentOutcome::kReadFailed) {
    target->Abandon();
    say(Message(job.input, "read error: " + input.ErrorText()));
    return false;
  }
  if (result.outcome == DocumentOutcome::kGrewWithoutEnd) {
    target->Abandon();
    const std::string row =
        result.grewAtRow == kNoRowNamed ? "" : " (code table row " + std::to_string(result.grewAtRow) + ")";
    say(Message(job.input + ":" + std::to_string(result.lines), "line grows without end" + row));
    return false;
  }
  if (result.outcome == DocumentOutcome::kWriteFailed) {
    // Fetched before Abandon, so that the text is the one left by the failed write.
    const std::string reason = target->ErrorText();
    target->Abandon();
    say(Message(job.target, "write error: " + reason));
    return false;
  }
  if (!target->Commit(error)) {
    say(Message(job.target, error));
    return false;
  }
  return true;
}

}  // namespace

bool ConvertJob(const Job& job, const JobSetup& setup, JobTools& tools, const Say& say) {
  std::string error;
  std::unique_ptr<InputFile> input = OpenJobInput(job, setup.system, error);
  if (!input) {
    say(Message(job.input, error));
    return false;
  }
  DocumentFrame frame = FrameOf(job, setup);
  TitledInput titled;
  if (NeedsTitle(setup.settings)) {
    if (!setup.settings.title && !FindHeading(*input, setup, titled, error)) {
      say(Message(job.input, error));
      return false;
    }
    frame.titleHtml = TitleOf(job, setup, titled.heading);
  }
  ByteSource& body = titled.chain ? *titled.chain : static_cast<ByteSource&>(*input);

  // Only the reading of the body counts as progress. The title search goes past this counter, so a
  // file of 1000 bytes adds 1000 even when its start is read twice.
  CountingSource counting(body, setup.progress.bytesRead);
  LineReader reader(std::make_unique<BorrowedSource>(counting));
  reader.PrepareAhead(setup.ahead);
  const bool written = WriteDocument(job, setup, tools, reader, frame, *input, say);
  input->Close();
  return written;
}

namespace {

std::string FindingText(const NotationFinding& finding) {
  switch (finding.kind) {
    case NotationFinding::Kind::kLongLine:
      return "line of " + std::to_string(finding.length) + " characters; tagloom keeps only the first " +
             std::to_string(NotationChecker::kLineLimit);
    case NotationFinding::Kind::kLeftOn:
      return finding.code + " is switched on and not switched off by the end of the file" +
             (finding.count > 1 ? " (" + std::to_string(finding.count) + " times)" : "");
    case NotationFinding::Kind::kUnknownCode:
      return finding.code + " looks like a code but is none of the code table";
  }
  return "";
}

}  // namespace

// True means that the input was read to its end and nothing was found. Findings go out as
// input:line: text, without the prefix that Message gives to errors.
bool CheckJob(const Job& job, const JobSetup& setup, const Say& say) {
  std::string error;
  std::unique_ptr<InputFile> input = OpenJobInput(job, setup.system, error);
  if (!input) {
    say(Message(job.input, error));
    return false;
  }
  CountingSource counting(*input, setup.progress.bytesRead);
  LineReader reader(std::make_unique<BorrowedSource>(counting));
  NotationChecker checker(setup.table);
  bool found = false;
  const NotationChecker::Sink sink = [&](const NotationFinding& finding) {
    found = true;
    say(job.input + ":" + std::to_string(finding.line) + ": " + FindingText(finding));
  };
  LongLine line;
  LineReader::Result result;
  while ((result = reader.ReadLine(line)) == LineReader::Result::kLine) checker.CheckLine(line, sink);
  if (result == LineReader::Result::kFailed) {
    say(Message(job.input, "read error: " + input->ErrorText()));
    input->Close();
    return false;
  }
  // Reached only after a complete reading: after a read error, codes could seem left on merely
  // because their ends were not read.
  checker.Finish(sink);
  input->Close();
  return !found;
}

// Reckons three threads for each job. On 16 processors 5 workers need 15 and read ahead, 6 would
// need 18 and do not. If processors is 0, as hardware_concurrency may return, only a single worker
// reads ahead.
LineReader::Ahead AheadFor(std::size_t workers, unsigned processors) {
  // One job alone: the reader takes as many threads as the machine has
  // processors for.
  return workers <= 1 || workers * 3 <= processors ? LineReader::Ahead::kOn : LineReader::Ahead::kOff;
}

// The result is at least 1, even for no jobs or 0 threads; 3 jobs on 8 threads give 3.
// RunInParallel relies on this when it subtracts 1 from the unsigned result.
std::size_t WorkersFor(std::size_t count, unsigned threads) {
  return std::max<std::size_t>(std::min<std::size_t>(std::max(threads, 1u), count), 1);
}

// The calling thread is worker 0, so a single worker starts no thread at all. The joins at the end
// keep next and work alive for as long as helpers use them.
void RunInParallel(std::size_t count, unsigned threads,
                   const std::function<void(std::size_t job, std::size_t worker)>& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&](std::size_t number) {
    // The atomic fetch_add gives each number to one worker only; a worker ends when it draws a
    // number not below count.
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i, number);
  };
  const std::size_t helpers = WorkersFor(count, threads) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t i = 1; i <= helpers; ++i) pool.emplace_back(worker, i);
  worker(0);
  for (std::thread& thread : pool) thread.join();
}

}  // namespace tagloom::tloom
