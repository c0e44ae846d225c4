// What tagloom's two runs share beyond the document run: the files of a run,
// the name part of a path, the credit line, and the stripping of every code
// that the cleanup run does. The runs themselves are in document_run.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "converter/code_table.h"
#include "converter/replace_sequence.h"
#include "converter/text_file.h"
#include "converter/translator.h"

namespace tagloom {

struct RunFiles {
  std::string_view sourceName;
  std::string_view targetName;
  LineReader& sourceFile;
  LineWriter& targetFile;
};

// The name part of a path: the characters after the last separator (or NUL),
// at most the first 64 of them. Separators are ":\\" on DOS-style systems, "/" on POSIX.
std::string_view ExtractFileName(std::string_view path, std::string_view separators);

// The structural tags that the cleanup run removes after all codes, in order.
inline constexpr std::string_view kStructuralTags[] = {"<HEAD>",  "<TITLE>",  "<BODY>",  "<HTML>",
                                                       "</HEAD>", "</TITLE>", "</BODY>", "</HTML>"};

// The credit text of the target's second line.
inline constexpr std::string_view kCreditComment =
    "<! Created by TAGLOOM v1.0 - plain text with backslash codes to HTML and back >";

// Strips one line: every active row's own code then HTML code, the auto codes,
// the structural tags, each by replace-all with the empty text. The plain way.
template <typename Line>
void StripLine(const CodeTable& table, Line& line);

// The same strip through a replace sequence built once from the table, which
// skips the codes that are not in the line. Gives the lines StripLine gives.
class LineStripper {
 public:
  // withDirectPass: also builds the direct pass, which takes TextLines and
  // lines where they lie; a stripper of LongLines alone has no use for it.
  explicit LineStripper(const CodeTable& table, bool withDirectPass = true);
  LineStripper(const LineStripper&) = delete;  // the direct pass refers to the sequence
  LineStripper& operator=(const LineStripper&) = delete;
  // line is a TextLine or a LongLine.
  // mayDirect: the direct pass may take it.
  template <typename Line>
  void Strip(Line& line, bool mayDirect = true) const {
    if constexpr (std::is_same_v<Line, TextLine>) {
      AutoModes none;
      if (mayDirect && useDirect_ && direct_ && direct_->Apply(line, 0, none)) return;
    }
    sequence_.Apply(line);
  }
  // Strips a line read where it lies (see DirectPass::ApplyTo) into out,
  // where the direct pass takes it: its length, else kNotTaken. With
  // startBytes, the places StartPlaces marked in the line (bit i of
  // startBytes[i / 64] for index i), none before firstStartByte, and
  // what they prepared for it (see PlaceMarker).
  static constexpr std::size_t kNotTaken = DirectPass::kGaveUp;
  std::size_t StripInto(std::string_view line, char* out, std::uint64_t firstStartByte = 0,
                        const std::uint64_t* startBytes = nullptr, const void* prepared = nullptr) const;
  bool StripsInto() const { return useDirect_ && direct_.has_value(); }
  // Marks the places where a code may begin (nullptr where there is no quick way to tell).
  const PlaceMarker* StartPlaces() const { return direct_ ? &*direct_ : nullptr; }
  // Without direct set, no line takes the direct pass; tests compare the two ways.
  void UseDirectPass(bool direct) { useDirect_ = direct; }

 private:
  ReplaceSequence sequence_;
  std::optional<DirectPass> direct_;
  bool useDirect_ = true;
};

}  // namespace tagloom
