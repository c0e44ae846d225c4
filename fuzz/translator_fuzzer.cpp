// Arbitrary lines through the translator, in either direction, with arbitrary
// run options and auto-mode state at the start. The matcher path and the
// plain path (one replace-all per row) translate the same lines side by side
// and must agree on every line and every auto mode; the stripper must agree
// with the plain strip. No line ever grows past 255 characters.
//
// Input: byte 0 holds the run options, byte 1 the starting auto modes; the
// rest is lines separated by LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "plain_results.h"
#include "converter/code_table.h"
#include "converter/runs.h"
#include "converter/translator.h"

namespace {

using tagloom::fuzzing::Check;

bool SameModes(const tagloom::AutoModes& a, const tagloom::AutoModes& b) {
  return a.unorderedList == b.unorderedList && a.orderedList == b.orderedList && a.newLine == b.newLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t optionBits = data[0];
  const std::uint8_t modeBits = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  // Built once: a translator builds its table passes on first use, which
  // costs far more than one input. It reads the options through a reference.
  static tagloom::RunOptions options;
  static const tagloom::CodeTable table;
  static const tagloom::LineStripper stripper(table);
  static tagloom::LineTranslator fast(table, options);
  static tagloom::LineTranslator plain = [] {
    tagloom::LineTranslator translator(table, options);
    translator.UsePlainTablePass(true);
    return translator;
  }();
  options.reverse = optionBits & 1;
  options.blankLineParagraphs = optionBits & 2;
  options.lineBreakEachLine = optionBits & 4;
  options.autoHeaders = (optionBits & 8) && !options.reverse;
  options.autoFull = optionBits & 16;
  for (tagloom::LineTranslator* translator : {&fast, &plain}) {
    translator->modes().unorderedList = modeBits & 1;
    translator->modes().orderedList = modeBits & 2;
    translator->modes().newLine = modeBits & 4;
  }

  // Translated and stripped lines, each kept by the options, the modes
  // and the line (stripping depends on the line alone).
  static tagloom::fuzzing::PlainResults plainResults(std::size_t{1} << 16);
  std::string key;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view text = rest.substr(0, end);
    key.assign(1, static_cast<char>(optionBits & 31));
    key.push_back(static_cast<char>(tagloom::fuzzing::ModeBits(plain.modes())));
    key.append(text);
    const auto& translated = plainResults.For(key, [&] {
      tagloom::TextLine plainLine(text);
      plain.Translate(plainLine);
      return tagloom::fuzzing::PlainResults::Result{plainLine.str(), tagloom::fuzzing::ModeBits(plain.modes())};
    });
    tagloom::fuzzing::SetModes(plain.modes(), translated.modesAfter);
    tagloom::TextLine fastLine(text);
    fast.Translate(fastLine);
    Check(fastLine.size() <= 255);
    Check(fastLine == translated.text);
    Check(SameModes(fast.modes(), plain.modes()));

    key.assign(1, static_cast<char>(0x80));  // no option byte has this bit
    key.append(text);
    const auto& plainStripped = plainResults.For(key, [&] {
      tagloom::TextLine line(text);
      tagloom::StripLine(table, line);
      return tagloom::fuzzing::PlainResults::Result{line.str(), 0};
    });
    tagloom::TextLine stripped(text);
    stripper.Strip(stripped);
    Check(stripped == plainStripped.text);

    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
