// The document run: tagloom's conversion and cleanup runs on it write
// tagloom's layout, the HTML5 frame quotes what it is
// given, failures end it with the right outcome, and the first heading
// gives the title.
#include "converter/document_run.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "converter/text_ops.h"
#include "memory_files.h"

namespace tagloom {
namespace {

using testing_support::StringSource;

// Collects what a LineWriter sends into a string the test owns. The sink keeps a reference, so the
// string has to outlive the writer that holds the sink.
class StringSink : public ByteSink {
 public:
  StringSink(std::string& bytes, std::optional<std::size_t> failsAt = std::nullopt, bool closeFails = false)
      : bytes_(bytes), failsAt_(failsAt), closeFails_(closeFails) {}
  bool Write(const char* data, std::size_t size) override {
    // A write that would pass the limit is refused whole, leaving the string as it was. Reaching
    // the limit exactly still succeeds: with a limit of 10 and 7 bytes held, 3 more are taken and
    // 4 are refused. That is why the loops over failing writes stop below the full size of the
    // output.
    if (failsAt_ && bytes_.size() + size > *failsAt_) return false;
    bytes_.append(data, size);
    return true;
  }
  bool Close() override { return !closeFails_; }

 private:
  std::string& bytes_;
  std::optional<std::size_t> failsAt_;
  bool closeFails_;
};

// Keeps each line number in the order reported, so a test can check both how many lines were
// announced and where the numbering ends.
class CountingReport : public RunReport {
 public:
  void LineRead(std::int64_t number) override { numbers.push_back(number); }
  std::vector<std::int64_t> numbers;
};

// Small writer buffers, so that a failing write shows at any byte.
std::unique_ptr<LineWriter> WriterInto(std::string& bytes, std::optional<std::size_t> failsAt = std::nullopt,
                                       bool closeFails = false) {
  return std::make_unique<LineWriter>(std::make_unique<StringSink>(bytes, failsAt, closeFails), 7);
}

// The 5 given to the source and the 11 given to the reader are small and share no factor, so lines
// and their two-byte ends fall across refills at changing places.
std::unique_ptr<LineReader> ReaderOf(const std::string& bytes, std::optional<std::size_t> failsAt = std::nullopt) {
  return std::make_unique<LineReader>(std::make_unique<StringSource>(bytes, 5, failsAt), 11);
}

// Eleven lines, a count the tests below rely on. They mix codes, HTML tags, a list and an auto
// mode that stay open over several lines, an empty line, a line of spaces, and a last line with no
// line end. Changing the number of lines means changing the expected 11 in the tests.
const std::string kSource =
    "\\h1Title & more\\h01\r\n\r\nText in \\b1bold\\b0\r\n\\ULIST1\r\none\r\ntwo\\ULIST0\r\n"
    "<B>back</B> <UL>\r\n\\AUTONL1 a\r\nb\\AUTONL0\r\n   \r\nlast line without an end";

// One combination of options. The flags are what is asked for; the test body works out from them
// which RunOptions result, since some flags imply or cancel others.
struct ClassicCase {
  const char* name;
  bool reverse;
  bool autoHeaders;
  bool autoFull;
  bool paragraphs;
  bool breaks;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const ClassicCase& c, std::ostream* os) { *os << c.name; }

class ClassicFrame : public testing::TestWithParam<ClassicCase> {};

// The source's lines as the reader gives them, each through fn.
template <typename Fn>
std::vector<std::string> SourceLines(Fn fn) {
  std::unique_ptr<LineReader> source = ReaderOf(kSource);
  std::vector<std::string> lines;
  // The loop ends at any result other than a line, so the end of the source and a failed read look
  // alike here; the callers give a source with no failure point.
  for (TextLine line; source->ReadLine(line) == LineReader::Result::kLine;) {
    fn(line);
    lines.push_back(line.str());
  }
  return lines;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Builds the expected file by hand around a body translated line by line, then compares it with
// what ConversionRun writes. The frame is thus checked literally, while the body is checked
// against LineTranslator used on its own.
TEST_P(ClassicFrame, ConversionRunWritesTagloomsLayout) {
  const ClassicCase& c = GetParam();
  RunOptions options;
  options.reverse = c.reverse;
  // Auto headers are cancelled in reverse, but the full option sets them again further down,
  // whatever the direction. So reverse with autoHeaders gives no skeleton, and reverse with
  // autoFull does. The order matters: this assignment placed last would undo the full option.
  options.autoHeaders = c.autoHeaders && !c.reverse;
  options.blankLineParagraphs = c.paragraphs || c.autoFull;
  options.lineBreakEachLine = c.breaks;
  if (c.autoFull) options.autoHeaders = true;
  const CodeTable table;
  const bool skeleton = options.autoHeaders;

  // A translator carries state from line to line, such as an open list or auto mode, so the
  // expected body gets one of its own. Sharing it with the run below would start the run in
  // whatever state the last line left.
  LineTranslator expectedTranslator(table, options);
  const std::vector<std::string> body = SourceLines([&](TextLine& line) { expectedTranslator.Translate(line); });
  // The run is given the path in lower case and the first line is expected to show it in capitals.
  // The wording of that line depends on the direction; the rest of the frame depends on the
  // skeleton alone.
  std::vector<std::string> lines = {
      std::string(c.reverse ? "<! TAGLOOM source for HTML file: " : "<! HTML source for ") + "/DOCS/PAGE.TXT >",
      std::string(kCreditComment), ""};
  if (skeleton) lines.push_back("<HTML>");
  lines.push_back("");
  if (skeleton) {
    lines.insert(lines.end(), {"<HEAD>", "<TITLE>", "  Replace this text with your document's DESCRIPTIVE TITLE",
                               "</TITLE>", "</HEAD>", "", "", "<BODY>", ""});
  }
  lines.insert(lines.end(), body.begin(), body.end());
  // The empty lines stay when the skeleton is absent. Without it the body is preceded by the two
  // comment lines and two empty lines, and followed by three empty lines.
  lines.insert(lines.end(), {"", ""});
  if (skeleton) lines.push_back("</BODY>");
  lines.push_back("");
  if (skeleton) lines.push_back("</HTML>");

  std::string written;
  std::unique_ptr<LineReader> source = ReaderOf(kSource);
  std::unique_ptr<LineWriter> target = WriterInto(written);
  LineTranslator translator(table, options);
  CountingReport report;
  const DocumentResult result = ConversionRun({"/docs/page.txt", "page.htm", *source, *target}, translator, options, report);

  EXPECT_EQ(result.outcome, DocumentOutcome::kFinished);
  // The last line has no line end but still counts, and each line is reported once, with numbering
  // that starts at 1.
  EXPECT_EQ(result.lines, 11);
  EXPECT_EQ(report.numbers.size(), 11u);
  EXPECT_EQ(report.numbers.back(), 11);
  // Every line is expected to end in CR LF, including the last one, which had no end in the
  // source.
  EXPECT_EQ(written, CrLfLines(lines));
}

// The pair ReverseAutoDropsTheFrame and ReverseFull covers both outcomes of auto headers in
// reverse. The last argument makes the struct's name the test's name, so names must be unique and
// made of letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Options, ClassicFrame,
                         testing::Values(ClassicCase{"Forward", false, false, false, false, false},
                                         ClassicCase{"ForwardAuto", false, true, false, false, false},
                                         ClassicCase{"ForwardFullBreaks", false, false, true, false, true},
                                         ClassicCase{"ForwardParagraphs", false, false, false, true, false},
                                         ClassicCase{"Reverse", true, false, false, false, false},
                                         ClassicCase{"ReverseAutoDropsTheFrame", true, true, false, false, false},
                                         ClassicCase{"ReverseFull", true, false, true, false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Cleanup adds no frame at all: the target is the stripped lines and their ends. The expected
// lines come from StripLine called on each line by itself, so the run has to agree with the plain
// function.
TEST(BodyOnlyFrame, CleanupRunWritesTheStrippedLinesAlone) {
  const CodeTable table;
  const std::vector<std::string> stripped = SourceLines([&](TextLine& line) { StripLine(table, line); });
  std::string written;
  std::unique_ptr<LineReader> source = ReaderOf(kSource);
  std::unique_ptr<LineWriter> target = WriterInto(written);
  CountingReport report;
  const DocumentResult result = CleanupRun({"a", "b", *source, *target}, table, report);
  EXPECT_EQ(result.outcome, DocumentOutcome::kFinished);
  EXPECT_EQ(result.lines, 11);
  EXPECT_EQ(written, CrLfLines(stripped));
}

TEST(BodyOnlyFrame, WritesTheTranslatedLinesAlone) {
  const CodeTable table;
  const RunOptions options;
  std::string written;
  // The source ends its lines with LF and its last line with nothing, yet the target has CR LF
  // after all three. The empty line in the middle is kept.
  std::unique_ptr<LineReader> source = ReaderOf("\\b1a\\b0\n\nb");
  std::unique_ptr<LineWriter> target = WriterInto(written);
  LineTranslator translator(table, options);
  TranslateStep<TextLine> step(translator);
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  CountingReport report;
  RunDocument(*source, *target, frame, step, report);
  EXPECT_EQ(written, "<B>a</B>\r\n\r\nb\r\n");
}

// Translates each line as it is, without the reader's word on where its
// start bytes are.
template <typename Line>
class UnwatchedStep : public LineStep<Line> {
 public:
  explicit UnwatchedStep(LineTranslator& translator) : translator_(translator) {}
  LineStepResult Apply(Line& line) override {
    // Whole lines go through TranslateWholeLine, with kept_ as a working string held by the step
    // between calls, and its result is passed on. The limited line is translated in place and an
    // empty result returned, so a cut would go unreported; the comparison looks at the written
    // text alone.
    if constexpr (std::is_same_v<Line, LongLine>) return TranslateWholeLine(translator_, line, kept_);
    translator_.Translate(line);
    return {};
  }

 private:
  LineTranslator& translator_;
  LineString kept_;
};

// The document translated with the reader watching for start bytes, and
// without.
template <typename Line>
std::pair<std::string, std::string> WatchedAndWhole(const std::string& source, const RunOptions& options,
                                                    std::size_t bufferSize, std::size_t chunk) {
  const CodeTable table;
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  CountingReport report;
  std::string watched;
  std::string whole;
  {
    // Each run has its own translator and reader in its own scope, because both hold state that
    // moves on as lines are read. The frame and the report may be shared, as the report's numbers
    // are not compared here.
    LineTranslator translator(table, options);
    TranslateStep<Line> step(translator);
    LineReader reader(std::make_unique<StringSource>(source, chunk), bufferSize);
    // The writer is a temporary that lives to the end of this statement, so it is gone before the
    // string it filled is returned.
    RunDocument(reader, *WriterInto(watched), frame, step, report);
  }
  {
    LineTranslator translator(table, options);
    UnwatchedStep<Line> step(translator);
    LineReader reader(std::make_unique<StringSource>(source, chunk), bufferSize);
    RunDocument(reader, *WriterInto(whole), frame, step, report);
  }
  return {watched, whole};
}

// The reader tells the translation step where a line first holds a byte
// that codes begin with, and lines without one skip the matcher: the lines
// are the same as when every line is looked at whole, in either direction,
// with the auto modes on, with a line break after each line or a paragraph
// for each blank line, whatever the reader's buffer boundaries, with
// codes cut or kept at the 255-character limit, and with lines kept whole.
TEST(TranslateStep, LinesKnownToHoldNoCodeAreTranslatedAsAnyOther) {
  // With 250 characters in front, the two lines built on this fall on either side of the 255
  // limit. A code right after it takes characters 251 to 253 and is kept; with five more letters
  // between, the code would start at 256 and is cut off for TextLine but stays for LongLine.
  const std::string longPlain = std::string(250, 'x');
  const std::string lines[] = {
      "plain words only",
      "\\b1bold\\b0 and \\i1more\\i0",
      "a/b and a*b but no code",
      "//* a comment *//",
      "\\ULIST1",
      "an item without a code",
      "\\li1an item with one",
      "\\ULIST0",
      "\\AUTONL1 a line",
      "next line, plain",
      "\\AUTONL0",
      "",
      "   ",
      longPlain + "\\b1 cut in the middle",
      longPlain + "abcde\\b1 past the limit",
      std::string(300, 'y') + "*",
      "<B>html</B> &amp; <UL> and <LI>",
      "text\tafter a tab \\h1heading\\h01",
      "\\b\\b11 and <<B>B>x</</B>B>, codes that removals bring together",
      // Lines with many codes, which are prepared ahead too: without auto
      // codes, with them, and cut.
      "\\b1\\i1\\u1\\s1 x \\s0\\u0\\i0\\b0 and \\h1\\h01\\p1 <B><I><U>x</U></I></B> <P><BR><HR>",
      "\\OLIST1\\b1\\i1\\u1\\s1 x\\s0\\u0\\i0\\b0\\AUTONL1\\q",
      "\\ULIST0\\b1\\i1\\u1 x\\u0\\i0\\b0 \\li1 \\AUTONL0\\AUTONL0",
      std::string(200, 'x') + "\\s1\\s0\\s1\\s0\\s1\\s0\\s1\\s0\\s1\\q1",
  };
  std::string source;
  for (const std::string& line : lines) source += line + "\r\n";
  // Lines ended by CR alone and by LF alone are mixed in, with a list opened and closed across
  // them, so that state has to survive each kind of line end. The last line ends in a code with
  // nothing after it.
  source += "ended by CR alone\rended by LF alone\n\\ULIST1\rlisted, ended by LF\n\\ULIST0\n";
  source += "last line without an end \\s1";
  for (const bool reverse : {false, true}) {
    for (const int lineOption : {0, 1, 2}) {  // none, /LB+, /BL+
      // A reader buffer of one byte separates every CR from its LF and every code's first byte
      // from the rest. The larger sizes put several lines in one buffer, where lines with and
      // without codes follow each other.
      for (const auto& [bufferSize, chunk] : {std::pair<std::size_t, std::size_t>{1, 5}, {7, 5}, {64, 5}, {4096, 5},
                                                {64, 4096}, {4096, 4096}}) {
        RunOptions options;
        options.reverse = reverse;
        options.lineBreakEachLine = lineOption == 1;
        options.blankLineParagraphs = lineOption == 2;
        const std::string note = "reverse " + std::to_string(reverse) + ", line option " +
                                 std::to_string(lineOption) + ", buffer " + std::to_string(bufferSize) +
                                 ", chunk " + std::to_string(chunk);
        for (const auto& [watched, whole] :
             {WatchedAndWhole<TextLine>(source, options, bufferSize, chunk),
              WatchedAndWhole<LongLine>(source, options, bufferSize, chunk)}) {
          EXPECT_EQ(watched, whole) << note;
          EXPECT_NE(watched.find(reverse ? "\\b1" : "<B>"), std::string::npos) << note;
        }
      }
    }
  }
}

// A run of the translation or the strip step, its target and the lines reported.
struct RunTrace {
  std::string written;
  std::vector<std::int64_t> reported;
  DocumentOutcome outcome;
};

// A step with no quick way: every line goes through Apply.
template <typename Line>
class EveryLineThroughApply : public LineStep<Line> {
 public:
  // Forwards Apply and overrides nothing else, so whatever quicker route the wrapped step offers
  // stays out of the run's sight. The wrapped step is held by reference and has to outlive this
  // one.
  explicit EveryLineThroughApply(LineStep<Line>& step) : step_(step) {}
  LineStepResult Apply(Line& line) override { return step_.Apply(line); }

 private:
  LineStep<Line>& step_;
};

enum class TracedStep { kTranslate, kStrip };

// Runs one source through a new reader, writer and step, and returns all that can be compared. One
// flag, plain, switches both the translator or stripper and the step to the slow way, so two calls
// that differ in it alone compare the slow way with the quick one.
template <typename Line = TextLine>
RunTrace TraceRun(const std::string& source, const CodeTable& table, const RunOptions& options, bool plain,
                  std::size_t readerBuffer, std::size_t writerBuffer, std::optional<std::size_t> failsAt = std::nullopt,
                  TracedStep traced = TracedStep::kTranslate, LineReader::Ahead ahead = LineReader::Ahead::kOff,
                  std::size_t readSize = 4096) {
  // Declared before the writer, and so destroyed after it: the sink inside the writer refers to
  // trace.written.
  RunTrace trace;
  LineReader reader(std::make_unique<StringSource>(source, readSize), readerBuffer);
  // Set before any line is read, so that the choice holds for the whole run.
  reader.PrepareAhead(ahead);
  LineWriter writer(std::make_unique<StringSink>(trace.written, failsAt), writerBuffer);
  LineTranslator translator(table, options);
  // The flag goes in as it is here and negated for the stripper below, because one call asks for
  // the plain pass and the other for the direct one. Both are set whichever step is traced.
  translator.UsePlainTablePass(plain);
  TranslateStep<Line> translate(translator);
  LineStripper stripper(table);
  stripper.UseDirectPass(!plain);
  StripStep<Line> strip(stripper);
  // The two steps are unrelated types, so one operand is cast to the shared base and the other
  // converts to it. The result is a reference to the step itself and not a copy.
  LineStep<Line>& quickStep = traced == TracedStep::kStrip ? static_cast<LineStep<Line>&>(strip) : translate;
  EveryLineThroughApply<Line> plainStep(quickStep);
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  CountingReport report;
  trace.outcome =
      RunDocument(reader, writer, frame, plain ? static_cast<LineStep<Line>&>(plainStep) : quickStep, report).outcome;
  trace.reported = report.numbers;
  return trace;
}

// The run's quick ways (lines without codes written at once, lines with
// codes written where the writer keeps them) give the target and the
// lines reported that a translator or a stripper taking the plain way for
// every line gives: in either direction, with a break after each line or a paragraph
// for each blank one, with user rows, whatever the buffers of the reader
// and the writer, with lines cut or kept whole, and with a write failing at
// any byte.
TEST(QuickWays, GiveWhatThePlainWayGives) {
  CodeTable table;
  // The code \q is the beginning of \q1, so in \q1quoted both rows match at the same byte. Taking
  // the first row gives <Q>quoted, taking the second <q/>1quoted; the quick way has to choose as
  // the plain one does.
  table.SetCodes(62, "\\q1", "<Q>");
  table.SetCodes(63, "\\q", "<q/>");  // a shorter code that shares its place, after it
  const std::string lines[] = {
      "plain words only",
      "\\b1bold\\b0 and \\i1more\\i0, \\q1quoted\\q0 \\q",
      "a/b and a*b but no code, //* a comment *// and //*//",
      "\\ULIST1",
      "an item without a code",
      "\\li1an item with one",
      "\\ULIST0 and <UL>",
      "\\OLIST1 \\AUTONL1 a line",
      "next line, plain",
      "\\OLIST0\\AUTONL0\\AUTONL0 x",
      "",
      "   ",
      std::string(240, 'x') + "\\s1\\s0\\s1",
      std::string(250, 'x') + "\\ULIST0",
      "\\s1" + std::string(240, 'y') + "\\q1",
      std::string(300, 'y') + "*",
      "<B>html</B> &amp; <UL> and <LI> <A NAME = \"x\">",
      "text\tafter a tab \\h1heading\\h01",
      "\\b\\b11 and <<B>B>x</</B>B>, codes that removals bring together",
      // Lines with many codes, which are prepared ahead too: without auto
      // codes, with them, and cut.
      "\\b1\\i1\\u1\\s1 x \\s0\\u0\\i0\\b0 and \\h1\\h01\\p1 <B><I><U>x</U></I></B> <P><BR><HR>",
      "\\OLIST1\\b1\\i1\\u1\\s1 x\\s0\\u0\\i0\\b0\\AUTONL1\\q",
      "\\ULIST0\\b1\\i1\\u1 x\\u0\\i0\\b0 \\li1 \\AUTONL0\\AUTONL0",
      std::string(200, 'x') + "\\s1\\s0\\s1\\s0\\s1\\s0\\s1\\s0\\s1\\q1",
  };
  std::string source;
  // Repeating the lines puts each of them at other offsets in the buffers, and starts the later
  // copies in whatever state the copy before left the translator.
  for (int copy = 0; copy < 3; ++copy) {
    for (const std::string& line : lines) source += line + "\r\n";
  }
  source += "ended by CR alone\rended by LF alone\n\\ULIST1\rlisted, ended by LF\n\\ULIST0\n";
  source += "last line without an end \\s1";
  for (const bool reverse : {false, true}) {
    for (const int lineOption : {0, 1, 2}) {  // none, /LB+, /BL+
      RunOptions options;
      options.reverse = reverse;
      options.lineBreakEachLine = lineOption == 1;
      options.blankLineParagraphs = lineOption == 2;
      // The smallest reader buffer cannot hold the longer lines, and the largest holds the whole
      // source.
      for (const std::size_t readerBuffer : {64u, 300u, 65536u}) {
        // A writer buffer of 7 bytes has no room for most of the lines, while the larger ones hold
        // one or many, so a line written straight into the buffer meets both plenty of room and
        // too little.
        for (const std::size_t writerBuffer : {7u, 300u, 2000u, 65536u}) {
          const std::string note = "reverse " + std::to_string(reverse) + ", line option " +
                                   std::to_string(lineOption) + ", buffers " + std::to_string(readerBuffer) + " " +
                                   std::to_string(writerBuffer);
          // The plain runs are made once for each setting, with nothing prepared ahead, and serve
          // as the reference for all three ways of reading ahead.
          const RunTrace plain = TraceRun(source, table, options, true, readerBuffer, writerBuffer);
          const RunTrace plainWhole = TraceRun<LongLine>(source, table, options, true, readerBuffer, writerBuffer);
          // Cleanup: stripped in one go and kept lines written at once.
          const bool cleanup = !reverse && lineOption == 0;
          RunTrace plainStrip;
          RunTrace plainStripWhole;
          if (cleanup) {
            plainStrip =
                TraceRun(source, table, options, true, readerBuffer, writerBuffer, std::nullopt, TracedStep::kStrip);
            plainStripWhole = TraceRun<LongLine>(source, table, options, true, readerBuffer, writerBuffer, std::nullopt,
                                                 TracedStep::kStrip);
          }
          // Each quick run as it is, with every line the reader can have
          // prepared ahead prepared, and with a stretch of every buffer
          // taken ahead.
          for (const LineReader::Ahead ahead :
               {LineReader::Ahead::kOff, LineReader::Ahead::kEveryLine, LineReader::Ahead::kEveryStretch}) {
            const std::string how = note + (ahead == LineReader::Ahead::kOff         ? ""
                                            : ahead == LineReader::Ahead::kEveryLine ? ", prepared ahead"
                                                                                     : ", taken ahead");
            const RunTrace quick = TraceRun(source, table, options, false, readerBuffer, writerBuffer, std::nullopt,
                                            TracedStep::kTranslate, ahead);
            EXPECT_EQ(quick.written, plain.written) << how;
            // Equal text is not enough: lines written by a quick way must still be reported one by
            // one, in order.
            EXPECT_EQ(quick.reported, plain.reported) << how;
            EXPECT_EQ(quick.outcome, DocumentOutcome::kFinished) << how;
            // Lines kept whole, as tloom reads them: nothing is cut.
            const RunTrace quickWhole = TraceRun<LongLine>(source, table, options, false, readerBuffer, writerBuffer,
                                                           std::nullopt, TracedStep::kTranslate, ahead);
            EXPECT_EQ(quickWhole.written, plainWhole.written) << how << ", whole lines";
            EXPECT_EQ(quickWhole.outcome, DocumentOutcome::kFinished) << how << ", whole lines";
            if (cleanup) {
              const RunTrace quickStrip = TraceRun(source, table, options, false, readerBuffer, writerBuffer,
                                                   std::nullopt, TracedStep::kStrip, ahead);
              EXPECT_EQ(quickStrip.written, plainStrip.written) << how << ", cleanup";
              EXPECT_EQ(quickStrip.reported, plainStrip.reported) << how << ", cleanup";
              const RunTrace quickStripWhole = TraceRun<LongLine>(
                  source, table, options, false, readerBuffer, writerBuffer, std::nullopt, TracedStep::kStrip, ahead);
              EXPECT_EQ(quickStripWhole.written, plainStripWhole.written) << how << ", cleanup of whole lines";
            }
          }
        }
      }
    }
  }
  const RunOptions options;
  // The size of the complete output sets the range of the loop. Each limit below it leaves at
  // least one byte that the sink refuses, so every translating run there must end as a failed
  // write.
  const std::size_t whole = TraceRun(source, table, options, true, 65536, 300).written.size();
  for (std::size_t failsAt = 0; failsAt < whole; failsAt += 7) {
    const RunTrace plain = TraceRun(source, table, options, true, 65536, 300, failsAt);
    const RunTrace quick = TraceRun(source, table, options, false, 65536, 300, failsAt);
    // The writer sends up to 300 bytes at a time and a refused write adds nothing, so equal
    // targets mean that both ways had handed over the same pieces before the failure.
    EXPECT_EQ(quick.written, plain.written) << failsAt;
    // The run has to notice the failure at the same line as the plain way; a quick way that went
    // on through the buffer would report more lines.
    EXPECT_EQ(quick.reported, plain.reported) << failsAt;
    EXPECT_EQ(quick.outcome, DocumentOutcome::kWriteFailed) << failsAt;
    const RunTrace prepared = TraceRun(source, table, options, false, 65536, 300, failsAt, TracedStep::kTranslate,
                                       LineReader::Ahead::kEveryLine);
    EXPECT_EQ(prepared.written, plain.written) << failsAt << ", prepared ahead";
    EXPECT_EQ(prepared.reported, plain.reported) << failsAt << ", prepared ahead";
    const RunTrace takenAhead = TraceRun(source, table, options, false, 65536, 300, failsAt, TracedStep::kTranslate,
                                         LineReader::Ahead::kEveryStretch);
    EXPECT_EQ(takenAhead.written, plain.written) << failsAt << ", taken ahead";
    EXPECT_EQ(takenAhead.reported, plain.reported) << failsAt << ", taken ahead";
    const RunTrace plainStrip = TraceRun(source, table, options, true, 65536, 300, failsAt, TracedStep::kStrip);
    const RunTrace quickStrip = TraceRun(source, table, options, false, 65536, 300, failsAt, TracedStep::kStrip);
    EXPECT_EQ(quickStrip.written, plainStrip.written) << failsAt << ", cleanup";
    // The limits are taken from the length of the translated text. The stripped text has its own
    // length and may fit under a limit, so the outcome is compared with that of the plain strip
    // instead of being expected to fail.
    EXPECT_EQ(quickStrip.outcome, plainStrip.outcome) << failsAt << ", cleanup";
  }
}

// Lines prepared ahead on the reader's thread as it happens to go, the
// reading overtaking it or not: the run still gives what the plain way
// gives, translating and stripping, over many buffers.
TEST(QuickWays, LinesPreparedAheadAsTheThreadsGoGiveWhatThePlainWayGives) {
  const CodeTable table;
  std::string source;
  // The four kinds of line differ in what there is to prepare: no codes, many codes, many tags,
  // and a long run of letters before the codes. Their ends differ too, two with CR LF, one with LF
  // and one with CR.
  for (int i = 0; i < 6000; ++i) {
    switch (i % 4) {
      case 0:
        source += "plain line " + std::to_string(i) + "\r\n";
        break;
      case 1:
        source += "\\b1\\i1\\u1\\s1 " + std::to_string(i) + " \\s0\\u0\\i0\\b0\\h1\\h01\\p1\\n1\r\n";
        break;
      case 2:
        source += "<B><I><U>" + std::to_string(i) + "</U></I></B><P><BR><HR><LI>\\b1 \\b0\n";
        break;
      default:
        // The codes take 39 characters and the letters before them run from 1 to 249, so the line
        // goes past 255 once there are 217 letters or more. Both lines that are cut and lines that
        // fit are thus in the source.
        source += std::string(i % 250, 'x') + "\\ULIST1\\li1\\s1\\s0\\s1\\s0\\b1\\b0\\i1\\ULIST0\r";
        break;
    }
  }
  for (const bool reverse : {false, true}) {
    RunOptions options;
    options.reverse = reverse;
    const RunTrace plain = TraceRun(source, table, options, true, 65536, 65536);
    const RunTrace plainStrip = TraceRun(source, table, options, true, 65536, 65536, std::nullopt, TracedStep::kStrip);
    // How far the reading thread gets ahead differs from run to run, so the same comparison is
    // repeated. A failure that shows in one round and not in another points to the timing between
    // the threads.
    for (int round = 0; round < 3; ++round) {
      const RunTrace quick = TraceRun(source, table, options, false, 65536, 65536, std::nullopt, TracedStep::kTranslate,
                                      LineReader::Ahead::kOn, 65536);
      EXPECT_EQ(quick.written, plain.written) << "reverse " << reverse << ", round " << round;
      const RunTrace quickStrip = TraceRun(source, table, options, false, 65536, 65536, std::nullopt,
                                           TracedStep::kStrip, LineReader::Ahead::kOn, 65536);
      EXPECT_EQ(quickStrip.written, plainStrip.written) << "reverse " << reverse << ", round " << round;
    }
  }
}

TEST(Html5Frame, IsADocumentWhoseValuesCannotBreakIt) {
  const CodeTable table;
  const RunOptions options;
  std::string written;
  std::unique_ptr<LineReader> source = ReaderOf("\\b1x\\b0\r\n");
  std::unique_ptr<LineWriter> target = WriterInto(written);
  LineTranslator translator(table, options);
  TranslateStep<TextLine> step(translator);
  DocumentFrame frame;
  frame.kind = FrameKind::kHtml5;
  // The title is passed as HTML already and appears escaped once, so the frame must not escape it
  // again. The language and the stylesheets are passed raw, and the frame quotes them itself.
  frame.titleHtml = HtmlFromPlainText("Fish & <chips>\r\nsecond line");
  frame.language = "de\"><script>";
  frame.charset = "iso-8859-1";
  frame.stylesheets = {"a.css", "b.css?x=1&y=\"2\""};
  CountingReport report;
  RunDocument(*source, *target, frame, step, report);
  // The quote mark in the language comes out as &quot; and so cannot end the attribute. The CR and
  // the LF in the title each become a space, which gives the two spaces before the second line.
  EXPECT_EQ(written,
            "<!DOCTYPE html>\r\n"
            "<html lang=\"de&quot;&gt;&lt;script&gt;\">\r\n"
            "<head>\r\n"
            "<meta charset=\"iso-8859-1\">\r\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
            "<title>Fish &amp; &lt;chips&gt;  second line</title>\r\n"
            "<link rel=\"stylesheet\" href=\"a.css\">\r\n"
            "<link rel=\"stylesheet\" href=\"b.css?x=1&amp;y=&quot;2&quot;\">\r\n"
            "</head>\r\n"
            "<body>\r\n"
            "<B>x</B>\r\n"
            "</body>\r\n"
            "</html>\r\n");
}

// In plain text every & is escaped, so &amp; becomes &amp;amp;, while markup text keeps an entity
// that is already there. Both leave quote marks alone; an attribute value needs them escaped as
// well, and its line end turned into a space.
TEST(HtmlText, KeepsTheWritersEntitiesOnlyInMarkup) {
  EXPECT_EQ(HtmlFromPlainText("a &amp; <b> \"q\"\t"), "a &amp;amp; &lt;b&gt; \"q\"\t");
  EXPECT_EQ(HtmlFromMarkupText("a &amp; <b> \"q\""), "a &amp; &lt;b&gt; \"q\"");
  EXPECT_EQ(HtmlAttributeValue("a&b\"c<d>\n"), "a&amp;b&quot;c&lt;d&gt; ");
}

// One place for the run to fail, and the outcome expected. A limit left empty means that reading
// or writing does not fail.
struct Failure {
  const char* name;
  std::optional<std::size_t> readFailsAt;
  std::optional<std::size_t> writeFailsAt;
  bool closeFails;
  DocumentOutcome outcome;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class DocumentFailures : public testing::TestWithParam<Failure> {};

TEST_P(DocumentFailures, EndTheRunWithTheirOutcome) {
  const Failure& f = GetParam();
  const CodeTable table;
  const RunOptions options;
  std::string written;
  std::unique_ptr<LineReader> source = ReaderOf(kSource, f.readFailsAt);
  std::unique_ptr<LineWriter> target = WriterInto(written, f.writeFailsAt, f.closeFails);
  LineTranslator translator(table, options);
  TranslateStep<TextLine> step(translator);
  DocumentFrame frame;
  frame.kind = FrameKind::kHtml5;
  CountingReport report;
  EXPECT_EQ(RunDocument(*source, *target, frame, step, report).outcome, f.outcome);
}

// A failing close counts as a failed write even though every byte was accepted. The limit of 40
// lies inside the third line, as the first three lines take 21, 2 and 20 bytes, so the read fails
// with lines already handled.
INSTANTIATE_TEST_SUITE_P(
    AtAnyPoint, DocumentFailures,
    testing::Values(Failure{"ReadAtTheStart", 0, std::nullopt, false, DocumentOutcome::kReadFailed},
                    Failure{"ReadInTheMiddle", 40, std::nullopt, false, DocumentOutcome::kReadFailed},
                    Failure{"Close", std::nullopt, std::nullopt, true, DocumentOutcome::kWriteFailed},
                    Failure{"None", std::nullopt, std::nullopt, false, DocumentOutcome::kFinished}),
    [](const auto& test) { return std::string(test.param.name); });

// A plain TEST may use the fixture's name because the parameterized tests above are registered
// under the prefix AtAnyPoint/DocumentFailures, which makes them a different suite.
TEST(DocumentFailures, AWriteFailingAtAnyByteIsAWriteFailure) {
  const CodeTable table;
  const RunOptions options;
  auto run = [&](std::optional<std::size_t> failsAt, std::string& written) {
    std::unique_ptr<LineReader> source = ReaderOf(kSource);
    std::unique_ptr<LineWriter> target = WriterInto(written, failsAt);
    LineTranslator translator(table, options);
    TranslateStep<TextLine> step(translator);
    DocumentFrame frame;
    frame.kind = FrameKind::kHtml5;
    CountingReport report;
    return RunDocument(*source, *target, frame, step, report).outcome;
  };
  std::string whole;
  ASSERT_EQ(run(std::nullopt, whole), DocumentOutcome::kFinished);
  // The highest limits are passed only by the last bytes of the document, which the writer may
  // still be holding when the lines are done. A failure on sending those has to reach the outcome
  // too.
  for (std::size_t failsAt = 0; failsAt < whole.size(); ++failsAt) {
    std::string written;
    EXPECT_EQ(run(failsAt, written), DocumentOutcome::kWriteFailed) << failsAt;
  }
}

// Stands for a step whose line grows without end on one line, and cuts another.
class ScriptedStep : public LineStep<TextLine> {
 public:
  LineStepResult Apply(TextLine& line) override {
    ++calls;
    // The first value of the result is the length the line had before it was cut, the second the
    // row that made it grow without end; zero in either means it did not happen. The numbers 300
    // and 42 are picked so the test can recognize them in the report and the result.
    if (line == std::string_view("grow")) return {0, 42};
    return {line == std::string_view("cut") ? 300u : 0u, 0};
  }
  int calls = 0;
};

// Keeps cuts made on reading apart from cuts made by the step, since the run reports them through
// different calls.
class CutReport : public CountingReport {
 public:
  void LineCutInStep(std::int64_t number, std::uint64_t length) override {
    cut.push_back(number);
    EXPECT_EQ(length, 300u);
  }
  void LineCutOnReading(std::int64_t number, std::uint64_t length) override { read.emplace_back(number, length); }
  std::vector<std::pair<std::int64_t, std::uint64_t>> read;
  std::vector<std::int64_t> cut;
};

TEST(DocumentFailures, ReportsLinesCutAndStopsAtALineThatGrowsWithoutEnd) {
  std::string written;
  std::unique_ptr<LineReader> source = ReaderOf(std::string(256, 'a') + "\r\ncut\r\ngrow\r\nnever");
  std::unique_ptr<LineWriter> target = WriterInto(written);
  ScriptedStep step;
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  CutReport report;
  // The first line is 256 characters long, one over the limit, and is reported with its full
  // length although the step gets the shortened text. The third line ends the run: it counts as
  // read and reaches the step, but the line after it does not, hence three calls.
  const DocumentResult result = RunDocument(*source, *target, frame, step, report);
  EXPECT_EQ(result.outcome, DocumentOutcome::kGrewWithoutEnd);
  EXPECT_EQ(result.lines, 3);
  EXPECT_EQ(result.grewAtRow, 42);
  EXPECT_EQ(step.calls, 3);
  EXPECT_EQ(report.cut, std::vector<std::int64_t>{2});
  EXPECT_EQ(report.read, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 256}}));
}

// An empty optional stands for a document in which no heading is found, which differs from a
// heading with empty text.
struct HeadingCase {
  const char* name;
  std::string source;
  bool reverse;
  std::optional<std::string> heading;
};

void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class FirstHeading : public testing::TestWithParam<HeadingCase> {};

TEST_P(FirstHeading, IsTheTextOfTheFirstNonEmptyHeading) {
  const HeadingCase& c = GetParam();
  const CodeTable table;
  std::unique_ptr<LineReader> source = ReaderOf(c.source);
  EXPECT_EQ(FirstHeadingText(*source, table, c.reverse), c.heading);
}

// The cases fix these rules: the place in the text decides and not the level, codes inside the
// heading are removed, spaces at its ends are dropped, a heading without its closing code runs to
// the end of the line, and one that is blank after stripping is passed over. In reverse the HTML
// tags mark headings and the codes do not.
INSTANTIATE_TEST_SUITE_P(
    Documents, FirstHeading,
    testing::Values(
        HeadingCase{"None", "plain\r\ntext\\b1\r\n", false, std::nullopt},
        HeadingCase{"OnALaterLine", "intro\r\n\\h2 The \\b1Title\\b0 \\h02 after\r\n\\h1Second\\h01", false, "The Title"},
        HeadingCase{"InAnyCase", "\\H3Shout\\H03", false, "Shout"},
        HeadingCase{"WithoutItsOffCode", "\\h6Runs to the end  \r\n", false, "Runs to the end"},
        HeadingCase{"TheFirstInTheLine", "a \\h4Four\\h04 \\h1One\\h01", false, "Four"},
        HeadingCase{"EmptyOnesPassedOver", "\\h1 \\b1\\b0 \\h01\r\n\\h2Real\\h02", false, "Real"},
        HeadingCase{"ReverseReadsHtml", "<P>\r\n<h2>From <I>HTML</I></h2>", true, "From HTML"},
        HeadingCase{"ReverseIgnoresCodes", "\\h1Not this\\h01\r\n<H5>This</H5>", true, "This"}),
    [](const auto& test) { return std::string(test.param.name); });

// Lines are read whole: a heading far into a long line is found.
TEST(FirstHeading, IsFoundPastTheFirst255Characters) {
  const CodeTable table;
  std::unique_ptr<LineReader> source = ReaderOf(std::string(300, 'x') + " \\h1Deep\\h01");
  EXPECT_EQ(FirstHeadingText(*source, table, false), "Deep");
}

TEST(FirstHeading, FollowsTheConfiguredHeadingCodes) {
  CodeTable table;
  // Giving both rows new codes takes the old ones out of use, so \h1Old on the first line is no
  // longer a heading and the search goes on to the second line.
  table.SetCodes(38, "#1", "<H1>");
  table.SetCodes(39, "#/1", "</H1>");
  std::unique_ptr<LineReader> source = ReaderOf("\\h1Old\\h01\r\n#1New#/1 tail");
  EXPECT_EQ(FirstHeadingText(*source, table, false), "New");
}

}  // namespace
}  // namespace tagloom

namespace tagloom {
namespace {

std::string Repeated(std::string_view text, std::size_t times) {
  std::string repeated;
  repeated.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// A LongLine as the reader gives it: without a limit.
LongLine WholeLine(std::string_view text) {
  LongLine line;
  // The limit is lifted before the text is assigned, since text assigned under a smaller limit
  // could be cut at once.
  line.SetLimit(std::numeric_limits<std::size_t>::max());
  line = text;
  return line;
}

// tloom's step: a line grows by whatever its codes make of it, even past
// the first room it is given (\s1 becomes <STRONG>, 2.7 times as long).
TEST(WholeLineStep, ALineGrowingByOrdinaryRowsIsTranslatedWhole) {
  const CodeTable table;
  const RunOptions options;
  LineTranslator translator(table, options);
  TranslateStep<LongLine> step(translator);
  const std::size_t codes = 600000;
  LongLine line = WholeLine(Repeated("\\s1", codes));
  const LineStepResult result = step.Apply(line);
  EXPECT_EQ(result.grewWithoutEndAtRow, 0);
  // Each code of 3 characters becomes 8, so 1,800,000 characters grow to 4,800,000. The check of
  // the last 16 characters shows that the end of the line was translated and not just lengthened.
  EXPECT_EQ(line.size(), codes * 8);
  EXPECT_EQ(line.view().substr(line.size() - 16), "<STRONG><STRONG>");
  EXPECT_FALSE(line.hitLimit());
  // The line's limit is lifted again, so escaping after the step cuts nothing.
  line.Append(std::string(2 << 20, 'x'));
  EXPECT_FALSE(line.hitLimit());
}

// Lines made only of the code that lengthens most for its size, built in
// and a user row's, in a list (with the list item mark): each comes out
// whole, every code replaced.
TEST(WholeLineStep, ALineOfTheMostGrowingCodeIsTranslatedWhole) {
  CodeTable table;
  table.SetCodes(CodeTable::kFirstUserRow, "\\z", "<ZZZZZZZZZZZZZZZZZZZZ>");
  const RunOptions options;
  struct Case {
    std::string_view code;
    std::string_view html;
  };
  // The built-in code turns 4 characters into 13, so 800,000 characters become 2,600,000 plus the
  // 5 of the list item mark. The user row's code has just two characters and grows by a much
  // larger factor.
  for (const Case c : {Case{"\\bq0", "</BLOCKQUOTE>"}, Case{"\\z", "<ZZZZZZZZZZZZZZZZZZZZ>"}}) {
    LineTranslator translator(table, options);
    TranslateStep<LongLine> step(translator);
    // The list is opened by a line of its own: the translator remembers it, and the next line then
    // gets the <LI> mark in front. A new translator for each case keeps the list of the case
    // before from staying open.
    LongLine open = WholeLine("\\ULIST1");
    step.Apply(open);
    const std::size_t codes = 200000;
    LongLine line = WholeLine(Repeated(c.code, codes));
    EXPECT_EQ(step.Apply(line).grewWithoutEndAtRow, 0) << c.code;
    EXPECT_EQ(line.view(), "<LI> " + Repeated(c.html, codes)) << c.code;
    EXPECT_FALSE(line.hitLimit()) << c.code;
  }
}

// A line with no limit at all (the greatest size) translates as one with
// room to grow: the cut of the one pass never takes anything from it.
TEST(WholeLineStep, ALineWithoutALimitIsTranslatedLikeOneWithRoom) {
  const CodeTable table;
  const RunOptions options;
  const std::string text = Repeated("\\s1 \\b1x\\b0 //* *// ", 40) + "\\h1end\\h01";
  // The limit here is the greatest value of its type, so adding even one to it would wrap round to
  // zero. Comparing with a line whose limit is an ordinary number, 810 characters times 4, shows
  // that the pass works out its room correctly at that extreme.
  LineTranslator unlimited(table, options);
  LongLine line = WholeLine(text);
  unlimited.Translate(line);
  LineTranslator roomy(table, options);
  LongLine expected;
  expected.SetLimit(text.size() * 4);
  expected = text;
  roomy.Translate(expected);
  EXPECT_EQ(line.view(), expected.view());
  EXPECT_FALSE(line.hitLimit());
}

// A row that brings its own code back gives the line up with the row named:
// when its code is in the line as read, and when an earlier row put it there.
TEST(WholeLineStep, ALineGrowingWithoutEndNamesTheRow) {
  CodeTable table;
  const int first = CodeTable::kFirstUserRow;
  // The second row turns \grow into <\GROW>, and codes match in any case, so each replacement
  // leaves the code there again and the line two characters longer. The first row never repeats
  // itself; it merely turns \a into \grow, so the row named must still be the second.
  table.SetCodes(first, "\\a", "\\grow");
  table.SetCodes(first + 1, "\\grow", "<\\GROW>");
  const RunOptions options;
  LineTranslator translator(table, options);
  TranslateStep<LongLine> translate(translator);
  EscapingStep<LongLine> escaping(translate, table, false);
  // The escaping step wraps the translating one and has to pass its result on unchanged. The
  // list's type is written out because the two pointers have different types and nothing could be
  // deduced from them.
  for (LineStep<LongLine>* step : std::initializer_list<LineStep<LongLine>*>{&translate, &escaping}) {
    for (std::string_view text : {"x \\grow y", "x \\a y", "\\b1 & \\grow"}) {
      LongLine line = WholeLine(std::string(text) + std::string(300, 'z'));
      EXPECT_EQ(step->Apply(line).grewWithoutEndAtRow, first + 1) << text;
    }
    // The same translator has just given up three lines, so this shows that it can go on to an
    // ordinary one without the earlier row number staying behind.
    LongLine fine("\\b1 & \\b0");
    EXPECT_EQ(step->Apply(fine).grewWithoutEndAtRow, 0);
  }
}

// The same through a whole run: the run ends at the line, naming the row.
TEST(WholeLineStep, EndsTheRunAtALineGrowingWithoutEnd) {
  CodeTable table;
  table.SetCodes(CodeTable::kFirstUserRow, "\\grow", "<\\GROW>");
  const RunOptions options;
  LineTranslator translator(table, options);
  TranslateStep<LongLine> step(translator);
  std::string written;
  std::unique_ptr<LineReader> source = ReaderOf(std::string(400, 'a') + "\r\nb \\grow\r\nnever");
  std::unique_ptr<LineWriter> target = WriterInto(written);
  DocumentFrame frame;
  frame.kind = FrameKind::kBodyOnly;
  CountingReport report;
  // The step's line type decides how the run reads: with LongLine the first line of 400 letters
  // passes uncut. The line that is given up is included in the count, so the result says 2 and the
  // line after it is never reached.
  const DocumentResult result = RunDocument(*source, *target, frame, step, report);
  EXPECT_EQ(result.outcome, DocumentOutcome::kGrewWithoutEnd);
  EXPECT_EQ(result.lines, 2);
  EXPECT_EQ(result.grewAtRow, CodeTable::kFirstUserRow);
  // Nothing of the line given up is written.
  EXPECT_EQ(written.find_first_not_of("a\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tagloom
